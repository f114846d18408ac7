// STUB: replaced by the configuration work.
#include "config/catalog.h"
namespace zelmor {
void OpenCatalog(Run&) {}
std::string ReadCatalogText(Run&, double) { return {}; }
void ShowFileMessage(Run&, std::string_view) {}
}  // namespace zelmor
