// MP3 files made in the test with libmp3lame, an ID3v1 tag written by hand,
// and the bare mpg123 feed decode the MP3 decoder is checked against.
#pragma once

#include <lame/lame.h>
#include <mpg123.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "SoundBytes.h"

namespace testsound {

struct Mp3Spec {
  int channels = 2;
  int rate = 44100;
  int kbps = 128;
  bool infoFrame = true;  // the encoder's Xing/Info frame first
};

// Takes interleaved samples and encodes them in one call plus a flush. Each failure after
// lame_init closes the encoder before throwing, since nothing else would free it.
inline Bytes EncodeMp3(const std::vector<int16_t>& pcm, const Mp3Spec& spec) {
  lame_t lame = lame_init();
  if (lame == nullptr) throw std::runtime_error("lame_init failed");
  lame_set_num_channels(lame, spec.channels);
  lame_set_in_samplerate(lame, spec.rate);
  lame_set_out_samplerate(lame, spec.rate);
  lame_set_brate(lame, spec.kbps);
  lame_set_mode(lame, spec.channels == 1 ? MONO : JOINT_STEREO);
  lame_set_quality(lame, 7);
  lame_set_bWriteVbrTag(lame, spec.infoFrame ? 1 : 0);
  if (lame_init_params(lame) < 0) {
    lame_close(lame);
    throw std::runtime_error("lame refused the parameters");
  }
  // A frame is one sample per channel: 88200 stereo values make 44100 frames.
  const int frames = static_cast<int>(pcm.size() / static_cast<size_t>(spec.channels));
  // LAME's worst case for one call is 1.25 bytes a frame plus 7200; the second 7200 leaves room
  // for the flush. 44100 frames give 55125 + 14400 = 69525 bytes.
  Bytes out(static_cast<size_t>(frames) * 5 / 4 + 7200 * 2);
  int n;
  if (spec.channels == 2) {
    n = lame_encode_buffer_interleaved(lame, const_cast<short*>(pcm.data()), frames, out.data(),
                                       static_cast<int>(out.size()));
  } else {
    n = lame_encode_buffer(lame, pcm.data(), nullptr, frames, out.data(),
                           static_cast<int>(out.size()));
  }
  if (n < 0) {
    lame_close(lame);
    throw std::runtime_error("lame_encode_buffer failed");
  }
  // The flush writes behind the n bytes already there; a negative result counts as no tail.
  const int tail = lame_encode_flush(lame, out.data() + n, static_cast<int>(out.size()) - n);
  out.resize(static_cast<size_t>(n + std::max(tail, 0)));
  if (spec.infoFrame) {
    unsigned char tag[2880];
    // The info frame describes the whole stream, so it can be fetched only after the flush. It
    // overwrites the placeholder frame that LAME put first, leaving the file's length unchanged.
    const size_t len = lame_get_lametag_frame(lame, tag, sizeof tag);
    if (len > 0 && len <= out.size()) std::memcpy(out.data(), tag, len);
  }
  lame_close(lame);
  return out;
}

inline Bytes MakeMp3(int channels, int rate, double seconds, int kbps = 128) {
  Mp3Spec spec;
  spec.channels = channels;
  spec.rate = rate;
  spec.kbps = kbps;
  return EncodeMp3(Tone(static_cast<int>(seconds * rate), channels, rate), spec);
}

// An ID3v1 tag: "TAG" and 125 bytes of text fields.
inline void AppendId3v1(Bytes& file) {
  // Fields left unset stay zero. Readers look for this tag in the file's last 128 bytes, so append
  // nothing after it.
  Bytes tag(128, 0);
  std::memcpy(tag.data(), "TAG", 3);
  std::memcpy(tag.data() + 3, "Test title", 10);
  file.insert(file.end(), tag.begin(), tag.end());
}

// The bytes through mpg123's feed decoder, held to the rate and channels
// at 16 bits, quiet, without gapless trimming, resynchronising over junk.
inline Bytes BareMp3Decode(const unsigned char* data, size_t size, long rate, int channels) {
  mpg123_init();
  int error = 0;
  mpg123_handle* mh = mpg123_new(nullptr, &error);
  if (mh == nullptr) throw std::runtime_error("mpg123_new failed");
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  // Without trimming, the encoder's delay and padding stay in the output.
  mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
  mpg123_param(mh, MPG123_RESYNC_LIMIT, -1, 0);
  // Clearing the accepted formats first leaves the one set next as the only choice.
  mpg123_format_none(mh);
  mpg123_format(mh, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
  mpg123_open_feed(mh);
  Bytes pcm;
  unsigned char buffer[16384];
  size_t at = 0;
  for (;;) {
    size_t done = 0;
    const int r = mpg123_read(mh, buffer, sizeof buffer, &done);
    // Kept before the result is looked at, because a read that asks for more input may also have
    // delivered bytes.
    pcm.insert(pcm.end(), buffer, buffer + done);
    if (r == MPG123_NEED_MORE) {
      // Input goes in only on request: 10000 bytes as 4096, 4096 and 1808. Once all is fed, the
      // next request ends the loop.
      if (at == size) break;
      const size_t piece = std::min<size_t>(4096, size - at);
      mpg123_feed(mh, data + at, piece);
      at += piece;
    } else if (r != MPG123_OK && r != MPG123_NEW_FORMAT) {
      // Any other result ends decoding, and what was decoded so far is returned.
      break;
    }
  }
  mpg123_delete(mh);
  return pcm;
}

}  // namespace testsound
