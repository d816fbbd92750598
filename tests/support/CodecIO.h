// Memory ends for the codecs' read, write and progress callbacks, with
// switches to make them fail the ways a stream can.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/Rvtessary.h"

namespace codecio {

using Bytes = std::vector<unsigned char>;

class Source {
 public:
  explicit Source(const Bytes& data) : data_(data) {}
  // Gives what is asked, or what is left when less; shortAfter makes the
  // read that passes that many bytes come up one byte short.
  int Read(void* buffer, int n) {
    reads.push_back(n);
    int give = static_cast<int>(std::min<size_t>(n, data_.size() - pos_));
    if (shortAfter >= 0 && static_cast<long long>(pos_) + give > shortAfter && give > 0) --give;
    if (give > 0) std::memcpy(buffer, data_.data() + pos_, give);
    pos_ += give;
    return give;
  }
  RvCodecCallback Callback() {
    return RvMethodCallback2<Source, int, void*, int>(this, &Source::Read);
  }
  size_t Position() const { return pos_; }

  long long shortAfter = -1;
  std::vector<int> reads;

 private:
  const Bytes& data_;
  size_t pos_ = 0;
};

class Sink {
 public:
  int Write(void* buffer, int n) {
    writes.push_back(n);
    int take = n;
    if (shortAfter >= 0 && static_cast<long long>(data.size()) + n > shortAfter) take = n - 1;
    const auto* p = static_cast<const unsigned char*>(buffer);
    data.insert(data.end(), p, p + take);
    return take;
  }
  RvCodecCallback Callback() {
    return RvMethodCallback2<Sink, int, void*, int>(this, &Sink::Write);
  }

  long long shortAfter = -1;
  Bytes data;
  std::vector<int> writes;
};

class Progress {
 public:
  bool Report(int percent) {
    values.push_back(percent);
    return false;  // ignored by the codecs
  }
  RvCodecProgress Callback() {
    return RvMethodCallback1<Progress, bool, int>(this, &Progress::Report);
  }
  std::vector<int> values;
};

}  // namespace codecio
