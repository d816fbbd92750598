#include "platform/Fileinfo.h"

#include <sys/stat.h>

namespace platform {

bool MakeFolder(const std::string& nativePath) {
  return !nativePath.empty() && ::mkdir(nativePath.c_str(), 0777) == 0;
}

}  // namespace platform
