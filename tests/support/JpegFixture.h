// JPEG pictures made with libjpeg's compressor for the decoder tests, and a
// plain libjpeg decode of a file to R, G, B rows as the reference.
#pragma once

#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace testjpeg {

using Bytes = std::vector<unsigned char>;

struct Spec {
  int width = 16;
  int height = 16;
  int components = 3;  // 1 grey, 3 RGB, 4 CMYK
  bool progressive = false;
  int restartRows = 0;  // restart marker every n MCU rows (0: none)
  int quality = 90;
};

namespace detail {
struct Error {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};
inline void Exit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<Error*>(cinfo->err)->jump, 1); }
inline void Silent(j_common_ptr) {}
}  // namespace detail

inline unsigned char Sample(int x, int y, int c) {
  // Smooth gradients with some edges, so that every coefficient band is used.
  return static_cast<unsigned char>((x * (3 + c) + y * (5 - c) + ((x / 8 + y / 8) % 2) * 60) & 0xFF);
}

inline Bytes Make(const Spec& spec) {
  jpeg_compress_struct cinfo;
  detail::Error err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = detail::Exit;
  err.pub.output_message = detail::Silent;
  // Filled by libjpeg through its address, so it is read back from memory
  // after a jump.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  std::vector<unsigned char> row(static_cast<size_t>(spec.width) * static_cast<size_t>(spec.components));
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return {};
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = static_cast<JDIMENSION>(spec.width);
  cinfo.image_height = static_cast<JDIMENSION>(spec.height);
  cinfo.input_components = spec.components;
  cinfo.in_color_space = spec.components == 1 ? JCS_GRAYSCALE : spec.components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, spec.quality, TRUE);
  if (spec.progressive) jpeg_simple_progression(&cinfo);
  cinfo.restart_in_rows = spec.restartRows;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < spec.width; ++x)
      for (int c = 0; c < spec.components; ++c)
        row[static_cast<size_t>(x * spec.components + c)] = Sample(x, y, c);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  Bytes file(out, out + size);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return file;
}

// libjpeg's own decode to R, G, B (its memory source supplies an end marker
// when the data stops, as the system's stream source does).
struct Reference {
  int width = 0;
  int height = 0;
  Bytes rgb;
};

inline bool ReadReference(const Bytes& file, Reference& ref) {
  jpeg_decompress_struct cinfo;
  detail::Error err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = detail::Exit;
  err.pub.output_message = detail::Silent;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  ref.width = static_cast<int>(cinfo.output_width);
  ref.height = static_cast<int>(cinfo.output_height);
  ref.rgb.assign(static_cast<size_t>(ref.width) * static_cast<size_t>(ref.height) * 3, 0);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {ref.rgb.data() + static_cast<size_t>(cinfo.output_scanline) * static_cast<size_t>(ref.width) * 3};
    jpeg_read_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace testjpeg
