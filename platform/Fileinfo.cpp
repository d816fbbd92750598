#include "platform/Fileinfo.h"

#include <sys/stat.h>

#include "platform/Fileio.h"

namespace platform {

bool LastWriteTime(const std::string& nativePath, FILETIME* lastWrite) {
  struct stat st;
  if (nativePath.empty() || ::stat(nativePath.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
    return false;
  const std::optional<std::uint64_t> time = FileLastWriteTime(nativePath);
  if (!time) return false;
  if (lastWrite != nullptr) {
    *lastWrite =
        FILETIME{static_cast<std::uint32_t>(*time), static_cast<std::uint32_t>(*time >> 32)};
  }
  return true;
}

bool MakeFolder(const std::string& nativePath) {
  return !nativePath.empty() && ::mkdir(nativePath.c_str(), 0777) == 0;
}

}  // namespace platform
