// The text of the exception that a piece of code raises, for tests that
// check what an error says.
#pragma once

#include <exception>
#include <string>

namespace testsupport {

template <class F>
std::string ErrorText(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no exception)";
}

}  // namespace testsupport
