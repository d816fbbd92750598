// Loading a 1024 x 576 picture into a 32-bit pixel buffer, against a bare
// libpng or libjpeg decode of the same file. The pictures are made here: a
// smooth painted-looking scene with some grain, like the game's backgrounds.
#include <benchmark/benchmark.h>

#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/Rvstream.h"
#include "graphics/Lurgbbits.h"
#include "graphics/Rvjpeg.h"
#include "graphics/Rvpng.h"

namespace {

// The least time of the repetitions, which other work on the machine
// disturbs least.
double Least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

constexpr int kWidth = 1024;
constexpr int kHeight = 576;

using Bytes = std::vector<unsigned char>;

// R, G, B (and A) rows of the scene.
Bytes Scene(int channels) {
  Bytes px(static_cast<size_t>(kWidth) * kHeight * static_cast<size_t>(channels));
  // The fixed start value makes the scene, and so the encoded files, the same in every run, which
  // keeps timings comparable.
  unsigned noise = 12345;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // A linear congruential step; unsigned overflow wraps, as it needs. The low bits of such a
      // generator repeat quickly, so the grain is taken from bits 16 to 18: 0..7 less 4 gives
      // -4..3, one value shared by the three colours of a pixel.
      noise = noise * 1103515245u + 12345u;
      const int grain = static_cast<int>((noise >> 16) & 7) - 4;
      const double sky = 0.5 + 0.5 * std::sin(x * 0.01 + y * 0.004);
      const double hill = y > 300 + 60 * std::sin(x * 0.006) ? 1.0 : 0.0;
      unsigned char* p = &px[(static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * static_cast<size_t>(channels)];
      // With these factors the sums stay between 36 (red, no sky, grain -4) and 243 (blue, full
      // sky, grain 3). The clamp matters once a factor changes, since converting a double outside
      // the range of unsigned char is undefined.
      p[0] = static_cast<unsigned char>(std::clamp(40 + 150 * sky * (1 - hill) + 60 * hill + grain, 0.0, 255.0));
      p[1] = static_cast<unsigned char>(std::clamp(90 + 100 * sky * (1 - hill) + 120 * hill + grain, 0.0, 255.0));
      p[2] = static_cast<unsigned char>(std::clamp(160 + 80 * sky * (1 - hill) + 30 * hill + grain, 0.0, 255.0));
      if (channels == 4) p[3] = static_cast<unsigned char>(x < 200 ? x : 255);
    }
  return px;
}

Bytes MakePng(bool withAlpha) {
  const Bytes px = Scene(withAlpha ? 4 : 3);
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = withAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With no memory given, this call only works out the size of the file. The row stride of 0 means
  // rows packed without gaps, as Scene makes them.
  png_image_write_to_memory(&image, nullptr, &size, 0, px.data(), 0, nullptr);
  Bytes file(size);
  if (!png_image_write_to_memory(&image, file.data(), &size, 0, px.data(), 0, nullptr)) std::abort();
  file.resize(size);
  return file;
}

// pub must stay the first member: libjpeg hands back a pointer to it, and JpegExit casts that to
// the whole JpegErr to reach jump.
struct JpegErr {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};
// libjpeg's own error_exit ends the process and a replacement must not return, so this one jumps
// to the setjmp of the function that owns cinfo.
[[noreturn]] void JpegExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegErr*>(cinfo->err)->jump, 1); }

Bytes MakeJpeg() {
  const Bytes px = Scene(3);
  jpeg_compress_struct cinfo;
  JpegErr err;
  cinfo.err = jpeg_std_error(&err.pub);
  // Set after jpeg_std_error, which fills in the handlers of pub and would put the default back.
  err.pub.error_exit = JpegExit;
  if (setjmp(err.jump)) std::abort();
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Starting from null and 0, libjpeg allocates the buffer itself with malloc and replaces it as
  // the file grows; it belongs to the caller, hence the free below.
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = kWidth;
  cinfo.image_height = kHeight;
  cinfo.input_components = 3;
  // jpeg_set_defaults picks the colour conversion from in_color_space, so this must come before
  // it.
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<unsigned char*>(&px[static_cast<size_t>(cinfo.next_scanline) * kWidth * 3]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  // Only jpeg_finish_compress flushes the last bytes and settles out and size, so the copy comes
  // after it.
  Bytes file(out, out + size);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return file;
}

const Bytes& PngFile() {
  static const Bytes file = MakePng(false);
  return file;
}
const Bytes& PngAlphaFile() {
  static const Bytes file = MakePng(true);
  return file;
}
const Bytes& JpegFile() {
  static const Bytes file = MakeJpeg();
  return file;
}

// The bare decodes: the library's own rows, nothing converted.
struct MemReader {
  const Bytes* file;
  size_t at;
};
void MemRead(png_structp png, png_bytep data, size_t length) {
  auto* r = static_cast<MemReader*>(png_get_io_ptr(png));
  // png_error does not return: it jumps to the setjmp in BarePng, before memcpy could read past
  // the end.
  if (r->at + length > r->file->size()) png_error(png, "short");
  std::memcpy(data, r->file->data() + r->at, length);
  r->at += length;
}

// Each bare decode writes into memory of its own, allocated per picture as a
// loader must.
struct FreeDeleter {
  void operator()(unsigned char* p) const { std::free(p); }
};
using Image = std::unique_ptr<unsigned char, FreeDeleter>;

Image BarePng(const Bytes& file) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  MemReader reader{&file, 0};
  std::vector<png_bytep> rows;
  unsigned char* image = nullptr;
  // libpng errors raised from here on land here. rows is declared above, so a jump back does not
  // leave the scope of a live vector.
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_set_read_fn(png, &reader, MemRead);
  png_read_info(png, info);
  // No conversion has been asked for, so the row size stays that of the file: 3072 bytes for RGB,
  // 4096 with alpha.
  png_read_update_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  image = static_cast<unsigned char*>(std::malloc(rowBytes * h));
  rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = image + rowBytes * y;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return Image(image);
}

