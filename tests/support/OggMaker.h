// Ogg Vorbis files made in the test with libvorbisenc, and the bare
// vorbisfile decode that decoders are checked against. Also page-level
// surgery for damaged and chained files.
#pragma once

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "SoundBytes.h"

namespace testsound {

struct OggSpec {
  int channels = 2;
  long rate = 44100;
  float quality = 0.0f;  // -0.1 .. 1
  int serial = 0x5EED;
  bool pagePerPacket = false;  // flush a page after every audio packet
};

// Encodes interleaved samples (frames x channels).
inline Bytes EncodeOgg(const std::vector<int16_t>& pcm, const OggSpec& spec) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, spec.channels, spec.rate, spec.quality) != 0) {
    vorbis_info_clear(&vi);
    throw std::runtime_error("vorbis_encode_init_vbr refused the format");
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block vb;
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, spec.serial);

  Bytes out;
  ogg_page og;
  auto putPage = [&] {
    out.insert(out.end(), og.header, og.header + og.header_len);
    out.insert(out.end(), og.body, og.body + og.body_len);
  };
  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  while (ogg_stream_flush(&os, &og)) putPage();

  auto drain = [&] {
    ogg_packet op;
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        if (spec.pagePerPacket) {
          while (ogg_stream_flush(&os, &og)) putPage();
        } else {
          while (ogg_stream_pageout(&os, &og)) putPage();
        }
      }
    }
  };
  const size_t frames = pcm.size() / static_cast<size_t>(spec.channels);
  for (size_t at = 0; at < frames;) {
    const int n = static_cast<int>(std::min<size_t>(1024, frames - at));
    float** buffer = vorbis_analysis_buffer(&vd, n);
    for (int i = 0; i < n; ++i)
      for (int c = 0; c < spec.channels; ++c)
        buffer[c][i] = pcm[(at + static_cast<size_t>(i)) * spec.channels + c] / 32768.0f;
    vorbis_analysis_wrote(&vd, n);
    drain();
    at += static_cast<size_t>(n);
  }
  vorbis_analysis_wrote(&vd, 0);
  drain();
  while (ogg_stream_flush(&os, &og)) putPage();

  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

// seconds of the test tone in the given layout.
inline Bytes MakeOgg(int channels, long rate, double seconds, int serial = 0x5EED) {
  OggSpec spec;
  spec.channels = channels;
  spec.rate = rate;
  spec.serial = serial;
  const int frames = static_cast<int>(seconds * static_cast<double>(rate));
  return EncodeOgg(Tone(frames, channels, static_cast<int>(rate)), spec);
}

// ---- the bare decode --------------------------------------------------------------

struct OggMemory {
  const Bytes* bytes;
  size_t at = 0;
};

inline ov_callbacks OggMemoryCallbacks() {
  ov_callbacks cb;
  cb.read_func = [](void* ptr, size_t size, size_t count, void* source) -> size_t {
    auto* m = static_cast<OggMemory*>(source);
    const size_t n = std::min(size * count, m->bytes->size() - m->at);
    std::memcpy(ptr, m->bytes->data() + m->at, n);
    m->at += n;
    return n;
  };
  cb.seek_func = [](void* source, ogg_int64_t offset, int whence) -> int {
    auto* m = static_cast<OggMemory*>(source);
    const ogg_int64_t base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? static_cast<ogg_int64_t>(m->at)
                                                  : static_cast<ogg_int64_t>(m->bytes->size());
    const ogg_int64_t target = base + offset;
    if (target < 0 || target > static_cast<ogg_int64_t>(m->bytes->size())) return -1;
    m->at = static_cast<size_t>(target);
    return 0;
  };
  cb.close_func = nullptr;
  cb.tell_func = [](void* source) -> long {
    return static_cast<long>(static_cast<OggMemory*>(source)->at);
  };
  return cb;
}

struct OggDecoded {
  int channels = 0;
  long rate = 0;
  ogg_int64_t total = -1;  // ov_pcm_total of all links
  Bytes pcm;               // every sample ov_read gives, to the end
};

// The whole file through ov_read, holes skipped.
inline OggDecoded BareOggDecode(const Bytes& bytes) {
  OggMemory m{&bytes};
  OggVorbis_File vf;
  if (ov_open_callbacks(&m, &vf, nullptr, 0, OggMemoryCallbacks()) < 0)
    throw std::runtime_error("vorbisfile refused the test file");
  // Straight after opening a chained file vorbisfile may stand in a later
  // link; back to the first sample so the reference starts where files do.
  if (ov_seekable(&vf) && ov_streams(&vf) > 1 && ov_pcm_seek_page(&vf, 0) != 0)
    throw std::runtime_error("vorbisfile cannot go back to the first link");
  OggDecoded d;
  d.channels = ov_info(&vf, -1)->channels;
  d.rate = ov_info(&vf, -1)->rate;
  d.total = ov_pcm_total(&vf, -1);
  char buffer[8192];
  int section = 0;
  for (int holes = 0; holes < 1000;) {
    const long got = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &section);
    if (got == 0) break;
    if (got < 0) {
      ++holes;
      continue;
    }
    d.pcm.insert(d.pcm.end(), buffer, buffer + got);
  }
  ov_clear(&vf);
  return d;
}

// ---- pages ------------------------------------------------------------------------

struct OggPageBytes {
  Bytes bytes;  // header and body
  ogg_int64_t granule = 0;
  long sequence = 0;
  int serial = 0;
};

inline std::vector<OggPageBytes> SplitOggPages(const Bytes& file) {
  ogg_sync_state oy;
  ogg_sync_init(&oy);
  char* buffer = ogg_sync_buffer(&oy, static_cast<long>(file.size()));
  std::memcpy(buffer, file.data(), file.size());
  ogg_sync_wrote(&oy, static_cast<long>(file.size()));
  std::vector<OggPageBytes> pages;
  ogg_page og;
  while (ogg_sync_pageout(&oy, &og) == 1) {
    OggPageBytes p;
    p.bytes.assign(og.header, og.header + og.header_len);
    p.bytes.insert(p.bytes.end(), og.body, og.body + og.body_len);
    p.granule = ogg_page_granulepos(&og);
    p.sequence = ogg_page_pageno(&og);
    p.serial = ogg_page_serialno(&og);
    pages.push_back(std::move(p));
  }
  ogg_sync_clear(&oy);
  return pages;
}

// A page of one unfinished segment that continues a packet, with a page
// number that leaves a gap before it: vorbisfile reports a hole for it and
// finds no packet in it.
inline Bytes HolePage(int serial, long sequence) {
  Bytes b(27 + 1 + 255, 0x5A);
  std::memcpy(b.data(), "OggS", 4);
  b[4] = 0;                                     // version
  b[5] = 0x01;                                  // continued packet
  for (int i = 0; i < 8; ++i) b[6 + i] = 0xFF;  // granule -1: no packet ends here
  for (int i = 0; i < 4; ++i) b[14 + i] = static_cast<unsigned char>(serial >> (8 * i));
  for (int i = 0; i < 4; ++i) b[18 + i] = static_cast<unsigned char>(sequence >> (8 * i));
  for (int i = 0; i < 4; ++i) b[22 + i] = 0;
  b[26] = 1;
  b[27] = 255;
  ogg_page og;
  og.header = b.data();
  og.header_len = 28;
  og.body = b.data() + 28;
  og.body_len = 255;
  ogg_page_checksum_set(&og);
  return b;
}

}  // namespace testsound
