#include "archive/Rvtessary.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <stdexcept>

#include "foundation/Rvstd.h"

namespace {

constexpr int kHistory = RvTessaryEncode::kHistory;
constexpr int kStep = 16384;  // input pulled per refill, output pushed per flush
constexpr int kHashNodes = RvTessaryEncode::kMaxDistance;

// Encoder: 1536 bytes of history, then 32768 of look-ahead; after the first
// read it slides by kStep, so it always holds the history before the
// current byte and at least kStep bytes after it.
constexpr int kWindowSize = kHistory + 32768;
constexpr int kWindowKeep = kWindowSize - kStep;
// Room for the closed groups and the open one between two flushes: 9/8 of
// a step's literals plus a long match and a group.
constexpr int kEncodeOutSize = 32768;

// Decoder: input is refilled while fewer than kLookAhead bytes are left, so
// a whole group can be read unchecked except near the end of the input.
constexpr int kInBufSize = kStep + 256;
constexpr int kLookAhead = 256;
constexpr int kGroupMax = 4 + 32 * 4;
constexpr int kOutCap = kHistory + 32768;
constexpr int kSlack = 64;  // matches and literal runs are copied in 16-byte pieces
// Output a group of literals and short matches can make at most.
constexpr int kRoomyGroup = 32 * 14;

[[noreturn]] void Fail(const char* text) {
  throw std::runtime_error(text);
}

}  // namespace

// ---------------------------------------------------------------- match finder

bool RvTessaryHash::Create(int nodes) {
  Release();
  if (nodes <= 0) return false;
  try {
    heads_.assign(65536, nullptr);
    nodes_.assign(nodes, RvTessaryHashNode{});
  } catch (const std::bad_alloc&) {
    Release();
    return false;
  }
  nodeCount_ = nodes;
  created_ = true;
  Init();
  return true;
}

void RvTessaryHash::Release() {
  heads_.clear();
  heads_.shrink_to_fit();
  nodes_.clear();
  nodes_.shrink_to_fit();
  created_ = false;
  nodeCount_ = 0;
  cursor_ = 0;
}

void RvTessaryHash::Init() {
  if (!created_) return;
  std::fill(heads_.begin(), heads_.end(), nullptr);
  for (auto& node : nodes_) node = RvTessaryHashNode{-1, 0, nullptr, nullptr};
  cursor_ = 0;
}

void RvTessaryHash::AddNode(unsigned short key, std::uint32_t position) {
  if (!created_) return;
  RvTessaryHashNode* node = &nodes_[cursor_];
  if (node->key >= 0) {
    if (node->newer != nullptr)
      node->newer->older = node->older;
    else
      heads_[node->key] = node->older;
    if (node->older != nullptr) node->older->newer = node->newer;
  }
  node->key = key;
  node->position = position;
  node->newer = nullptr;
  node->older = heads_[key];
  if (node->older != nullptr) node->older->newer = node;
  heads_[key] = node;
  if (++cursor_ == nodeCount_) cursor_ = 0;
}

// ---------------------------------------------------------------- encoder

bool RvTessaryEncode::CreateBuffer() {
  try {
    window_.assign(kWindowSize + 8, 0);
    out_.assign(kEncodeOutSize, 0);
  } catch (const std::bad_alloc&) {
    ReleaseBuffer();
    return false;
  }
  if (!hash_.Create(kHashNodes)) {
    ReleaseBuffer();
    return false;
  }
  return true;
}

void RvTessaryEncode::ReleaseBuffer() {
  window_.clear();
  window_.shrink_to_fit();
  out_.clear();
  out_.shrink_to_fit();
  hash_.Release();
}

bool RvTessaryEncode::Initialize() {
  if (!CreateBuffer()) return false;
  consumed_ = 0;
  windowBase_ = 0;
  cur_ = kHistory;
  groupPos_ = 0;
  outPos_ = 4;  // the first group's flag word
  produced_ = 4;
  flags_ = 0;
  mask_ = 0x80000000u;
  tokens_ = 0;
  closed_ = 0;
  flushed_ = 0;
  outSize_ = 0;
  return true;
}