Image BareJpeg(const Bytes& file, J_COLOR_SPACE space) {
  jpeg_decompress_struct cinfo;
  JpegErr err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = JpegExit;
  if (setjmp(err.jump)) std::abort();
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);
  // jpeg_read_header fills in a default here and jpeg_start_decompress acts on the choice, so it
  // has to be set between the two.
  cinfo.out_color_space = space;
  jpeg_start_decompress(&cinfo);
  // Valid only after jpeg_start_decompress: 1024 x 3 = 3072 bytes for JCS_RGB, 1024 x 4 = 4096 for
  // JCS_EXT_BGRX.
  const size_t rowBytes = static_cast<size_t>(cinfo.output_width) * static_cast<size_t>(cinfo.output_components);
  auto* image = static_cast<unsigned char*>(std::malloc(rowBytes * cinfo.output_height));
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = image + static_cast<size_t>(cinfo.output_scanline) * rowBytes;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return Image(image);
}

// libpng's own rows: RGB, or RGB with alpha for the second picture.
void BM_BarePngDecode(benchmark::State& state) {
  const Bytes& file = state.range(0) ? PngAlphaFile() : PngFile();
  for (auto _ : state) {
    Image image = BarePng(file);
    benchmark::DoNotOptimize(image.get());
  }
}
// The min figure appears when the benchmark is run with repetitions: it is Least over their times.
BENCHMARK(BM_BarePngDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least);

// libjpeg-turbo's own rows: R, G, B triples (0), or B, G, R, X pixels (1).
void BM_BareJpegDecode(benchmark::State& state) {
  for (auto _ : state) {
    Image image = BareJpeg(JpegFile(), state.range(0) ? JCS_EXT_BGRX : JCS_RGB);
    benchmark::DoNotOptimize(image.get());
  }
}
BENCHMARK(BM_BareJpegDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least);

// The system's road: a memory stream as the file manager hands it out, a
// buffer that the loader sizes and creates, the picture put into it.
template <bool Jpeg>
void LoadInto32(benchmark::State& state, const Bytes& file) {
  RvMemoryStream s(file.data(), static_cast<int>(file.size()));
  for (auto _ : state) {
    // Each pass reads the same stream, so it is put back to its start first.
    s.Reset();
    // Built anew in each pass, so creating and releasing the buffer is part of the time, as
    // allocation is in the bare decodes.
    TLuRGBBits bits(nullptr);
    bits.SetPixFormat(pf32_888);
    const bool ok = Jpeg ? bits.DrawJpegStream(&s, 0, 0) : bits.DrawPngStream(&s, 0, 0);
    if (!ok) state.SkipWithError("the picture did not load");
    benchmark::DoNotOptimize(bits.Bits());
  }
}

void BM_PngIntoBuffer32(benchmark::State& state) { LoadInto32<false>(state, state.range(0) ? PngAlphaFile() : PngFile()); }
BENCHMARK(BM_PngIntoBuffer32)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least);

void BM_JpegIntoBuffer32(benchmark::State& state) { LoadInto32<true>(state, JpegFile()); }
BENCHMARK(BM_JpegIntoBuffer32)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least);

// The decoders alone, into an array they allocate.
void BM_LoadPng32(benchmark::State& state) {
  const Bytes& file = state.range(0) ? PngAlphaFile() : PngFile();
  RvMemoryStream s(file.data(), static_cast<int>(file.size()));
  for (auto _ : state) {
    s.Reset();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    if (!LoadPng(&s, &pixels, &w, &h, pf32_888)) state.SkipWithError("LoadPng failed");
    benchmark::DoNotOptimize(pixels);
    // The decoder leaves the array to its caller; it is freed inside the loop, or each pass would
    // leak a whole picture.
    std::free(pixels);
  }
}
BENCHMARK(BM_LoadPng32)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least);

void BM_LoadJpeg32(benchmark::State& state) {
  RvMemoryStream s(JpegFile().data(), static_cast<int>(JpegFile().size()));
  for (auto _ : state) {
    s.Reset();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    if (!LoadJpeg(&s, &pixels, &w, &h, pf32_888)) state.SkipWithError("LoadJpeg failed");
    benchmark::DoNotOptimize(pixels);
    std::free(pixels);
  }
}
BENCHMARK(BM_LoadJpeg32)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least);

}  // namespace
