/*
 * Searches a module's table from the front and returns the first match, so of duplicate entries
 * the earlier wins.
 */
#include "platform/Resource.h"

namespace platform {
namespace {

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameName(const char* a, const char* b) {
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b) {
    if (Upper(*a) != Upper(*b)) return false;
  }
  return *a == *b;
}

}  // namespace

const Resource* FindResource(const ResourceModule* module, const char* name, int id,
                             const char* type) {
  if (!module || !module->entries || !type) return nullptr;
  for (std::size_t i = 0; i < module->count; ++i) {
    const Resource& r = module->entries[i];
    if (!SameName(r.type, type)) continue;
    // With a name the id is ignored; without one, an entry that has a name is passed over even if
    // its id matches.
    if (name ? SameName(r.name, name) : (!r.name && r.id == id)) return &r;
  }
  return nullptr;
}

}  // namespace platform
