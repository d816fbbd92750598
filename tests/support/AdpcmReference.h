// Microsoft and IMA ADPCM through libavcodec: its encoders make WAVE data
// for the decoder tests, its decoders give the samples to check against.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "SoundBytes.h"

namespace testsound {

// Turns interleaved 16-bit samples into ADPCM blocks and back through libavcodec. EncodeAdpcm
// returns the blocks together with the block size and extradata the encoder chose, and DecodeAdpcm
// needs the same two values to read such blocks. Both set up a codec context of their own for each
// call, and a step that fails in Check throws std::runtime_error.
struct AdpcmData {
  Bytes data;   // whole blocks
  Bytes extra;  // the format data behind cbSize
  int blockAlign = 0;
  // Counted for each channel, as libavcodec counts frame_size.
  int samplesPerBlock = 0;
};

namespace adpcmdetail {

inline void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// The frame's samples, interleaved, whatever the sample layout.
inline void AppendFrame(const AVFrame* f, int channels, std::vector<int16_t>& out) {
  for (int i = 0; i < f->nb_samples; ++i)
    for (int c = 0; c < channels; ++c) {
      int16_t v;
      // Planar frames keep one array for each channel; other frames are read as interleaved 16-bit
      // from data[0]. In stereo, sample 3 of channel 1 is then at index 3 * 2 + 1 = 7.
      if (f->format == AV_SAMPLE_FMT_S16P) {
        v = reinterpret_cast<const int16_t*>(f->data[c])[i];
      } else {
        v = reinterpret_cast<const int16_t*>(f->data[0])[i * channels + c];
      }
      out.push_back(v);
    }
}

}  // namespace adpcmdetail

// Encodes interleaved samples; the last block is padded with silence.
inline AdpcmData EncodeAdpcm(AVCodecID id, const std::vector<int16_t>& pcm, int channels,
                             int rate) {
  using adpcmdetail::Check;
  const AVCodec* codec = avcodec_find_encoder(id);
  Check(codec != nullptr, "no ADPCM encoder");
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->sample_rate = rate;
  av_channel_layout_default(&c->ch_layout, channels);
  // This may be planar or interleaved, so the fill loop below handles both.
  c->sample_fmt = codec->sample_fmts[0];
  Check(avcodec_open2(c, codec, nullptr) == 0, "the ADPCM encoder refused the format");
  AdpcmData out;
  // The block and frame sizes are read only after avcodec_open2, which sets them.
  out.blockAlign = c->block_align;
  out.samplesPerBlock = c->frame_size;
  if (c->extradata_size > 0) out.extra.assign(c->extradata, c->extradata + c->extradata_size);

  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  // Takes packets until the encoder wants more input or is finished.
  auto drain = [&] {
    while (avcodec_receive_packet(c, packet) == 0) {
      out.data.insert(out.data.end(), packet->data, packet->data + packet->size);
      av_packet_unref(packet);
    }
  };
  const size_t frames = pcm.size() / static_cast<size_t>(channels);
  // With 2500 samples a channel and a frame_size of 1000, the rounds start at 0, 1000 and 2000,
  // and the last gets 500 zeros. Empty input makes no round.
  for (size_t at = 0; at < frames; at += static_cast<size_t>(c->frame_size)) {
    // av_frame_unref resets these fields at the end of each round, and av_frame_get_buffer needs
    // them to size the buffer.
    frame->nb_samples = c->frame_size;
    frame->format = c->sample_fmt;
    Check(av_channel_layout_copy(&frame->ch_layout, &c->ch_layout) == 0, "layout");
    Check(av_frame_get_buffer(frame, 0) == 0, "frame buffer");
    for (int i = 0; i < c->frame_size; ++i)
      for (int ch = 0; ch < channels; ++ch) {
        const size_t k = at + static_cast<size_t>(i);
        const int16_t v = k < frames ? pcm[k * channels + ch] : 0;
        if (c->sample_fmt == AV_SAMPLE_FMT_S16P) {
          reinterpret_cast<int16_t*>(frame->data[ch])[i] = v;
        } else {
          reinterpret_cast<int16_t*>(frame->data[0])[i * channels + ch] = v;
        }
      }
    Check(avcodec_send_frame(c, frame) == 0, "encode");
    av_frame_unref(frame);
    drain();
  }
  // A null frame marks the end of input, so the encoder gives up what it still holds.
  avcodec_send_frame(c, nullptr);
  drain();
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&c);
  return out;
}

// Decodes data block by block (the last may be short), as a WAVE reader
// hands it over.
inline std::vector<int16_t> DecodeAdpcm(AVCodecID id, const Bytes& data, int channels, int rate,
                                        int blockAlign, const Bytes& extra) {
  using adpcmdetail::Check;
  // The log level is global to the process and stays quiet after the call.
  av_log_set_level(AV_LOG_QUIET);
  const AVCodec* codec = avcodec_find_decoder(id);
  Check(codec != nullptr, "no ADPCM decoder");
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->sample_rate = rate;
  av_channel_layout_default(&c->ch_layout, channels);
  c->block_align = blockAlign;
  c->bits_per_coded_sample = 4;
  if (!extra.empty()) {
    // The context owns this buffer and avcodec_free_context frees it, so it must come from
    // libavutil's allocator. Decoders may read past the end, hence the zeroed padding.
    c->extradata = static_cast<uint8_t*>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(c->extradata, extra.data(), extra.size());
    c->extradata_size = static_cast<int>(extra.size());
  }
  Check(avcodec_open2(c, codec, nullptr) == 0, "the ADPCM decoder refused the format");
  std::vector<int16_t> out;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  for (size_t at = 0; at < data.size(); at += static_cast<size_t>(blockAlign)) {
    // blockAlign must be positive, or the loop would not advance. 2500 bytes in blocks of 1024
    // give packets of 1024, 1024 and 452.
    const size_t n = std::min(data.size() - at, static_cast<size_t>(blockAlign));
    Check(av_new_packet(packet, static_cast<int>(n)) == 0, "packet");
    std::memcpy(packet->data, data.data() + at, n);
    // A block the decoder refuses adds no samples and does not throw, so the result can be shorter
    // than expected.
    if (avcodec_send_packet(c, packet) == 0) {
      while (avcodec_receive_frame(c, frame) == 0) {
        adpcmdetail::AppendFrame(frame, channels, out);
        av_frame_unref(frame);
      }
    }
    av_packet_unref(packet);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&c);
  return out;
}

}  // namespace testsound