void RvTessaryEncode::Finish() {
  ReleaseBuffer();
}

void RvTessaryEncode::Fill(int windowOffset, int n) {
  if (read_(window_.data() + windowOffset, n) != n) Fail("RvTessaryEncode : ReadBuffer Error");
}

void RvTessaryEncode::ReadInBuffer() {
  std::memmove(window_.data(), window_.data() + kStep, kWindowKeep);
  if (static_cast<long long>(windowBase_) + 32768 < srcSize_)
    Fill(kWindowKeep, std::min(srcSize_ - windowBase_ - 32768, kStep));
  windowBase_ += kStep;
  cur_ -= kStep;
}

void RvTessaryEncode::WriteOutBuffer() {
  // Only closed groups go out; the open one moves to the front.
  const int n = static_cast<int>(closed_ - flushed_);
  if (n > 0 && write_(out_.data(), n) != n) Fail("RvTessaryEncode : WriteBuffer Error");
  std::memmove(out_.data(), out_.data() + n, outPos_ - n);
  outPos_ -= n;
  groupPos_ -= n;
  flushed_ = closed_;
}

void RvTessaryEncode::ProgressCallback() {
  if (!progress_.IsValid()) return;
  progress_(srcSize_ <= 0 ? 100 : static_cast<int>(consumed_ * 100LL / srcSize_));
}

void RvTessaryEncode::HashSearch(unsigned short& length, unsigned short& distance) {
  length = 0;
  distance = 0;
  const int limit = std::min(srcSize_ - consumed_, kMaxLength);
  if (limit < 2) return;  // the last byte is always a literal
  const unsigned char* a = window_.data() + cur_;
  const unsigned short key = static_cast<unsigned short>(a[0] | a[1] << 8);
  int best = 0;
  int bestDistance = 0;
  for (const RvTessaryHashNode* node = hash_.FirstNode(key); node != nullptr;
       node = hash_.NextNode(node)) {
    const int d = consumed_ - static_cast<int>(node->position);
    if (d > kMaxDistance) continue;
    const unsigned char* b = a - d;
    int l = 2;  // the key makes the first two equal
    if constexpr (std::endian::native == std::endian::little) {
      while (l + 8 <= limit) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a + l, 8);
        std::memcpy(&y, b + l, 8);
        if (x != y) {
          l += std::countr_zero(x ^ y) / 8;
          goto compared;
        }
        l += 8;
      }
    }
    while (l < limit && a[l] == b[l]) ++l;
  compared:
    if (l > best) {  // ties keep the nearest
      best = l;
      bestDistance = d;
      if (best > 1024) break;
    }
  }
  length = static_cast<unsigned short>(best);
  distance = static_cast<unsigned short>(bestDistance);
}

