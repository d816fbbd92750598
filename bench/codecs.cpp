// The archive codecs against the reference libraries on the same generated
// inputs: decode speed (MB/s of output) and ratio (compressed / original)
// for Tessary beside zlib and LZ4, Pavolin at its three block sizes beside
// bzip2; encode speed; and the worst time to block-sort a single 32 KiB
// block of each kind of data.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/Rvbwt.h"
#include "archive/Rvpavolin.h"
#include "archive/Rvtessary.h"
#include "tests/support/CodecData.h"

// The build defines VN_HAVE_<NAME> for each reference library it links.
#ifdef VN_HAVE_ZLIB
#include <zlib.h>
#endif
#ifdef VN_HAVE_BZIP2
#include <bzlib.h>
#endif
#ifdef VN_HAVE_LZ4
#include <lz4.h>
#endif

namespace {

using Bytes = codecdata::Bytes;

constexpr size_t kInputSize = 1 << 20;

struct Input {
  const char* name;
  Bytes data;
};

const std::vector<Input>& Inputs() {
  static const std::vector<Input> inputs = [] {
    std::vector<Input> v;
    v.push_back({"cp932", codecdata::Cp932Text(kInputSize)});
    v.push_back({"english", codecdata::EnglishText(kInputSize)});
    v.push_back({"pixels24", codecdata::GradientPixels(kInputSize)});
    v.push_back({"random", codecdata::Random(kInputSize, 77)});
    v.push_back({"periodic", codecdata::Periodic(kInputSize, 3)});  // a solid BGR colour
    return v;
  }();
  return inputs;
}

// Lean memory ends for the codec callbacks.
class MemoryIn {
 public:
  explicit MemoryIn(const Bytes& b) : data_(b.data()), size_(b.size()) {}
  int Read(void* buffer, int n) {
    const size_t give = std::min<size_t>(n, size_ - pos_);
    std::memcpy(buffer, data_ + pos_, give);
    pos_ += give;
    return static_cast<int>(give);
  }
  RvCodecCallback Callback() {
    return RvMethodCallback2<MemoryIn, int, void*, int>(this, &MemoryIn::Read);
  }

 private:
  const unsigned char* data_;
  size_t size_;
  size_t pos_ = 0;
};

class MemoryOut {
 public:
  explicit MemoryOut(size_t capacity) : data_(capacity) {}
  int Write(void* buffer, int n) {
    if (pos_ + n > data_.size()) return 0;
    std::memcpy(data_.data() + pos_, buffer, n);
    pos_ += n;
    return n;
  }
  RvCodecCallback Callback() {
    return RvMethodCallback2<MemoryOut, int, void*, int>(this, &MemoryOut::Write);
  }
  Bytes Take() {
    data_.resize(pos_);
    return std::move(data_);
  }
  void Rewind() { pos_ = 0; }

 private:
  Bytes data_;
  size_t pos_ = 0;
};

template <class Encoder>
Bytes EncodeWith(const Bytes& src) {
  Encoder enc;
  MemoryIn in(src);
  MemoryOut out(src.size() * 2 + 64);
  if (!enc.Encode(static_cast<int>(src.size()), static_cast<int>(src.size() * 2 + 64),
                  in.Callback(), out.Callback(), {}))
    return {};
  return out.Take();
}

void Report(benchmark::State& state, size_t original, size_t compressed) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * original);
  state.counters["ratio"] = static_cast<double>(compressed) / original;
}

// ---------------------------------------------------------------- decoders

void TessaryDecode(benchmark::State& state, const Input* input) {
  const Bytes enc = EncodeWith<RvTessaryEncode>(input->data);
  MemoryOut out(input->data.size());
  for (auto _ : state) {
    MemoryIn in(enc);
    out.Rewind();
    RvTessaryDecode dec;
    if (!dec.Decode(static_cast<int>(enc.size()), static_cast<int>(input->data.size()),
                    in.Callback(), out.Callback(), {}))
      state.SkipWithError("decode failed");
  }
  Report(state, input->data.size(), enc.size());
}

template <class Encoder>
void PavolinDecode(benchmark::State& state, const Input* input) {
  const Bytes enc = EncodeWith<Encoder>(input->data);
  MemoryOut out(input->data.size());
  for (auto _ : state) {
    MemoryIn in(enc);
    out.Rewind();
    RvPavolinDecode dec;
    if (!dec.Decode(static_cast<int>(enc.size()), static_cast<int>(input->data.size()),
                    in.Callback(), out.Callback(), {}))
      state.SkipWithError("decode failed");
  }
  Report(state, input->data.size(), enc.size());
}

#ifdef VN_HAVE_ZLIB
void ZlibInflate(benchmark::State& state, const Input* input, int level) {
  const Bytes& src = input->data;
  uLongf packedSize = compressBound(src.size());
  Bytes packed(packedSize);
  compress2(packed.data(), &packedSize, src.data(), src.size(), level);
  Bytes out(src.size());
  for (auto _ : state) {
    uLongf outSize = out.size();
    if (uncompress(out.data(), &outSize, packed.data(), packedSize) != Z_OK)
      state.SkipWithError("inflate failed");
  }
  Report(state, src.size(), packedSize);
}
#endif

#ifdef VN_HAVE_LZ4
void Lz4Decode(benchmark::State& state, const Input* input) {
  const Bytes& src = input->data;
  Bytes packed(LZ4_compressBound(static_cast<int>(src.size())));
  const int packedSize = LZ4_compress_default(
      reinterpret_cast<const char*>(src.data()), reinterpret_cast<char*>(packed.data()),
      static_cast<int>(src.size()), static_cast<int>(packed.size()));
  Bytes out(src.size());
  for (auto _ : state) {
    if (LZ4_decompress_safe(reinterpret_cast<const char*>(packed.data()),
                            reinterpret_cast<char*>(out.data()), packedSize,
                            static_cast<int>(out.size())) != static_cast<int>(src.size()))
      state.SkipWithError("lz4 failed");
  }
  Report(state, src.size(), packedSize);
}
#endif

