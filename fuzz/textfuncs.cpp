// The text functions over arbitrary bytes: every double-byte walk must stop
// at the end of its input, even after a dangling lead byte.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/Rvtext.h"
#include "fuzz/support/FuzzInput.h"

namespace {

// A NUL-terminated copy of exactly the right size, so that reading past the
// end is caught.
std::unique_ptr<char[]> Exact(const std::string& s) {
  std::unique_ptr<char[]> p(new char[s.size() + 1]);
  std::memcpy(p.get(), s.c_str(), s.size() + 1);
  return p;
}

using fuzzsupport::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  const auto [pattern, name] = fuzzsupport::SplitAtNul(in);

  auto p = Exact(pattern);
  auto n = Exact(name);
  RvWildCardCmp(p.get(), n.get());
  RvWildCardCmp(n.get(), p.get());
  Check(RvWildCardCmp("*", n.get()));

  for (unsigned int limit : {0u, 1u, 2u, 3u, static_cast<unsigned int>(pattern.size())}) {
    std::unique_ptr<char[]> dest(new char[limit + 1]);
    RvStrCopyField(dest.get(), p.get(), limit, (size & 1) != 0);
    Check(std::strlen(dest.get()) <= limit);
  }

  const RvString text(in.data(), static_cast<unsigned int>(in.size()));
  for (const RvString& t : {RvTrim(text), RvTrimLeft(text), RvTrimRight(text)}) {
    Check(in.find(t.GetConstStr()) != std::string::npos);
  }
  RvString fields[4];
  RvSeparateString(text, fields, 4);
  RvHexToInt(text);
  const int half = static_cast<int>(size / 2);
  Check(RvDivideFront(text, half).GetConstStr() + RvDivideRear(text, half + 1).GetConstStr() == in);
  int value = 0;
  std::memcpy(&value, in.data(), std::min(sizeof value, in.size()));
  RvIntToWideStr(value, static_cast<int>(size % 13) - 1);
  return 0;
}