bool RvTessaryEncode::Encode(int srcSize, int dstMax, RvCodecCallback read, RvCodecCallback write,
                             RvCodecProgress progress) {
  if (srcSize == 0) {
    outSize_ = 0;
    return true;
  }
  if (busy_ || srcSize < 0) return false;
  busy_ = true;
  success_ = false;
  srcSize_ = srcSize;
  dstMax_ = dstMax;
  read_ = read;
  write_ = write;
  progress_ = progress;
  try {
    if (Initialize()) {
      Fill(kHistory, std::min(srcSize_, 32768));
      auto addPosition = [this] {
        const unsigned char* p = window_.data() + cur_;
        hash_.AddNode(static_cast<unsigned short>(p[0] | p[1] << 8),
                      static_cast<std::uint32_t>(consumed_));
        ++cur_;
        ++consumed_;
      };
      for (;;) {
        unsigned short length;
        unsigned short distance;
        HashSearch(length, distance);
        unsigned char* o = out_.data() + outPos_;
        if (length >= 2) {
          flags_ |= mask_;
          ++tokens_;
          mask_ >>= 1;
          const unsigned d = distance <= 10 ? distance - 1u : 10u + (distance >> 8);
          int n = 0;
          if (length <= 14) {
            o[n++] = static_cast<unsigned char>((length - 1) << 4 | d);
          } else if (length <= 255) {
            o[n++] = static_cast<unsigned char>(14 << 4 | d);
            o[n++] = static_cast<unsigned char>(length);
          } else {
            o[n++] = static_cast<unsigned char>(15 << 4 | d);
            RvPutLE16(o + n, length);
            n += 2;
          }
          if (distance > 10) o[n++] = static_cast<unsigned char>(distance);
          outPos_ += n;
          produced_ += n;
          for (int k = 0; k < length; ++k) addPosition();
        } else {
          ++tokens_;
          mask_ >>= 1;
          *o = window_[cur_];
          ++outPos_;
          ++produced_;
          addPosition();
        }
        if (consumed_ == srcSize_ || tokens_ == 32) {
          RvPutLE32(out_.data() + groupPos_, flags_);
          closed_ = produced_;
          if (consumed_ < srcSize_) {
            groupPos_ = outPos_;
            outPos_ += 4;
            produced_ += 4;
            flags_ = 0;
            mask_ = 0x80000000u;
            tokens_ = 0;
          }
        }
        if (produced_ > dstMax_) break;  // the reserved word counts: stop early, not late
        if (consumed_ == srcSize_) {
          success_ = true;
          WriteOutBuffer();
          ProgressCallback();
          break;
        }
        if (consumed_ - windowBase_ > kStep) {
          ReadInBuffer();
          WriteOutBuffer();
          ProgressCallback();
        }
      }
    }
  } catch (...) {
    success_ = false;
  }
  outSize_ = static_cast<int>(success_ ? closed_ : flushed_);
  Finish();
  busy_ = false;
  return success_;
}

// ---------------------------------------------------------------- decoder

bool RvTessaryDecode::CreateBuffer() {
  try {
    in_.assign(kInBufSize + kSlack, 0);
    out_.assign(kOutCap + kSlack, 0);
  } catch (const std::bad_alloc&) {
    ReleaseBuffer();
    return false;
  }
  return true;
}

void RvTessaryDecode::ReleaseBuffer() {
  in_.clear();
  in_.shrink_to_fit();
  out_.clear();
  out_.shrink_to_fit();
}

bool RvTessaryDecode::Initialize() {
  if (!CreateBuffer()) return false;
  inPos_ = 0;
  inEnd_ = 0;
  readTotal_ = 0;
  outPos_ = kHistory;
  outBase_ = -kHistory;
  flushed_ = 0;
  outSize_ = 0;
  return true;
}

void RvTessaryDecode::Finish() {
  ReleaseBuffer();
}

void RvTessaryDecode::ReadInBuffer() {
  const int keep = inEnd_ - inPos_;
  std::memmove(in_.data(), in_.data() + inPos_, keep);
  inPos_ = 0;
  inEnd_ = keep;
  const int n = static_cast<int>(std::min<long long>(kStep, srcSize_ - readTotal_));
  if (read_(in_.data() + keep, n) != n) Fail("RvTessaryDecode : ReadBuffer Error");
  inEnd_ += n;
  readTotal_ += n;
}

void RvTessaryDecode::WriteOutBuffer(bool keepHistory) {
  const int start = static_cast<int>(flushed_ - outBase_);
  const int n = outPos_ - start;
  if (n > 0) {
    if (write_(out_.data() + start, n) != n) Fail("RvTessaryDecode : WriteBuffer Error");
    flushed_ += n;
  }
  if (keepHistory && outPos_ > kHistory) {
    // Distances reach at most 1535 back: the last 1536 bytes are enough.
    std::memmove(out_.data(), out_.data() + outPos_ - kHistory, kHistory);
    outBase_ += outPos_ - kHistory;
    outPos_ = kHistory;
  }
}