#ifdef VN_HAVE_BZIP2
void Bzip2Decompress(benchmark::State& state, const Input* input, int level) {
  const Bytes& src = input->data;
  unsigned packedSize = static_cast<unsigned>(src.size() * 2 + 1024);
  Bytes packed(packedSize);
  BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(packed.data()), &packedSize,
                           const_cast<char*>(reinterpret_cast<const char*>(src.data())),
                           static_cast<unsigned>(src.size()), level, 0, 0);
  Bytes out(src.size());
  for (auto _ : state) {
    unsigned outSize = static_cast<unsigned>(out.size());
    if (BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &outSize,
                                   reinterpret_cast<char*>(packed.data()), packedSize, 0,
                                   0) != BZ_OK)
      state.SkipWithError("bzip2 failed");
  }
  Report(state, src.size(), packedSize);
}
#endif

// ---------------------------------------------------------------- encoders

template <class Encoder>
void Encode(benchmark::State& state, const Input* input) {
  const Bytes& src = input->data;
  size_t size = 0;
  MemoryOut out(src.size() * 2 + 64);
  for (auto _ : state) {
    MemoryIn in(src);
    out.Rewind();
    Encoder enc;
    if (!enc.Encode(static_cast<int>(src.size()), static_cast<int>(src.size() * 2 + 64),
                    in.Callback(), out.Callback(), {}))
      state.SkipWithError("encode failed");
    size = enc.OutSize();
  }
  Report(state, src.size(), size);
}

// The slowest single 32 KiB block of an input, and the mean.
void BlockSortWorst(benchmark::State& state, const Bytes* data) {
  RvBWTEncode bwt;
  bwt.Create();
  Bytes out(32768 + 2);
  double worst = 0;
  size_t blocks = 0;
  for (auto _ : state) {
    for (size_t at = 0; at + 32768 <= data->size(); at += 32768) {
      const auto start = std::chrono::steady_clock::now();
      bwt.Encode(data->data() + at, out.data(), 32768);
      const std::chrono::duration<double, std::milli> took =
          std::chrono::steady_clock::now() - start;
      worst = std::max(worst, took.count());
      ++blocks;
    }
  }
  state.counters["worst_ms"] = worst;
  state.counters["blocks"] = static_cast<double>(blocks);
  state.SetBytesProcessed(static_cast<int64_t>(blocks) * 32768);
}

const std::vector<std::pair<std::string, Bytes>>& SortInputs() {
  static const std::vector<std::pair<std::string, Bytes>> inputs = [] {
    std::vector<std::pair<std::string, Bytes>> v;
    for (const Input& in : Inputs())
      v.emplace_back(in.name, Bytes(in.data.begin(), in.data.begin() + 262144));
    for (size_t period : {2, 4, 16, 64, 1000})
      v.emplace_back("period" + std::to_string(period),
                     codecdata::Periodic(131072, period, period));
    Bytes run(131072, 0x20);
    for (size_t i = 32767; i < run.size(); i += 32768) run[i] = 0x21;  // one change a block
    v.emplace_back("run", run);
    return v;
  }();
  return inputs;
}

int Register() {
  for (const Input& in : Inputs()) {
    const std::string n = in.name;
    benchmark::RegisterBenchmark(("decode/tessary/" + n).c_str(), TessaryDecode, &in);
#ifdef VN_HAVE_ZLIB
    benchmark::RegisterBenchmark(("decode/zlib1/" + n).c_str(), ZlibInflate, &in, 1);
    benchmark::RegisterBenchmark(("decode/zlib6/" + n).c_str(), ZlibInflate, &in, 6);
#endif
#ifdef VN_HAVE_LZ4
    benchmark::RegisterBenchmark(("decode/lz4/" + n).c_str(), Lz4Decode, &in);
#endif
    benchmark::RegisterBenchmark(("decode/pavolin32k/" + n).c_str(), PavolinDecode<RvPavolinEncode>,
                                 &in);
    benchmark::RegisterBenchmark(("decode/pavolin8k/" + n).c_str(),
                                 PavolinDecode<RvPavolinLEEncode>, &in);
    benchmark::RegisterBenchmark(("decode/pavolin1k/" + n).c_str(),
                                 PavolinDecode<RvPavolinMiniEncode>, &in);
#ifdef VN_HAVE_BZIP2
    benchmark::RegisterBenchmark(("decode/bzip2-1/" + n).c_str(), Bzip2Decompress, &in, 1);
    benchmark::RegisterBenchmark(("decode/bzip2-9/" + n).c_str(), Bzip2Decompress, &in, 9);
#endif
  }
  for (const Input& in : Inputs()) {
    const std::string n = in.name;
    benchmark::RegisterBenchmark(("encode/tessary/" + n).c_str(), Encode<RvTessaryEncode>, &in);
    benchmark::RegisterBenchmark(("encode/pavolin32k/" + n).c_str(), Encode<RvPavolinEncode>, &in);
    benchmark::RegisterBenchmark(("encode/pavolin1k/" + n).c_str(), Encode<RvPavolinMiniEncode>,
                                 &in);
  }
  for (const auto& [name, data] : SortInputs())
    benchmark::RegisterBenchmark(("blocksort32k/" + name).c_str(), BlockSortWorst, &data)
        ->Unit(benchmark::kMillisecond);
  return 0;
}

const int registered = Register();

}  // namespace
