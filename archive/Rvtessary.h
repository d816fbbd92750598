// Tessary: the archive's fast LZ77-family codec. A stream is a sequence of
// groups, each a little-endian 32-bit flag word (bit 31 for the first token,
// set for a match) and up to 32 tokens: a literal byte, or a match of a
// token byte (length code high nibble, distance code low nibble) and up to
// three extra bytes. No header, no end marker: the decoder is told both
// sizes. Distances reach 1535 bytes back.
//
// The codec entry contract, shared with the Pavolin codec: the codec pulls
// input through read (buffer, n), which must deliver n bytes, pushes output
// through write (buffer, n), which must take n bytes, and reports percent
// done through an optional progress callback whose result is ignored. Each
// entry returns false on any failure (a short read or write, an empty
// callback, an exception from a callback, bad data) after freeing what it
// allocated; OutSize then counts the bytes written (encoder) or produced
// (decoder).
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Rvcallback.h"

using RvCodecCallback = RvBaseCallback2<int, void*, int>;
using RvCodecProgress = RvBaseCallback1<bool, int>;

struct RvTessaryHashNode {
  int key;                 // -1 while unused
  std::uint32_t position;  // input offset
  RvTessaryHashNode* newer;
  RvTessaryHashNode* older;
};

// The encoder's match finder: one chain per 16-bit key (the byte at a
// position plus 256 times the next), newest first, over a ring of nodes
// that are reused oldest first. With one node per position added, a chain
// never reaches further back than the node count.
class RvTessaryHash {
 public:
  RvTessaryHash() = default;
  ~RvTessaryHash() { Release(); }
  RvTessaryHash(const RvTessaryHash&) = delete;
  RvTessaryHash& operator=(const RvTessaryHash&) = delete;

  bool Create(int nodes);
  void Release();
  void Init();
  void AddNode(unsigned short key, std::uint32_t position);
  RvTessaryHashNode* FirstNode(unsigned short key) const {
    return created_ ? heads_[key] : nullptr;
  }
  RvTessaryHashNode* NextNode(const RvTessaryHashNode* node) const {
    return created_ && node != nullptr ? node->older : nullptr;
  }

 private:
  bool created_ = false;
  int nodeCount_ = 0;
  int cursor_ = 0;
  std::vector<RvTessaryHashNode*> heads_;
  std::vector<RvTessaryHashNode> nodes_;
};

class RvTessaryEncode {
 public:
  RvTessaryEncode() = default;
  ~RvTessaryEncode() { ReleaseBuffer(); }
  RvTessaryEncode(const RvTessaryEncode&) = delete;
  RvTessaryEncode& operator=(const RvTessaryEncode&) = delete;

  // Encodes srcSize bytes. False when the output would exceed dstMax (the
  // groups already written stay written); srcSize 0 is true at once.
  bool Encode(int srcSize, int dstMax, RvCodecCallback read, RvCodecCallback write,
              RvCodecProgress progress);
  int OutSize() const { return outSize_; }

  static constexpr int kHistory = 1536;
  static constexpr int kMaxDistance = 1535;
  static constexpr int kMaxLength = 8192;

 private:
  bool CreateBuffer();
  void ReleaseBuffer();
  bool Initialize();
  void Finish();
  void ReadInBuffer();
  void WriteOutBuffer();
  void ProgressCallback();
  void HashSearch(unsigned short& length, unsigned short& distance);
  void Fill(int windowOffset, int n);

  bool busy_ = false;
  bool success_ = false;
  int srcSize_ = 0;
  int dstMax_ = 0;
  std::vector<unsigned char> window_;  // history, then the look-ahead
  std::vector<unsigned char> out_;
  int consumed_ = 0;
  long long produced_ = 0;  // output bytes, the open group's reserved word included
  int cur_ = 0;             // window index of the current input byte
  int outPos_ = 0;          // write index in out_
  int windowBase_ = 0;      // input offset at window index kHistory
  long long flushed_ = 0;
  std::uint32_t flags_ = 0;
  std::uint32_t mask_ = 0;
  int tokens_ = 0;
  int groupPos_ = 0;  // index in out_ of the open group's flag word
  int outSize_ = 0;
  long long closed_ = 0;  // output bytes of closed groups
  RvTessaryHash hash_;
  RvCodecCallback read_;
  RvCodecCallback write_;
  RvCodecProgress progress_;
};

class RvTessaryDecode {
 public:
  RvTessaryDecode() = default;
  ~RvTessaryDecode() { ReleaseBuffer(); }
  RvTessaryDecode(const RvTessaryDecode&) = delete;
  RvTessaryDecode& operator=(const RvTessaryDecode&) = delete;

  // Decodes srcSize input bytes into exactly dstSize output bytes, written
  // in pieces of about 16 KiB; input left after dstSize bytes is not read
  // on. False when the input ends first, when it is empty but output is
  // expected, or when a match reaches before the first output byte, has
  // distance 0 or runs past dstSize.
  bool Decode(int srcSize, int dstSize, RvCodecCallback read, RvCodecCallback write,
              RvCodecProgress progress);
  int OutSize() const { return outSize_; }

 private:
  enum class Step { kGoOn, kDone, kFailed };

  bool CreateBuffer();
  void ReleaseBuffer();
  bool Initialize();
  void Finish();
  void ReadInBuffer();
  void WriteOutBuffer(bool keepHistory);
  void ProgressCallback();
  Step DecodeFast();
  Step DecodeChecked();
  void CopyLongMatch(int length, int distance);

  bool busy_ = false;
  bool success_ = false;
  int srcSize_ = 0;
  int dstSize_ = 0;
  std::vector<unsigned char> in_;
  std::vector<unsigned char> out_;
  int inPos_ = 0;
  int inEnd_ = 0;
  long long readTotal_ = 0;  // input bytes read so far
  int outPos_ = 0;           // write index in out_
  long long outBase_ = 0;    // output offset of out_[0] (negative before the first flush)
  long long flushed_ = 0;
  int outSize_ = 0;
  RvCodecCallback read_;
  RvCodecCallback write_;
  RvCodecProgress progress_;
};
