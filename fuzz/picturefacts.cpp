// The picture tool's reading of picture headers over arbitrary bytes: the
// first byte picks the kind (PNG, JPEG, BMP, ZBM), the rest is the file.
// A picture it finds neither refused nor damaged has a size within the
// loaders' limits, when it names one.
#include <cstddef>
#include <cstdint>

#include "fuzz/support/FuzzInput.h"
#include "tools/pictool/Picturefacts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  const unsigned char* file = data + 1;
  const size_t n = size - 1;
  unsigned char key[256];
  for (int i = 0; i < 256; ++i) key[i] = static_cast<unsigned char>(i * 37 + 11);
  pictool::PictureFacts f;
  switch (data[0] % 4) {
    case 0:
      f = pictool::ExaminePng(file, n);
      break;
    case 1:
      f = pictool::ExamineJpeg(file, n);
      break;
    case 2:
      f = pictool::ExamineBmp(file, n);
      break;
    default:
      f = pictool::ExamineZbm(file, n, key);
      break;
  }
  if (f.refused.empty() && f.damaged.empty() && f.width != 0)
    fuzzsupport::Check(rvpicture::SideOk(f.width) && rvpicture::SideOk(f.height));
  return 0;
}
