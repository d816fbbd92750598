// The script folder of the script engine's fuzz targets: one temporary
// folder per process, standing in for the script archive, removed when the
// process ends.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "archive/Rvfileman.h"

namespace fuzzsupport {

class ScriptFolder {
 public:
  static ScriptFolder& Get() {
    static ScriptFolder folder;
    return folder;
  }

  void Write(const std::string& name, const std::uint8_t* bytes, std::size_t size) const {
    std::ofstream(path_ + "/" + name, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  }
  void Remove(const std::string& name) const {
    std::error_code ec;
    std::filesystem::remove(path_ + "/" + name, ec);
  }
  RvFileMan& Files() { return files_; }

 private:
  ScriptFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vnfuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
    files_.InitDir(path_.c_str());
  }
  ~ScriptFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

  std::string path_;
  RvFileMan files_;
};

}  // namespace fuzzsupport