void RvTessaryDecode::ProgressCallback() {
  if (!progress_.IsValid()) return;
  const long long consumed = readTotal_ - (inEnd_ - inPos_);
  progress_(srcSize_ <= 0 ? 100 : static_cast<int>(consumed * 100 / srcSize_));
}

// A match copied byte by byte, in pieces with a flush between them when it
// does not fit the room left in the output buffer.
void RvTessaryDecode::CopyLongMatch(int length, int distance) {
  while (length > 0) {
    if (outPos_ == kOutCap) WriteOutBuffer(true);
    const int n = std::min(length, kOutCap - outPos_);
    unsigned char* d = out_.data() + outPos_;
    for (int k = 0; k < n; ++k) d[k] = d[k - distance];
    outPos_ += n;
    length -= n;
  }
}

namespace {

// Copies a match whose distance is below 16 (the pieces of the wide copy
// would overlap): byte by byte up to a multiple of the distance of at least
// 16, then 16 bytes at a time from that far back, which holds the same
// bytes. Writes up to 15 bytes past the end.
inline void CopyNear(unsigned char* d, int distance, int length) {
  if (distance == 1) {
    std::memset(d, d[-1], length);
    return;
  }
  int step = distance;
  while (step < 16) step += distance;
  const int head = std::min(length, step);
  for (int k = 0; k < head; ++k) d[k] = d[k - distance];
  for (int k = head; k < length; k += 16) std::memcpy(d + k, d + k - step, 16);
}

}  // namespace

// One group near the end of the input, where it may be cut short: every
// field is checked against the input left before it is read.
RvTessaryDecode::Step RvTessaryDecode::DecodeChecked() {
  unsigned char* const ob = out_.data();
  const unsigned char* const ib = in_.data();
  const unsigned char* ip = ib + inPos_;
  const unsigned char* const iend = ib + inEnd_;
  auto missing = [&](int k) { return iend - ip < k; };
  auto produced = [&] { return outBase_ + outPos_; };

  Step step = Step::kGoOn;
  if (missing(4)) {
    step = Step::kFailed;
  } else {
    std::uint32_t flags = RvGetLE32(ip);
    ip += 4;
    for (int token = 0; token < 32 && step == Step::kGoOn; ++token, flags <<= 1) {
      if (flags & 0x80000000u) {
        if (missing(1)) {
          step = Step::kFailed;
          break;
        }
        const unsigned t = *ip++;
        const unsigned lengthCode = t >> 4;
        const unsigned distanceCode = t & 15;
        const int lengthBytes = lengthCode == 15 ? 2 : lengthCode == 14 ? 1 : 0;
        const int distanceBytes = distanceCode >= 10 ? 1 : 0;
        if (missing(lengthBytes + distanceBytes)) {
          step = Step::kFailed;
          break;
        }
        const int length = lengthBytes == 2   ? RvGetLE16(ip)
                           : lengthBytes == 1 ? *ip
                                              : static_cast<int>(lengthCode) + 1;
        ip += lengthBytes;
        const int distance = distanceBytes ? static_cast<int>(distanceCode - 10) * 256 + *ip
                                           : static_cast<int>(distanceCode) + 1;
        ip += distanceBytes;
        if (distance == 0 || distance > produced() || length > dstSize_ - produced()) {
          step = Step::kFailed;
          break;
        }
        CopyLongMatch(length, distance);
      } else {
        if (missing(1)) {
          step = Step::kFailed;
          break;
        }
        if (outPos_ == kOutCap) WriteOutBuffer(true);
        ob[outPos_++] = *ip++;
      }
      if (produced() == dstSize_) step = Step::kDone;
    }
  }
  inPos_ = static_cast<int>(ip - ib);
  return step;
}

