// The text windows' text engine over text bytes such as scripts and saves
// bring, with arbitrary columns, limits, positions, widths and fonts: a cell
// is written only inside its 53 bytes, a cell or ruby is read only within
// its 52 or 32 bytes (held in memory of exactly that size, without a NUL),
// no plane is written outside its values, and both forms of the outline
// agree byte for byte.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/support/FuzzInput.h"
#include "graphics/Lurgbbits.h"
#include "screens/Umestext.h"
#include "tests/support/GlyphStub.h"

namespace {

using fuzzsupport::Check;
using fuzzsupport::Input;

std::unique_ptr<TLuAlpha> MakePlane(int w, int h, std::uint8_t seed) {
  auto p = std::make_unique<TLuAlpha>(nullptr);
  p->Resize(w, h);
  p->Create();
  for (int y = 0; y < h; ++y) {
    unsigned char* row = p->Bits() + static_cast<std::ptrdiff_t>(y) * p->Pitch();
    for (int x = 0; x < w; ++x) row[x] = static_cast<unsigned char>(x * 29 + y * 7 + seed);
  }
  return p;
}

// n bytes of the input in memory of exactly n bytes.
std::unique_ptr<char[]> Bytes(Input& in, int n) {
  auto b = std::make_unique<char[]>(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) b[static_cast<std::size_t>(i)] = static_cast<char>(in.Byte());
  return b;
}

bool SamePlane(TLuAlpha& a, TLuAlpha& b) {
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.Bits() + y * a.Pitch(), b.Bits() + y * b.Pitch(),
                    static_cast<std::size_t>(a.Width())) != 0)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  glyphtest::StubGlyphSet glyphs;
  const TGlyphMakers makers = glyphs.Makers();
  // A window's plane now and then, else a small one.
  const bool window = in.Byte() % 32 == 31;
  const int w = window ? 832 : 1 + in.Byte() % 90;
  const int h = window ? 152 : 1 + in.Byte() % 70;
  auto plane = MakePlane(w, h, in.Byte());

  // The cell sits in a block of exactly its 53 bytes.
  auto cell = std::make_unique<char[]>(kTextCellBytes);
  std::memset(cell.get(), 0, kTextCellBytes);

  for (int op = 0; op < 24 && in.n > 0; ++op) {
    switch (in.Byte() % 5) {
      case 0: {
        const int column = in.Int();
        const int limit = in.Int();
        const int n = in.Byte() % 80;
        auto text = Bytes(in, n);
        const int result =
            FillLine(cell.get(), column, limit, RvString(text.get(), static_cast<unsigned>(n)));
        if (column < 0) {
          Check(result == column);
        } else {
          Check(result >= column &&
                (result == column || result <= std::min(limit, kTextCellColumns)));
        }
        break;
      }
      case 1: {
        // A whole cell of bytes without its NUL, or the cell FillLine built.
        const bool raw = in.Byte() & 1;
        auto text = raw ? Bytes(in, kTextCellLastByte) : nullptr;
        // Read one by one: the order of a call's arguments is the compiler's.
        const int columns = in.Int();
        const int x = in.Int();
        const int y = in.Int();
        const int font = static_cast<int>(in.Byte() % 5) - 1;
        DrawTextLine(makers, raw ? text.get() : cell.get(), columns, plane.get(), x, y, font);
        break;
      }
      case 2: {
        const int n = in.Byte() % (kRubyMaxBytes + 1);
        auto ruby = Bytes(in, n);
        if (n < kRubyMaxBytes) {
          // Shorter texts end in a NUL, as a slot holds them.
          auto ended = std::make_unique<char[]>(static_cast<std::size_t>(n) + 1);
          std::memcpy(ended.get(), ruby.get(), static_cast<std::size_t>(n));
          ended[static_cast<std::size_t>(n)] = '\0';
          ruby = std::move(ended);
        }
        const int x = in.Int();
        const int y = in.Int();
        const int width = in.Int();
        DrawRubyText(makers, ruby.get(), plane.get(), x, y, width);
        break;
      }
      case 3: {
        auto fast = MakePlane(w, h, 1);
        auto plain = MakePlane(w, h, 2);
        MakeShadow(plane.get(), fast.get());
        // The plain loop is slow; it checks the small planes.
        if (!window) {
          MakeShadowPlain(plane.get(), plain.get());
          Check(SamePlane(*fast, *plain));
        }
        break;
      }
      default: {
        // A shadow into a plane of another size.
        const int ow = 1 + in.Byte() % 90;
        const int oh = 1 + in.Byte() % 70;
        auto other = MakePlane(ow, oh, 3);
        MakeShadow(plane.get(), other.get());
        other->Release();
        Check(!other->CheckBufferOverRun());
        break;
      }
    }
  }
  plane->Release();
  Check(!plane->CheckBufferOverRun());
  return 0;
}
