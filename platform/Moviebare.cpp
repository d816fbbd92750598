/*
 * Decodes a movie's pictures in one call, on the calling thread. Packets of the best video stream
 * go into the decoder, each picture that comes out is scaled into one shared pixel block, and the
 * callback is handed that block. The FFmpeg objects belong to a local holder, so an early return
 * frees whatever had been made by then.
 */
#include "platform/Moviebare.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstdlib>
#include <memory>

namespace platform {
namespace {

struct Contexts {
  AVFormatContext* fmt = nullptr;
  AVCodecContext* dec = nullptr;
  SwsContext* sws = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  ~Contexts() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    sws_freeContext(sws);
    avcodec_free_context(&dec);
    if (fmt != nullptr) avformat_close_input(&fmt);
  }
};

}  // namespace

int DecodeMovieBare(const std::string& path, MoviePixelFormat format, const BareMovieFrame& each) {
  Contexts c;
  if (c.packet == nullptr || c.frame == nullptr) return -1;
  if (avformat_open_input(&c.fmt, ("file:" + path).c_str(), nullptr, nullptr) < 0) return -1;
  if (avformat_find_stream_info(c.fmt, nullptr) < 0) return -1;
  const int index = av_find_best_stream(c.fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return -1;
  const AVCodecParameters* par = c.fmt->streams[index]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (codec == nullptr || (c.dec = avcodec_alloc_context3(codec)) == nullptr) return -1;
  c.dec->thread_count = 1;
  if (avcodec_parameters_to_context(c.dec, par) < 0 || avcodec_open2(c.dec, codec, nullptr) < 0) {
    return -1;
  }
  const int width = par->width;
  const int height = par->height;
  const int bpp = MovieBytesPerPixel(format);
  // Rows are rounded up to 64 bytes: 100 pixels of 3 bytes are 300, which gives a pitch of 320.
  // This also makes the block size a multiple of 64, as aligned_alloc requires.
  const int pitch = (width * bpp + 63) / 64 * 64;
  const AVPixelFormat dstFormat =
      format == MoviePixelFormat::Bgr24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGR0;
  std::unique_ptr<std::uint8_t, decltype(&std::free)> pixels(
      static_cast<std::uint8_t*>(std::aligned_alloc(64, static_cast<std::size_t>(pitch) * height)),
      &std::free);
  if (!pixels) return -1;

  int count = 0;
  const auto receive = [&]() {
    while (avcodec_receive_frame(c.dec, c.frame) == 0) {
      c.sws = sws_getCachedContext(c.sws, c.frame->width, c.frame->height,
                                   static_cast<AVPixelFormat>(c.frame->format), width, height,
                                   dstFormat, SWS_BILINEAR, nullptr, nullptr, nullptr);
      if (c.sws == nullptr) return false;
      std::uint8_t* dst[4] = {pixels.get(), nullptr, nullptr, nullptr};
      const int stride[4] = {pitch, 0, 0, 0};
      sws_scale(c.sws, c.frame->data, c.frame->linesize, 0, c.frame->height, dst, stride);
      ++count;
      // The next picture overwrites this block, so a callback that wants to keep the pixels has to
      // copy them before it returns.
      if (each) each(pixels.get(), pitch, width, height);
      av_frame_unref(c.frame);
    }
    return true;
  };
  while (av_read_frame(c.fmt, c.packet) >= 0) {
    if (c.packet->stream_index == index) avcodec_send_packet(c.dec, c.packet);
    av_packet_unref(c.packet);
    if (!receive()) return -1;
  }
  // A null packet starts the drain: pictures the decoder held back for reordering come out in the
  // last receive.
  avcodec_send_packet(c.dec, nullptr);
  if (!receive()) return -1;
  return count;
}

}  // namespace platform
