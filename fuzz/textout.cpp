// Text output of arbitrary bytes (save-file slot texts and table texts are
// not trusted to be valid code page 932): the first bytes choose the
// position, size, quality, style and target layout; the rest is the text.
// Output must stay inside the target, whose rows are fenced on both sides,
// and the measured width must equal the sum of the characters' advances.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/Drawctx.h"
#include "platform/Fonttext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6 || size > 4096) return 0;
  platform::LogFont lf;
  lf.height = -(1 + data[0] % 64);
  lf.quality = data[1] & 1 ? platform::kNonAntialiasedQuality : platform::kAntialiasedQuality;
  lf.weight = data[1] & 2 ? platform::kFwBold : platform::kFwNormal;
  lf.italic = data[1] & 4;
  lf.underline = data[1] & 8;
  lf.strikeOut = data[1] & 16;
  std::strcpy(lf.faceName, data[1] & 32 ? "MS UI Gothic" : "IPAGothic");
  const auto format = static_cast<platform::DcFormat>(1 + (data[1] >> 6));
  const int x = static_cast<int8_t>(data[2]) * 4, y = static_cast<int8_t>(data[3]);
  const char* text = reinterpret_cast<const char*>(data + 6);
  const int length = static_cast<int>(size - 6);

  platform::Font* font = platform::CreateFont(lf);
  if (font == nullptr) std::abort();
  const int w = 1 + data[4] % 97, h = 1 + data[5] % 61, bpp = static_cast<int>(format);
  const int row = w * bpp, fence = 8, pitch = row + 2 * fence;
  std::vector<unsigned char> memory(static_cast<std::size_t>(pitch) * (h + 2), 0xA5);
  unsigned char* first = memory.data() + pitch + fence;
  for (int r = 0; r < h; ++r) std::memset(first + r * pitch, 0, row);
  const bool bottom_up = data[0] & 128;
  platform::DrawContext dc(bottom_up ? first + (h - 1) * pitch : first, bottom_up ? -pitch : pitch, w, h, format);
  dc.SelectFont(font);
  dc.SetTextColor(0xFFFFFF);
  if (data[0] & 64) dc.SetBkMode(platform::BkMode::Transparent);
  if (!platform::TextOut(&dc, x, y, text, length)) std::abort();

  int cx = 0, cy = 0, sum = 0;
  if (!platform::GetTextExtent(&dc, text, length, &cx, &cy)) std::abort();
  for (int i = 0; i < length;) {
    // One character: a lead byte takes the next one with it.
    const auto b = static_cast<unsigned char>(text[i]);
    const int n = ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) && i + 1 < length ? 2 : 1;
    int one = 0;
    platform::GetTextExtent(&dc, text + i, n, &one, nullptr);
    sum += one;
    i += n;
  }
  if (cx != sum) std::abort();
  platform::DeleteFont(font);

  for (int r = -1; r <= h; ++r) {
    const unsigned char* line = first + r * pitch;
    for (int i = -fence; i < row + fence; ++i) {
      const bool pixel = r >= 0 && r < h && i >= 0 && i < row;
      if (!pixel && line[i] != 0xA5) std::abort();
    }
  }
  return 0;
}
