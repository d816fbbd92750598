// The program's input scripts (--input): any bytes parse into steps or are
// refused with a reason naming the line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Application.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  std::string why;
  const int steps =
      platform::CheckInputScript(std::string(reinterpret_cast<const char*>(data), size), &why);
  if (steps < 0 && why.empty()) __builtin_trap();
  return 0;
}
