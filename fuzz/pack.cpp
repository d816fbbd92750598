// Arbitrary bytes opened as a pack archive, and every entry read every way.
// The first byte of the magic, which the reader never checks, picks the CRC
// mode. Whatever the bytes, an entry that is handed out has its table size,
// and the two decoding paths agree on it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/Rvpack.h"
#include "fuzz/support/FuzzInput.h"

namespace {

// Decoding is skipped above this, so that one input cannot take minutes.
constexpr int kMaxDecoded = 16 << 20;

using fuzzsupport::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  RvMemoryStream stream(data, static_cast<int>(size));
  RvPack pack;
  pack.CrcMode = size > 0 ? data[0] % 3 : 0;
  if (!pack.LoadPackStream(&stream)) return 0;
  const int count = pack.GetFileNum();
  Check(count >= 0 && static_cast<size_t>(count) * 32 <= size);
  for (int i = 0; i < count && i < 64; ++i) {
    char name[RvPack::kMaxName + 1];
    Check(pack.GetFileName(i, name));
    Check(std::strlen(name) <= RvPack::kMaxName);
    pack.VerifyFileCrc(i);
    if (name[0] == 0) continue;
    // The name finds this entry or an earlier one of the same name.
    const int first = pack.CheckFileName(name);
    Check(first >= 0 && first <= i);

    // Raw view, read in uneven pieces to its end.
    if (RvFILE* f = pack.RvfopenComp(name, false)) {
      std::vector<unsigned char> piece(4099);
      int total = 0;
      while (int n = pack.Rvfread(piece.data(), 1, static_cast<unsigned>(piece.size()), f))
        total += n;
      Check(total <= pack.Rvdsize(f) || pack.RvIsComp(f) == 0);
      Check(pack.Rvfseek(f, -1, 2));
      pack.Rvfclose(f);
    }

    if (pack.GetFileSize(first) > kMaxDecoded) continue;
    RvMemoryStream* whole = pack.RvMakeStream(name);
    RvMemoryStream other;
    const bool extracted = pack.RvfopenToStream(&other, name, true);
    Check((whole != nullptr) == extracted);
    if (whole != nullptr) {
      Check(whole->GetSize() == pack.GetFileSize(first));
      Check(other.GetSize() == whole->GetSize());
      Check(whole->GetSize() == 0 || std::memcmp(whole->GetMemory(), other.GetMemory(),
                                                 static_cast<size_t>(whole->GetSize())) == 0);
      delete whole;
    }
  }
  return 0;
}
