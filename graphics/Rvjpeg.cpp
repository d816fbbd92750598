#include "graphics/Rvjpeg.h"

#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <utility>

#include "graphics/Rvpicture.h"
#include "graphics/Rvrgbcopy.h"

namespace {

// libjpeg-turbo decodes with its fast Huffman path only while a few kB of
// input wait in the buffer, so the buffer is far larger than that.
constexpr size_t kInputBufferSize = 65536;

// libjpeg's errors leave through a jump back to the decoder's entry; its
// messages and warnings are not shown. An error's text is kept for tools.
struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX] = {};
  cinfo->err->format_message(cinfo, text);
  try {
    rvpicture::LastDecodeErrorText() = text;
  } catch (...) {  // no exception may cross libjpeg's frames
  }
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}
void JpegSilent(j_common_ptr) {}

// The source manager over an RvStream.
struct JpegSource {
  jpeg_source_mgr pub;
  RvStream* stream;
  JOCTET* buffer;
  boolean startOfFile;
};

void InitSource(j_decompress_ptr cinfo) { reinterpret_cast<JpegSource*>(cinfo->src)->startOfFile = TRUE; }

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
  int n = src->stream->Read(src->buffer, static_cast<int>(kInputBufferSize));
  if (n <= 0) {
    if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);  // "Jpeg Error. Imput empty."
    // The data stopped early: an end-of-image marker lets libjpeg finish the
    // picture with its own handling of the missing part.
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = static_cast<size_t>(n);
  src->startOfFile = FALSE;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
  size_t n = static_cast<size_t>(count);
  while (n > src->pub.bytes_in_buffer) {
    n -= src->pub.bytes_in_buffer;
    FillInputBuffer(cinfo);
  }
  src->pub.next_input_byte += n;
  src->pub.bytes_in_buffer -= n;
}

void TermSource(j_decompress_ptr) {}

void InstallSource(j_decompress_ptr cinfo, RvStream* stream) {
  if (!cinfo->src) {
    auto* src = static_cast<JpegSource*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegSource)));
    src->buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kInputBufferSize));
    cinfo->src = &src->pub;
  }
  auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
  src->pub.init_source = InitSource;
  src->pub.fill_input_buffer = FillInputBuffer;
  src->pub.skip_input_data = SkipInputData;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = TermSource;
  src->pub.bytes_in_buffer = 0;
  src->pub.next_input_byte = nullptr;
  src->stream = stream;
}

// Byte 3 of each of `count` 4-byte pixels becomes 0, four pixels a step.
[[maybe_unused]] void ClearFourthBytes(unsigned char* pixels, JDIMENSION count) {
  using Four = uint32_t __attribute__((vector_size(16)));
  JDIMENSION i = 0;
  for (; i + 4 <= count; i += 4) {
    Four v;
    std::memcpy(&v, pixels + i * 4, sizeof v);
    v &= 0x00FFFFFFu;
    std::memcpy(pixels + i * 4, &v, sizeof v);
  }
  for (; i < count; ++i) pixels[i * 4 + 3] = 0;
}

// One decode. It lives outside the function that sets the jump point, so its
// fields keep their values when an error jumps back.
struct JpegRead {
  jpeg_decompress_struct cinfo;
  JpegError err;
  bool created = false;
  RvStream* stream = nullptr;
  RvPixFormat fmt = pfNone;
  rvpicture::RowTarget* target = nullptr;
  int width = 0;
  int height = 0;

  JpegRead() {
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = JpegErrorExit;
    err.pub.output_message = JpegSilent;
  }
  JpegRead(const JpegRead&) = delete;
  JpegRead& operator=(const JpegRead&) = delete;
  ~JpegRead() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

// Every libjpeg call of a decode; false when libjpeg or a check stops it.
// Holds nothing that needs destroying, since an error jumps straight back.
bool RunJpeg(JpegRead& j) {
  if (setjmp(j.err.jump)) return false;
  jpeg_create_decompress(&j.cinfo);
  j.created = true;
  InstallSource(&j.cinfo, j.stream);
  jpeg_read_header(&j.cinfo, TRUE);
  if (!rvpicture::SideOk(j.cinfo.image_width) || !rvpicture::SideOk(j.cinfo.image_height)) return false;
  j.width = static_cast<int>(j.cinfo.image_width);
  j.height = static_cast<int>(j.cinfo.image_height);
  if (!j.target) return true;

  const int b = FormatAndDepthTable[j.fmt];
  const auto convert = RGBTRIPLEcpyToProcTable[j.fmt];
  if (!convert) return false;
  // How the rows reach the format: libjpeg-turbo writes 24- and 32-bit
  // pixels straight into the output row (the bytes the format's converter
  // makes of B, G, R triples, once byte 3 of a 32-bit pixel is cleared);
  // other formats go through a row of triples and the converter.
  enum class Path { Convert, Direct, DirectClear4th } path = Path::Convert;
#ifdef JCS_EXTENSIONS
  if (b == 3) path = Path::Direct;
  if (b == 4) path = Path::DirectClear4th;
  j.cinfo.out_color_space = b == 4 ? JCS_EXT_BGRX : JCS_EXT_BGR;
#else
  j.cinfo.out_color_space = JCS_RGB;
#endif
  jpeg_start_decompress(&j.cinfo);
  const int components = path == Path::DirectClear4th ? 4 : 3;
  if (j.cinfo.output_width != j.cinfo.image_width || j.cinfo.output_components != components) return false;
  JSAMPARRAY row = (*j.cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&j.cinfo), JPOOL_IMAGE,
                                               j.cinfo.output_width * 3, 1);
  std::ptrdiff_t pitch = 0;
  unsigned char* const out = row ? j.target->Begin(j.width, j.height, b, pitch) : nullptr;
  if (!out) return false;
  while (j.cinfo.output_scanline < j.cinfo.output_height) {
    const JDIMENSION y = j.cinfo.output_scanline;
    unsigned char* const dst = out + pitch * y;
    JSAMPROW direct[1] = {dst};
    if (jpeg_read_scanlines(&j.cinfo, path == Path::Convert ? row : direct, 1) != 1) return false;
    if (path == Path::Convert) {
#ifndef JCS_EXTENSIONS
      for (JDIMENSION x = 0; x < j.cinfo.output_width; ++x) std::swap(row[0][x * 3], row[0][x * 3 + 2]);
#endif
      convert(dst, row[0], static_cast<unsigned>(j.width));
    }
  }
  // In one pass once every row is there: clearing each row as libjpeg-turbo
  // leaves it costs more than twice as much.
  if (path == Path::DirectClear4th)
    for (int y = 0; y < j.height; ++y) ClearFourthBytes(out + pitch * y, j.cinfo.output_width);
  jpeg_finish_decompress(&j.cinfo);
  return true;
}

}  // namespace

bool rvpicture::DecodeJpeg(RvStream* s, RvPixFormat fmt, RowTarget* pixels, int* width, int* height) {
  rvpicture::LastDecodeErrorText().clear();
  if (fmt < 1 || fmt > 7 || !s) return false;
  JpegRead j;
  j.stream = s;
  j.fmt = fmt;
  j.target = pixels;
  if (!RunJpeg(j)) return false;
  if (width) *width = j.width;
  if (height) *height = j.height;
  return true;
}

bool LoadJpeg(RvStream* s, unsigned char** pixels, int* width, int* height, RvPixFormat fmt) {
  rvpicture::ArrayTarget out(pixels);
  if (!rvpicture::DecodeJpeg(s, fmt, pixels ? &out : nullptr, width, height)) return false;
  out.Commit();
  return true;
}
