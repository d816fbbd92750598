// Byte streams: the abstract RvStream and its file, memory and resource
// forms, with adapters to and from the class library's TStream.
//
// Read and Write return the bytes moved (fewer only at the end of the data or
// on failure) and never raise; a count of 0 or less moves nothing. Seek
// returns the new position; a refused move leaves the position and returns
// -1 (memory, resource streams) or 0 (file streams). Memory and resource
// streams never stand beyond their end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/Rvstring.h"
#include "platform/Classlib.h"
#include "platform/Resource.h"

enum RvSeekWhence : int { RvSeekBegin = 0, RvSeekCurrent = 1, RvSeekEnd = 2 };

enum RvFileMode : int {
  RvFileCreate = 0,     // create or empty, read and write, no sharing
  RvFileRead = 1,       // existing file, read, shared with other readers
  RvFileReadWrite = 2,  // existing file, read and write, no sharing
};

class RvStream {
 public:
  RvStream() = default;
  RvStream(const RvStream&) = delete;
  RvStream& operator=(const RvStream&) = delete;
  virtual ~RvStream() = default;

  virtual bool IsOpen() = 0;
  virtual bool IsSeekable() = 0;
  virtual int Read(void* buffer, int count) = 0;
  virtual int Write(const void* buffer, int count) = 0;
  virtual std::int64_t Seek(std::int64_t offset, RvSeekWhence whence) = 0;
  virtual std::int64_t GetSize() = 0;
  virtual bool SetSize(std::int64_t size) = 0;
  virtual std::int64_t GetPosition() = 0;
  virtual bool Reset() = 0;

  // Read of exactly count bytes, else std::runtime_error("Read Error"); the
  // bytes read stay in the buffer. A negative count raises too.
  int ReadBuffer(void* buffer, int count);
  // The same over Write, with "Write Error".
  int WriteBuffer(const void* buffer, int count);
  // Seek from the beginning; false when the stream refused the move.
  bool SetPosition(std::int64_t position);
};

// A stream over an open file; closed when the open failed.
class RvWinFileStream : public RvStream {
 public:
  RvWinFileStream() = default;  // closed
  ~RvWinFileStream() override;

  bool IsOpen() override { return handle_ >= 0; }
  bool IsSeekable() override { return true; }
  int Read(void* buffer, int count) override;
  int Write(const void* buffer, int count) override;
  std::int64_t Seek(std::int64_t offset, RvSeekWhence whence) override;
  std::int64_t GetSize() override;
  bool SetSize(std::int64_t size) override;
  std::int64_t GetPosition() override;
  bool Reset() override;

 protected:
  // Opens a UTF-8 path (nullopt: a name that could not be converted).
  void OpenPath(const std::optional<std::string>& utf8_path, RvFileMode mode);

 private:
  int handle_ = -1;
};

// Opens by a code page 932 path ('\' or '/' separated).
class RvFileStream : public RvWinFileStream {
 public:
  RvFileStream(const char* path, RvFileMode mode);
  RvFileStream(const RvString& path, RvFileMode mode);
};

// Opens by a UTF-16 path.
class RvFileStreamW : public RvWinFileStream {
 public:
  RvFileStreamW(const char16_t* path, RvFileMode mode);
  RvFileStreamW(const RvWideStr& path, RvFileMode mode);
};

// A growable block in memory, in steps of 8192 bytes; closed while it holds
// no block. Sizes above what an int holds are refused.
class RvMemoryStream : public RvStream {
 public:
  RvMemoryStream() = default;
  explicit RvMemoryStream(int size);                // size zero bytes
  RvMemoryStream(const void* bytes, int size);      // a copy of the bytes
  ~RvMemoryStream() override;

  bool IsOpen() override { return data_ != nullptr; }
  bool IsSeekable() override { return data_ != nullptr; }
  int Read(void* buffer, int count) override;
  int Write(const void* buffer, int count) override;
  std::int64_t Seek(std::int64_t offset, RvSeekWhence whence) override;
  std::int64_t GetSize() override { return size_; }
  bool SetSize(std::int64_t size) override;
  std::int64_t GetPosition() override { return position_; }
  bool Reset() override {
    position_ = 0;
    return true;
  }

  // Sets the size, growing or shrinking the block in steps of 8192 bytes;
  // added bytes are not cleared and the position is not touched. A failed
  // allocation leaves the stream empty.
  bool SetMemorySize(int size);

  // The block (null when closed), for filling a sized stream in place.
  void* GetMemory() const { return data_; }
  int GetCapacity() const { return capacity_; }

 private:
  unsigned char* data_ = nullptr;
  int capacity_ = 0;
  int size_ = 0;
  int position_ = 0;
};

// Read-only bytes of a program resource; closed when it was not found.
class RvResourceStream : public RvStream {
 public:
  RvResourceStream(const platform::ResourceModule* module, const char* name, const char* type);
  RvResourceStream(const platform::ResourceModule* module, const RvString& name, const char* type);
  RvResourceStream(const platform::ResourceModule* module, int id, const char* type);

  bool Initialize(const platform::ResourceModule* module, const char* name, const char* type);

  bool IsOpen() override { return data_ != nullptr; }
  bool IsSeekable() override { return data_ != nullptr; }
  int Read(void* buffer, int count) override;
  int Write(const void*, int) override { return 0; }
  std::int64_t Seek(std::int64_t offset, RvSeekWhence whence) override;
  std::int64_t GetSize() override { return size_; }
  bool SetSize(std::int64_t) override { return false; }
  std::int64_t GetPosition() override { return position_; }
  bool Reset() override {
    position_ = 0;
    return true;
  }

 private:
  bool Take(const platform::Resource* resource);

  const unsigned char* data_ = nullptr;
  const platform::Resource* resource_ = nullptr;
  int size_ = 0;
  int position_ = 0;
};

// An RvStream over a class-library stream, which the caller keeps and frees.
class T2RvStream : public RvStream {
 public:
  explicit T2RvStream(TStream* stream) : stream_(stream) {}

  bool IsOpen() override { return true; }
  bool IsSeekable() override { return true; }
  int Read(void* buffer, int count) override;
  int Write(const void* buffer, int count) override;
  std::int64_t Seek(std::int64_t offset, RvSeekWhence whence) override;
  std::int64_t GetSize() override { return stream_->Size(); }
  bool SetSize(std::int64_t size) override;
  std::int64_t GetPosition() override { return stream_->Position(); }
  bool Reset() override;

 private:
  TStream* stream_;
};

// A class-library stream over an RvStream, which the caller keeps. Each read
// or write first puts the shared stream back at this adapter's own position,
// so several adapters may share one stream.
class Rv2TStream : public TStream {
 public:
  explicit Rv2TStream(RvStream* stream);

  RvStream* GetRvStream() const { return stream_; }

  int Read(void* buffer, int count) override;
  int Write(const void* buffer, int count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  using TStream::Seek;

 private:
  bool Reposition();

  RvStream* stream_;
  std::int64_t position_;
  std::int64_t size_;
};
