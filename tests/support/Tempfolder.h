// A fresh folder under the system's temporary folder, removed with all it
// holds when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace testsupport {

class Tempfolder {
 public:
  Tempfolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vntest-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~Tempfolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  Tempfolder(const Tempfolder&) = delete;
  Tempfolder& operator=(const Tempfolder&) = delete;

  const std::string& path() const { return path_; }

  // Makes the folders on the way and a file holding `content`; returns its path.
  std::string Write(const std::string& relative, const std::string& content = "x") const {
    std::filesystem::path p = std::filesystem::path(path_) / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  std::string Mkdir(const std::string& relative) const {
    std::filesystem::path p = std::filesystem::path(path_) / relative;
    std::filesystem::create_directories(p);
    return p.string();
  }

 private:
  std::string path_;
};

}  // namespace testsupport
