// FFmpeg for the movie player, loaded at the first movie instead of at exec.
// libavformat and libavcodec bring in well over a hundred shared libraries
// (codecs, hardware acceleration, network), which cost the program tens of
// milliseconds and tens of megabytes before its first frame, while most runs
// play one movie or none. The program is not linked against FFmpeg: the
// libraries are opened by the sonames of the headers it was built with (so
// the ABI is the one compiled against), and the functions the player calls
// are looked up once into a table. The libraries stay loaded for the life of
// the process.
//
// Only platform/ includes this header; it brings in FFmpeg's headers.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <array>
#include <string>

namespace platform {

// X(library, function) for every FFmpeg function the player calls; the
// library is one of avutil, avcodec, avformat, swscale, swresample.
#define VN_MOVIE_LIB_FUNCTIONS(X)           \
  X(avutil, av_channel_layout_compare)      \
  X(avutil, av_channel_layout_copy)         \
  X(avutil, av_channel_layout_default)      \
  X(avutil, av_channel_layout_uninit)       \
  X(avutil, av_dict_free)                   \
  X(avutil, av_dict_set)                    \
  X(avutil, av_frame_alloc)                 \
  X(avutil, av_frame_free)                  \
  X(avutil, av_frame_unref)                 \
  X(avutil, av_free)                        \
  X(avutil, av_freep)                       \
  X(avutil, av_get_bytes_per_sample)        \
  X(avutil, av_log_set_level)               \
  X(avutil, av_malloc)                      \
  X(avutil, av_pix_fmt_desc_get)            \
  X(avutil, av_rescale_q)                   \
  X(avutil, av_strerror)                    \
  X(avcodec, av_packet_alloc)               \
  X(avcodec, av_packet_free)                \
  X(avcodec, av_packet_move_ref)            \
  X(avcodec, av_packet_unref)               \
  X(avcodec, avcodec_alloc_context3)        \
  X(avcodec, avcodec_find_decoder_by_name)  \
  X(avcodec, avcodec_flush_buffers)         \
  X(avcodec, avcodec_free_context)          \
  X(avcodec, avcodec_open2)                 \
  X(avcodec, avcodec_parameters_to_context) \
  X(avcodec, avcodec_receive_frame)         \
  X(avcodec, avcodec_send_packet)           \
  X(avformat, av_read_frame)                \
  X(avformat, av_seek_frame)                \
  X(avformat, avformat_alloc_context)       \
  X(avformat, avformat_close_input)         \
  X(avformat, avformat_find_stream_info)    \
  X(avformat, avformat_flush)               \
  X(avformat, avformat_open_input)          \
  X(avformat, avformat_seek_file)           \
  X(avformat, avio_alloc_context)           \
  X(avformat, avio_context_free)            \
  X(avformat, avio_feof)                    \
  X(avformat, avio_seek)                    \
  X(swresample, swr_alloc_set_opts2)        \
  X(swresample, swr_convert)                \
  X(swresample, swr_free)                   \
  X(swresample, swr_get_out_samples)        \
  X(swresample, swr_init)                   \
  X(swscale, sws_freeContext)               \
  X(swscale, sws_getCachedContext)          \
  X(swscale, sws_scale)

struct MovieLib {
#define VN_MOVIE_LIB_MEMBER(lib, fn) decltype(&::fn) fn = nullptr;
  VN_MOVIE_LIB_FUNCTIONS(VN_MOVIE_LIB_MEMBER)
#undef VN_MOVIE_LIB_MEMBER
};

// The table, loaded on the first call (thread-safe); later calls give the
// same answer. Null when a library or a function is missing, with why set to
// the loader's message (every call repeats it).
const MovieLib* LoadMovieLib(std::string* why = nullptr);

// The sonames of the headers built with, lowest first: libavutil,
// libswresample, libswscale, libavcodec, libavformat ("libavutil.so.57").
inline constexpr int kMovieLibCount = 5;
using MovieLibSonames = std::array<const char*, kMovieLibCount>;
const MovieLibSonames& BuiltMovieLibSonames();

// Loads a table from the given libraries, in that order (LoadMovieLib uses
// BuiltMovieLibSonames). False with why set when one does not open or lacks
// a function; the libraries that opened stay loaded.
bool LoadMovieLibFrom(const MovieLibSonames& sonames, MovieLib& lib, std::string* why);

}  // namespace platform