// The fast path, while whole groups are in the input buffer: each step is
// a run of literals (possibly empty, copied in one wide piece) followed by
// a match, so the token kinds cost no branch of their own. Groups go on
// until the input runs low or the output has grown past a flush.
RvTessaryDecode::Step RvTessaryDecode::DecodeFast() {
  unsigned char* const ob = out_.data();
  const unsigned char* const ib = in_.data();
  const unsigned char* ip = ib + inPos_;
  const unsigned char* const iend = ib + inEnd_;
  unsigned char* op = ob + outPos_;
  unsigned char* const flushAt = ob + kHistory + kStep;

  unsigned char* stop;       // the buffer's end, or the expected end when that comes first
  unsigned char* end;        // the expected end, or null when it lies beyond the buffer
  const unsigned char* low;  // the first byte a distance may reach
  auto limits = [&] {
    const long long toEnd = static_cast<long long>(dstSize_) - outBase_;
    stop = ob + (toEnd <= kOutCap ? toEnd : kOutCap);
    end = toEnd <= kOutCap ? stop : nullptr;
    low = ob + (outBase_ < 0 ? -outBase_ : 0);
  };
  limits();

  Step step = Step::kGoOn;
  do {
    std::uint32_t flags = RvGetLE32(ip);
    ip += 4;
    int left = 32;
    if (stop - op > kRoomyGroup) {
      // Room for the whole group when its matches are short (L below 14,
      // so at most 14 bytes a token): no token can reach the end or the
      // buffer's edge, and only the distances need checks. A long match
      // goes on below, token by token.
      for (;;) {
        if (!(flags & 0x80000000u)) {
          int run = std::countl_zero(flags);  // 32 when no match is left
          if (run > left) run = left;
          std::memcpy(op, ip, 16);
          std::memcpy(op + 16, ip + 16, 16);
          op += run;
          ip += run;
          left -= run;
          if (left == 0) break;
          flags <<= run;
        }
        const unsigned t = ip[0];
        if (t >= 14u << 4) break;  // a long match
        const int length = static_cast<int>(t >> 4) + 1;
        const unsigned distanceCode = t & 15;
        const int distance = distanceCode >= 10
                                 ? static_cast<int>(distanceCode - 10) * 256 + ip[1]
                                 : static_cast<int>(distanceCode) + 1;
        ip += distanceCode >= 10 ? 2 : 1;
        if (static_cast<unsigned>(distance - 1) >= static_cast<unsigned>(op - low)) {
          step = Step::kFailed;
          break;
        }
        const unsigned char* s = op - distance;
        if (distance >= 16) {
          std::memcpy(op, s, 16);
        } else if (distance >= 8) {
          std::memcpy(op, s, 8);
          std::memcpy(op + 8, s + 8, 8);
        } else {
          CopyNear(op, distance, length);
        }
        op += length;
        flags <<= 1;
        if (--left == 0) break;
      }
      if (step != Step::kGoOn) break;
      if (left == 0) continue;
    }
    for (;;) {
      int run = std::countl_zero(flags);  // 32 when no match is left
      if (run > left) run = left;
      if (run > stop - op) {
        if (end != nullptr) {
          run = static_cast<int>(end - op);
        } else {
          outPos_ = static_cast<int>(op - ob);
          WriteOutBuffer(true);
          op = ob + outPos_;
          limits();
        }
      }
      // The group's bytes are all here, and both buffers have slack.
      std::memcpy(op, ip, 16);
      std::memcpy(op + 16, ip + 16, 16);
      op += run;
      ip += run;
      left -= run;
      flags = static_cast<std::uint32_t>(static_cast<std::uint64_t>(flags) << run);
      if (op == end) {
        step = Step::kDone;
        break;
      }
      if (left == 0) break;

      // A match: read the extra bytes as one word and pick from it.
      const unsigned t = ip[0];
      const unsigned lengthCode = t >> 4;
      const unsigned distanceCode = t & 15;
      std::uint32_t extra = RvGetLE32(ip + 1);
      const int lengthBytes = lengthCode >= 14 ? static_cast<int>(lengthCode) - 13 : 0;
      const std::uint32_t lengthMask = lengthCode == 15 ? 0xFFFFu : 0xFFu;
      const int length =
          lengthCode < 14 ? static_cast<int>(lengthCode) + 1 : static_cast<int>(extra & lengthMask);
      extra >>= 8 * lengthBytes;
      const int distanceBytes = distanceCode >= 10 ? 1 : 0;
      const int distance =
          distanceBytes ? static_cast<int>(distanceCode - 10) * 256 + static_cast<int>(extra & 0xFF)
                        : static_cast<int>(distanceCode) + 1;
      ip += 1 + lengthBytes + distanceBytes;
      // Data the encoder never writes: a distance of 0 or before the first
      // output byte, or a match past the expected size.
      if (static_cast<unsigned>(distance - 1) >= static_cast<unsigned>(op - low)) {
        step = Step::kFailed;
        break;
      }
      if (length > stop - op) {
        const long long remain = dstSize_ - (outBase_ + (op - ob));
        if (end != nullptr || length > remain) {
          step = Step::kFailed;
          break;
        }
        outPos_ = static_cast<int>(op - ob);
        CopyLongMatch(length, distance);
        op = ob + outPos_;
        limits();
      } else {
        const unsigned char* s = op - distance;
        if (length <= 8 && distance >= 8) {
          // Short matches, the most common, in one 8-byte piece: a narrow
          // load is less likely to straddle the stores just made.
          std::memcpy(op, s, 8);
        } else if (distance >= 16) {
          // 16 bytes at a time, up to 15 past the end into the slack.
          std::memcpy(op, s, 16);
          for (int k = 16; k < length; k += 16) std::memcpy(op + k, s + k, 16);
        } else {
          CopyNear(op, distance, length);
        }
        op += length;
      }
      flags <<= 1;
      if (op == end) {
        step = Step::kDone;
        break;
      }
      if (--left == 0) break;
    }
  } while (step == Step::kGoOn && iend - ip >= kGroupMax && op <= flushAt);
  inPos_ = static_cast<int>(ip - ib);
  outPos_ = static_cast<int>(op - ob);
  return step;
}

