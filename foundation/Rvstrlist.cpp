#include "foundation/Rvstrlist.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/Rvstream.h"

// The text never holds a NUL (SetText stops at one and added lines are cut
// at one), so GetText is the whole list and every offset is a line start or
// lies inside a line.

void RvStringList::Reserve(int textBytes, int lines) {
  if (textBytes > 0) text_.reserve(static_cast<std::size_t>(textBytes));
  if (lines > 0) starts_.reserve(static_cast<std::size_t>(lines));
}

void RvStringList::SetText(const char* text) {
  text_.clear();
  if (text != nullptr) {
    const char* p = text;
    while (*p != '\0') {
      const char* run = p;
      while (*p != '\0' && *p != '\r' && *p != '\n') ++p;
      text_.append(run, static_cast<std::size_t>(p - run));
      text_.push_back('\n');
      if (*p == '\r') {
        ++p;
        if (*p == '\n') ++p;
      } else if (*p == '\n') {
        ++p;
      }
    }
  }
  ParseText();
}

void RvStringList::ParseText() {
  starts_.clear();
  ParseFrom(0);
}

void RvStringList::ParseFrom(std::size_t offset) {
  const std::size_t size = text_.size();
  while (offset < size) {
    starts_.push_back(static_cast<int>(offset));
    const std::size_t end = text_.find('\n', offset);
    if (end == std::string::npos) break;
    offset = end + 1;
  }
}

bool RvStringList::GetStringPos(int index, int& start, int& length) const {
  if (index < 0 || index >= GetCount()) return false;
  start = starts_[static_cast<std::size_t>(index)];
  const std::size_t end = text_.find('\n', static_cast<std::size_t>(start));
  length = static_cast<int>((end == std::string::npos ? text_.size() : end) -
                            static_cast<std::size_t>(start));
  return true;
}

void RvStringList::Clear() {
  text_.clear();
  starts_.clear();
}

void RvStringList::AppendLine(std::string& to, const RvString& line) {
  const std::string& bytes = line.GetConstStr();
  const std::size_t n = std::min(bytes.size(), std::strlen(bytes.c_str()));
  to.append(bytes, 0, n);
  if (n == 0 || bytes[n - 1] != '\n') to.push_back('\n');
}

int RvStringList::Add(const RvString& line) {
  // The text ends with a line end, so only the new part needs parsing; the
  // result is the same as parsing the whole text again.
  const std::size_t oldSize = text_.size();
  AppendLine(text_, line);
  ParseFrom(oldSize);
  return GetCount();
}

int RvStringList::AddStrings(const RvStringList* other) {
  if (other == nullptr) return 0;
  const int count = other->GetCount();  // taken first: other may be this list
  int result = 0;
  for (int i = 0; i < count; ++i) result = Add(other->GetString(i));
  return result;
}

void RvStringList::Insert(int index, const RvString& line) {
  const int count = GetCount();
  index = std::clamp(index, 0, count);
  const std::size_t at =
      index == count ? text_.size() : static_cast<std::size_t>(starts_[static_cast<std::size_t>(index)]);
  std::string piece;
  AppendLine(piece, line);
  text_.insert(at, piece);
  ParseText();
}

void RvStringList::Delete(int index) {
  int start = 0;
  int length = 0;
  if (!GetStringPos(index, start, length)) return;
  std::size_t n = static_cast<std::size_t>(length);
  if (static_cast<std::size_t>(start) + n < text_.size()) ++n;  // the "\n"
  text_.erase(static_cast<std::size_t>(start), n);
  ParseText();
}

RvString RvStringList::GetString(int index) const {
  int start = 0;
  int length = 0;
  if (!GetStringPos(index, start, length)) return RvString();
  return RvString(text_.data() + start, static_cast<unsigned int>(length));
}

void RvStringList::LoadFromFile(const RvString& path) {
  RvFileStream stream(path, RvFileRead);
  if (stream.IsOpen()) LoadFromStream(&stream);
}

void RvStringList::LoadFromStream(RvStream* stream) {
  Clear();
  if (stream == nullptr) return;
  // Sizes come from the stream; what cannot be an int count is refused
  // rather than cut.
  const std::int64_t n = stream->GetSize() - stream->GetPosition();
  if (n <= 0 || n >= INT_MAX) return;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<std::size_t>(n) + 1]);
  if (!buffer) return;
  if (stream->Read(buffer.get(), static_cast<int>(n)) != static_cast<int>(n)) return;
  buffer[static_cast<std::size_t>(n)] = '\0';
  SetText(buffer.get());
}

void RvStringList::SaveToFile(const RvString& path) {
  RvFileStream stream(path, RvFileCreate);
  if (stream.IsOpen()) SaveToStream(&stream);
}

void RvStringList::SaveToStream(RvStream* stream) {
  if (stream == nullptr) return;
  // Lines go out in blocks rather than one write each; the bytes are the
  // same.
  constexpr std::size_t kBlock = 64 * 1024;
  std::string out;
  auto flush = [&] {
    if (!out.empty()) stream->Write(out.data(), static_cast<int>(out.size()));
    out.clear();
  };
  const int count = GetCount();
  for (int i = 0; i < count; ++i) {
    int start = 0;
    int length = 0;
    GetStringPos(i, start, length);
    out.append(text_, static_cast<std::size_t>(start), static_cast<std::size_t>(length));
    out += "\r\n";
    if (out.size() >= kBlock) flush();
  }
  flush();
}
