/*
 * Moves bytes to and from files, memory blocks, program resources and class-library streams behind
 * one set of calls. The checked helpers turn a short transfer from the virtual Read or Write into
 * an exception. Files forward to the platform layer by handle; memory and resource streams share
 * helpers that clamp the position and copy out of a block. A memory write grows its block through
 * SetSize and SetMemorySize. Two adapters join the stream families, and the one facing the class
 * library restores its own position in the shared stream before each transfer.
 */
#include "foundation/Rvstream.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/Fileio.h"

// ---- RvStream -------------------------------------------------------------------

int RvStream::ReadBuffer(void* buffer, int count) {
  const int n = count < 0 ? -1 : Read(buffer, count);
  // The test for n < 0 is needed for a count of -1, where n equals count and the first test does
  // not fire.
  if (n < count || n < 0) throw std::runtime_error("Read Error");
  return n;
}

int RvStream::WriteBuffer(const void* buffer, int count) {
  const int n = count < 0 ? -1 : Write(buffer, count);
  if (n < count || n < 0) throw std::runtime_error("Write Error");
  return n;
}

bool RvStream::SetPosition(std::int64_t position) {
  const std::int64_t r = Seek(position, RvSeekBegin);
  if (r < 0) return false;
  // A file stream answers a refused move with 0 and never clamps: it
  // succeeded exactly when it stands where it was sent.
  if (dynamic_cast<RvWinFileStream*>(this)) return IsOpen() && r == position;
  // Other streams may clamp: a memory stream of 100 bytes sent to 150 stands at 100, and that
  // counts as success.
  return true;
}

// ---- file streams ---------------------------------------------------------------

RvWinFileStream::~RvWinFileStream() { platform::FileClose(handle_); }

void RvWinFileStream::OpenPath(const std::optional<std::string>& utf8_path, RvFileMode mode) {
  using platform::FileAccess;
  using platform::FileCreate;
  using platform::FileShare;
  if (!utf8_path) return;
  switch (mode) {
    case RvFileCreate:
      handle_ = platform::FileOpen(*utf8_path, FileAccess::kReadWrite, FileShare::kNone, FileCreate::kCreateAlways);
      break;
    case RvFileRead:
      handle_ = platform::FileOpen(*utf8_path, FileAccess::kRead, FileShare::kRead, FileCreate::kOpenExisting);
      break;
    case RvFileReadWrite:
      handle_ = platform::FileOpen(*utf8_path, FileAccess::kReadWrite, FileShare::kNone, FileCreate::kOpenExisting);
      break;
    default:
      break;  // no such mode: the stream stays closed
  }
}

int RvWinFileStream::Read(void* buffer, int count) {
  if (!IsOpen() || count <= 0) return 0;
  return static_cast<int>(platform::FileRead(handle_, buffer, static_cast<std::size_t>(count)));
}

int RvWinFileStream::Write(const void* buffer, int count) {
  if (!IsOpen() || count <= 0) return 0;
  return static_cast<int>(platform::FileWrite(handle_, buffer, static_cast<std::size_t>(count)));
}

std::int64_t RvWinFileStream::Seek(std::int64_t offset, RvSeekWhence whence) {
  // A platform failure becomes 0, which looks like a move to the start, so SetPosition also checks
  // IsOpen and compares the result with its target.
  const std::int64_t r = platform::FileSeek(handle_, offset, static_cast<int>(whence));
  return r < 0 ? 0 : r;
}

std::int64_t RvWinFileStream::GetSize() {
  const std::int64_t size = platform::FileSize(handle_);
  return size < 0 ? 0 : size;
}

bool RvWinFileStream::SetSize(std::int64_t size) {
  // A negative size is refused before anything moves: the file is never cut
  // at some other position.
  if (!IsOpen() || size < 0) return false;
  // The position moves to the new size first; if it cannot get there, the length is not touched.
  if (platform::FileSeek(handle_, size, 0) != size) return false;
  return platform::FileTruncate(handle_, size);
}

std::int64_t RvWinFileStream::GetPosition() { return Seek(0, RvSeekCurrent); }

bool RvWinFileStream::Reset() { return Seek(0, RvSeekBegin) == 0; }

RvFileStream::RvFileStream(const char* path, RvFileMode mode) {
  if (path) OpenPath(platform::PathFromCp932(path), mode);
}

RvFileStream::RvFileStream(const RvString& path, RvFileMode mode) : RvFileStream(path.c_str(), mode) {}

