// What the picture decoders share: the size limits that every header is held
// to, and where decoded rows go (the caller's array, an array the decoder
// hands over, or a pixel buffer that a loader is making).
//
// Arrays that a decoder hands over come from std::malloc; the caller frees
// them with std::free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace rvpicture {

// Why the last PNG or JPEG decode on this thread failed, in the words of the
// library that stopped it; empty after a success or a refusal of our own.
// The loaders still answer only true or false; a tool shows this text to the
// author whose picture was refused.
inline std::string& LastDecodeErrorText() {
  thread_local std::string text;
  return text;
}
inline const std::string& LastDecodeError() {
  return LastDecodeErrorText();
}

// The largest width or height a decoder accepts. Every byte count is then a
// 64-bit product of sides within this bound, and a damaged header cannot ask
// for more than a few gigabytes.
constexpr int kMaxSide = 16384;

constexpr bool SideOk(int64_t side) { return side >= 1 && side <= kMaxSide; }

// Bytes of a packed w x h array of `unit` bytes a pixel; both sides checked
// with SideOk first.
constexpr size_t ArrayBytes(int64_t w, int64_t h, int unit) {
  return static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(unit);
}

// Where a decoder writes its output rows, top-down. Begin is called once,
// when the size is known and the header has passed every check, and gives
// the first row and the distance from one row to the next, or null to stop
// the decode. After a failed decode the rows may hold anything.
class RowTarget {
 public:
  virtual unsigned char* Begin(int width, int height, int bytesPerPixel, std::ptrdiff_t& pitch) = 0;

 protected:
  ~RowTarget() = default;
};

// An output array of the decoder contract. When the caller passes an array
// of its own, the rows go to a scratch array first and reach the caller's
// only when the whole decode has succeeded, so that a failure leaves it
// untouched; when the caller's pointer is null the array is allocated and
// handed over on success. A decoder that writes rows only after every check
// may write in place instead.
class ArrayTarget final : public RowTarget {
 public:
  explicit ArrayTarget(unsigned char** target, bool inPlace = false) : target_(target), inPlace_(inPlace) {}
  ArrayTarget(const ArrayTarget&) = delete;
  ArrayTarget& operator=(const ArrayTarget&) = delete;
  ~ArrayTarget() { Discard(); }

  bool Wanted() const { return target_ != nullptr; }

  unsigned char* Begin(int width, int height, int bytesPerPixel, std::ptrdiff_t& pitch) override {
    Discard();
    if (!target_) return nullptr;
    bytes_ = ArrayBytes(width, height, bytesPerPixel);
    pitch = static_cast<std::ptrdiff_t>(width) * bytesPerPixel;
    if (inPlace_ && *target_) {
      data_ = *target_;
      owned_ = false;
    } else {
      data_ = static_cast<unsigned char*>(std::malloc(bytes_ ? bytes_ : 1));
      owned_ = data_ != nullptr;
    }
    return data_;
  }

  // Hands the decoded rows to the caller.
  void Commit() {
    if (!target_ || !data_) return;
    if (owned_ && *target_) {
      std::memcpy(*target_, data_, bytes_);
      std::free(data_);
    } else if (owned_) {
      *target_ = data_;
    }
    data_ = nullptr;
    owned_ = false;
  }

  // Frees what a failed decode allocated; the caller's pointer is unchanged.
  void Discard() {
    if (owned_) std::free(data_);
    data_ = nullptr;
    owned_ = false;
  }

 private:
  unsigned char** target_;
  bool inPlace_;
  unsigned char* data_ = nullptr;
  size_t bytes_ = 0;
  bool owned_ = false;
};

}  // namespace rvpicture
