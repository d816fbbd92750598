// Path surgery and the data-name boundary over arbitrary names: no crash, the
// parts of a name add up to it, and a name from data that is accepted stays
// inside its folder.
#include <cstdint>
#include <string>

#include "foundation/Rvsys.h"
#include "fuzz/support/FuzzInput.h"
#include "platform/Codepage.h"
#include "platform/Pathmap.h"

using fuzzsupport::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  const auto [first, second] = fuzzsupport::SplitAtNul(in);

  const RvString a(first.data(), static_cast<unsigned int>(first.size()));
  const RvString b(second.data(), static_cast<unsigned int>(second.size()));
  Check(RvExtractFilePathA(a).GetConstStr() + RvExtractFileNameA(a).GetConstStr() == first);
  RvExtractFileDirA(a);
  RvExtractFileDriveA(a);
  RvExtractFileExtA(a);
  RvChangeFileExtA(a, b);
  RvAbsToRelPathA(a, b);
  RvAbsToRelDirA(a, b);
  RvAbsToRelPathNameA(a, b);
  RvRelToAbsPathA(a, b);

  const std::u16string wf = platform::Cp932ToUtf16(first);
  const std::u16string ws = platform::Cp932ToUtf16(second);
  const RvWideStr wa(wf.data(), static_cast<unsigned int>(wf.size()));
  const RvWideStr wb(ws.data(), static_cast<unsigned int>(ws.size()));
  Check(RvExtractFilePathW(wa).GetConstStr() + RvExtractFileNameW(wa).GetConstStr() == wf);
  RvExtractFileDirW(wa);
  RvExtractFileDriveW(wa);
  RvExtractFileExtW(wa);
  RvChangeFileExtW(wa, wb);
  RvAbsToRelPathW(wa, wb);
  RvAbsToRelDirW(wa, wb);
  RvRelToAbsPathW(wa, wb);

  // A folder that does not exist, so that nothing is looked up on disk.
  const std::string folder = "/nonexistent-vn-fuzz";
  const auto resolved = platform::ResolveDataName(folder, in);
  Check(resolved.has_value() == platform::IsSafeDataName(in));
  if (resolved) {
    const std::string& r = *resolved;
    Check(r.compare(0, folder.size() + 1, folder + "/") == 0 || r == folder);
    Check(r.find("/../") == std::string::npos && r.find('\0') == std::string::npos);
    Check(r.size() < 3 || r.compare(r.size() - 3, 3, "/..") != 0);
  }
  return 0;
}