RvFileStreamW::RvFileStreamW(const char16_t* path, RvFileMode mode) {
  if (path) OpenPath(platform::PathFromUtf16(path), mode);
}

RvFileStreamW::RvFileStreamW(const RvWideStr& path, RvFileMode mode) : RvFileStreamW(path.c_wstr(), mode) {}

// ---- memory and resource streams ------------------------------------------------

namespace {

constexpr int kMemoryStep = 8192;

// Seek of the memory and resource streams: never beyond either end; an
// offset outside 32 bits is refused with -1.
std::int64_t ClampedSeek(std::int64_t offset, RvSeekWhence whence, int size, int* position) {
  // With offsets held to 32 bits, the 64-bit sums below cannot overflow.
  if (offset < INT32_MIN || offset > INT32_MAX) return -1;
  std::int64_t p = *position;
  switch (whence) {
    case RvSeekBegin: p = offset; break;
    case RvSeekCurrent: p += offset; break;
    // With 100 bytes, an offset of 10 gives 110 and is clamped to 100; -130 gives -30 and becomes
    // 0.
    case RvSeekEnd: p = size + offset; break;
    default: break;
  }
  *position = static_cast<int>(std::clamp<std::int64_t>(p, 0, size));
  return *position;
}

int CopyOut(const unsigned char* data, int size, int* position, void* buffer, int count) {
  // SetMemorySize can shrink a memory stream below its position, so this test also keeps the
  // remaining length positive. At 90 of 100 bytes, a count of 20 copies 10.
  if (count <= 0 || !data || *position >= size) return 0;
  const int n = std::min(count, size - *position);
  std::memcpy(buffer, data + *position, static_cast<std::size_t>(n));
  *position += n;
  return n;
}

}  // namespace

RvMemoryStream::RvMemoryStream(int size) {
  // SetMemorySize does not clear bytes, and a size of 0 succeeds without a block, hence the null
  // test.
  if (SetMemorySize(size) && data_) std::memset(data_, 0, static_cast<std::size_t>(size));
}

RvMemoryStream::RvMemoryStream(const void* bytes, int size) {
  if (SetMemorySize(size) && data_) {
    if (bytes) {
      std::memcpy(data_, bytes, static_cast<std::size_t>(size));
    } else {
      std::memset(data_, 0, static_cast<std::size_t>(size));
    }
  }
}

RvMemoryStream::~RvMemoryStream() { std::free(data_); }

bool RvMemoryStream::SetMemorySize(int size) {
  if (size < 0) return false;
  // Rounds up to a multiple of 8192; the mask works because the step is a power of two. A size of
  // 1 gives 8192, 8193 gives 16384 and 0 stays 0. The 64-bit sum lets sizes near INT_MAX be
  // refused instead of overflowing.
  const std::int64_t capacity = (static_cast<std::int64_t>(size) + (kMemoryStep - 1)) & ~std::int64_t{kMemoryStep - 1};
  if (capacity > INT_MAX) return false;
  if (capacity != capacity_) {
    if (capacity == 0) {
      std::free(data_);
      data_ = nullptr;
    } else {
      void* grown = std::realloc(data_, static_cast<std::size_t>(capacity));
      if (!grown) {
        // A failed realloc keeps the old block allocated, so it is freed here and the fields are
        // set back to a closed stream.
        std::free(data_);
        data_ = nullptr;
        capacity_ = 0;
        size_ = 0;
        return false;
      }
      data_ = static_cast<unsigned char*>(grown);
    }
    capacity_ = static_cast<int>(capacity);
  }
  size_ = size;
  return true;
}

int RvMemoryStream::Read(void* buffer, int count) { return CopyOut(data_, size_, &position_, buffer, count); }

int RvMemoryStream::Write(const void* buffer, int count) {
  if (count <= 0) return 0;
  const std::int64_t end = static_cast<std::int64_t>(position_) + count;
  if (end > INT_MAX) return 0;
  // Growth comes before the copy, so a write stores all count bytes or returns 0.
  if (end > size_ && !SetSize(end)) return 0;
  if (!data_ || end > size_) return 0;
  std::memcpy(data_ + position_, buffer, static_cast<std::size_t>(count));
  position_ = static_cast<int>(end);
  return count;
}

std::int64_t RvMemoryStream::Seek(std::int64_t offset, RvSeekWhence whence) {
  return ClampedSeek(offset, whence, size_, &position_);
}

