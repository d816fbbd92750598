// The bare reference for the movie layer: libavformat, libavcodec on one
// thread and sws_scale, in a plain loop with no thread, queue, clock or
// sound. The benchmarks measure the layer against it, and tests compare the
// layer's frames with its frames byte for byte.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Moviedec.h"

namespace platform {

// One converted frame: width x height pixels, rows pitch bytes apart (the
// layer's own row alignment).
using BareMovieFrame =
    std::function<void(const std::uint8_t* pixels, int pitch, int width, int height)>;

// Decodes every picture of a movie file into format, the layer's
// conversion, and gives each to `each` (when set). Returns the number of
// pictures, or -1 when the file does not open.
int DecodeMovieBare(const std::string& path, MoviePixelFormat format,
                    const BareMovieFrame& each = {});

}  // namespace platform
