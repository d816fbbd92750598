// Program resources. Linux programs carry none, so a module's resources are
// a table of byte arrays embedded in the program, looked up by name (case
// insensitive, as Windows does) or by integer id, and by type.
#pragma once

#include <cstddef>

namespace platform {

struct Resource {
  const char* name;  // null for a resource known only by its id
  int id;
  const char* type;
  const unsigned char* data;
  std::size_t size;
};

struct ResourceModule {
  const Resource* entries;
  std::size_t count;
};

// The entry of the module with that name (or, when name is null, that id)
// and type; null when there is none.
const Resource* FindResource(const ResourceModule* module, const char* name, int id,
                             const char* type);

}  // namespace platform
