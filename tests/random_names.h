// Names of every shape for the tests that no name breaks: count names of up to max_length - 1
// bytes drawn from alphabet, the same ones for the same seed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zelmor::testing {

inline void ForEachRandomName(const std::string& alphabet, int count, size_t max_length,
                              uint32_t seed, const std::function<void(const std::string&)>& fn) {
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (int i = 0; i < count; ++i) {
    std::string name;
    const size_t length = next() % max_length;
    for (size_t k = 0; k < length; ++k) name.push_back(alphabet[next() % alphabet.size()]);
    fn(name);
  }
}

}  // namespace zelmor::testing
