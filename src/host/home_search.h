// How the home-directory search reads the environment's QUORVAN and PATH values: the tokens it
// looks at and which of them names the home directory. The search itself (config) and the host
// file systems, which must know in advance which host folders the search may choose, both read
// them here, so that neither looks at a token the other passes over.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelmor {

// QUORVAN holds up to three tokens; tokens after the third are dropped.
inline constexpr size_t kQuorvanTokens = 3;
// Folders of PATH after the 25th are not searched.
inline constexpr size_t kPathTokens = 25;

// The first `most` tokens of a value separated by ";" (runs of ";" count as one separator,
// leading and trailing ones are ignored), each trimmed of blanks and kept in the case written.
// A token of blanks alone is kept, empty, and counts as one of the `most`.
std::vector<std::string> HomeSearchTokens(std::string_view value, size_t most);

// A token that names a directory: written with a drive (it holds ":\"), or an absolute host
// path (it begins with "/").
bool NamesHomeFolder(std::string_view token);

// The token of a QUORVAN value that names the home directory: the first of its first three
// tokens that names a folder, trimmed, in the case written; none when no token does.
std::optional<std::string> QuorvanHomeToken(std::string_view value);

}  // namespace zelmor