bool RvMemoryStream::SetSize(std::int64_t size) {
  if (size < 0 || size > INT_MAX) return false;
  const int n = static_cast<int>(size);
  if (n != size_) {
    const int old = size_;
    if (!SetMemorySize(n)) return false;
    // SetMemorySize leaves added bytes unset, so they are cleared from the old end onwards.
    if (n > old) std::memset(data_ + old, 0, static_cast<std::size_t>(n - old));
  }
  // Shrinking pulls the position back to the new end, which SetMemorySize alone does not do.
  position_ = std::min(position_, size_);
  return true;
}

RvResourceStream::RvResourceStream(const platform::ResourceModule* module, const char* name, const char* type) {
  Initialize(module, name, type);
}

RvResourceStream::RvResourceStream(const platform::ResourceModule* module, const RvString& name, const char* type) {
  Initialize(module, name.c_str(), type);
}

RvResourceStream::RvResourceStream(const platform::ResourceModule* module, int id, const char* type) {
  Take(platform::FindResource(module, nullptr, id, type));
}

bool RvResourceStream::Initialize(const platform::ResourceModule* module, const char* name, const char* type) {
  if (!name) return false;
  return Take(platform::FindResource(module, name, 0, type));
}

bool RvResourceStream::Take(const platform::Resource* resource) {
  // A refused resource leaves the fields as they were, so a newly built stream stays closed. The
  // size bound keeps the cast to int exact.
  if (!resource || resource->size > static_cast<std::size_t>(INT_MAX)) return false;
  resource_ = resource;
  // Points at the resource's bytes without copying them, so they must outlive this stream.
  data_ = resource->data;
  size_ = static_cast<int>(resource->size);
  return true;
}

int RvResourceStream::Read(void* buffer, int count) { return CopyOut(data_, size_, &position_, buffer, count); }

std::int64_t RvResourceStream::Seek(std::int64_t offset, RvSeekWhence whence) {
  return ClampedSeek(offset, whence, size_, &position_);
}

// ---- adapters ---------------------------------------------------------------------

int T2RvStream::Read(void* buffer, int count) { return count <= 0 ? 0 : stream_->Read(buffer, count); }

int T2RvStream::Write(const void* buffer, int count) { return count <= 0 ? 0 : stream_->Write(buffer, count); }

std::int64_t T2RvStream::Seek(std::int64_t offset, RvSeekWhence whence) {
  // The class library's 32-bit seek, with the low 32 bits of the offset.
  const int low = static_cast<int>(static_cast<std::uint32_t>(offset));
  return stream_->Seek(low, static_cast<unsigned short>(whence));
}

bool T2RvStream::SetSize(std::int64_t size) {
  // An exception from the class library becomes false, since RvStream reports a failed SetSize by
  // its result.
  try {
    stream_->SetSize(size);
    return true;
  } catch (...) {
    return false;
  }
}

bool T2RvStream::Reset() { return stream_->Seek(0, soFromBeginning) == 0; }

Rv2TStream::Rv2TStream(RvStream* stream)
    : stream_(stream), position_(stream->GetPosition()), size_(stream->GetSize()) {}

// Runs before each transfer because another user of the shared stream may have moved it. It fails
// when the stream cannot stand at position_: for 150 in a 100-byte memory stream, Seek stops at
// 100 and the transfer returns 0.
bool Rv2TStream::Reposition() {
  if (stream_->GetPosition() == position_) return true;
  return stream_->Seek(position_, RvSeekBegin) == position_;
}

int Rv2TStream::Read(void* buffer, int count) {
  if (count <= 0 || !Reposition()) return 0;
  const int n = stream_->Read(buffer, count);
  position_ = stream_->GetPosition();
  return n;
}

int Rv2TStream::Write(const void* buffer, int count) {
  if (count <= 0 || !Reposition()) return 0;
  const int n = stream_->Write(buffer, count);
  position_ = stream_->GetPosition();
  // Refreshes the size that Seek uses for soEnd; a write may have extended the stream.
  size_ = stream_->GetSize();
  return n;
}

std::int64_t Rv2TStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  std::int64_t base = 0;
  switch (origin) {
    case soBeginning: base = 0; break;
    case soCurrent: base = position_; break;
    case soEnd: base = size_; break;
    default: return position_;
  }
  std::int64_t p = 0;
  // The result may be negative or past the end; the next Read or Write finds that out in
  // Reposition. A sum that overflows 64 bits leaves the position unchanged.
  if (!__builtin_add_overflow(base, offset, &p)) position_ = p;  // no clamping, no call
  return position_;
}
