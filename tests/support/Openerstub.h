// A stand-in for the desktop's opener: a shell script that records its
// argument count, first argument and working folder, then exits with a
// chosen status. Installed for the life of the object, so that tests never
// open anything on the desktop.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "support/Tempfolder.h"

namespace testsupport {

class Openerstub {
 public:
  explicit Openerstub(int status = 0) { previous_ = platform::SetOpenerProgram(Script(status)); }
  ~Openerstub() { platform::SetOpenerProgram(previous_); }
  Openerstub(const Openerstub&) = delete;
  Openerstub& operator=(const Openerstub&) = delete;

  // Installs a script that exits with `status`, after running `before`.
  void Exit(int status, const std::string& before = "") {
    platform::SetOpenerProgram(Script(status, before));
  }
  void Missing() { platform::SetOpenerProgram(dir_.path() + "/no-such-opener"); }

  // argument count, first argument, working folder; empty when it never ran.
  std::vector<std::string> Recorded() const {
    std::ifstream in(Record());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  void Forget() const { std::remove(Record().c_str()); }

 private:
  std::string Record() const { return dir_.path() + "/record"; }
  std::string Script(int status, const std::string& before = "") {
    const std::string path = dir_.path() + "/opener" + std::to_string(serial_++);
    std::ofstream(path) << "#!/bin/sh\n"
                        << before << "\n"
                        << "printf '%s\\n' \"$#\" \"$1\" \"$(pwd)\" > '" << Record() << "'\n"
                        << "exit " << status << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }

  Tempfolder dir_;
  std::string previous_;
  int serial_ = 0;
};

}  // namespace testsupport