bool RvTessaryDecode::Decode(int srcSize, int dstSize, RvCodecCallback read, RvCodecCallback write,
                             RvCodecProgress progress) {
  if (srcSize == 0) {
    // Empty input yields nothing: right only when nothing is expected.
    outSize_ = 0;
    return dstSize == 0;
  }
  if (busy_ || srcSize < 0 || dstSize < 0) return false;
  if (dstSize == 0) {
    outSize_ = 0;
    return true;
  }
  busy_ = true;
  success_ = false;
  outPos_ = kHistory;
  outBase_ = -kHistory;
  srcSize_ = srcSize;
  dstSize_ = dstSize;
  read_ = read;
  write_ = write;
  progress_ = progress;
  try {
    if (Initialize()) {
      bool first = true;
      for (;;) {
        if (inEnd_ - inPos_ < kLookAhead && readTotal_ < srcSize_) {
          ReadInBuffer();
          if (!first) ProgressCallback();
          first = false;
        }
        if (outPos_ - kHistory > kStep) WriteOutBuffer(true);
        const Step step = inEnd_ - inPos_ >= kGroupMax ? DecodeFast() : DecodeChecked();
        if (step == Step::kDone) {
          WriteOutBuffer(false);
          success_ = true;
          ProgressCallback();
          break;
        }
        if (step == Step::kFailed) {
          WriteOutBuffer(false);  // what was decoded before the fault
          break;
        }
      }
    }
  } catch (...) {
    success_ = false;
  }
  outSize_ = success_ ? dstSize_ : static_cast<int>(outBase_ + outPos_);
  Finish();
  busy_ = false;
  return success_;
}
