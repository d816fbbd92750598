/*
 * Maps each request by name onto the bound source: a non-null pack_ is asked directly, otherwise
 * the name is resolved under nativeFolder_ and opened as a native file. Open and Create end in
 * Opened, which either records the stream in list_ or reports the failure; Load uses it for its
 * temporary file and then records the memory stream itself. Close and Release take the record out
 * again, and the destructor reports what is left. One of the InitPack or InitDir calls has to
 * succeed before files can be reached, and FindSet has to precede a run of FindFile calls.
 */
#include "archive/Rvfileman.h"

#include <cstdint>
#include <exception>
#include <string_view>

#include "foundation/Rvsys.h"
#include "foundation/Rvtext.h"
#include "platform/Codepage.h"
#include "platform/Pathmap.h"

namespace {

// The view borrows the string's buffer, so it holds only while s lives unchanged; a temporary
// argument lasts to the end of the calling expression.
std::string_view View(const RvString& s) {
  return std::string_view(s.c_str(), static_cast<std::size_t>(s.Length()));
}

// Where the folder part of a pattern ends: after its last separator that
// starts a character; 0 without one.
std::size_t FolderPartEnd(std::string_view pattern) {
  // For "data\*.dat" the separator is at index 4, so the result is 5 and the rest is "*.dat". A
  // lead byte skips its trail byte too, so a trail byte of 0x5C is not taken for a separator.
  std::size_t end = 0;
  for (std::size_t i = 0; i < pattern.size();) {
    const auto b = static_cast<unsigned char>(pattern[i]);
    if (b == '\\' || b == '/') end = i + 1;
    i += platform::IsCp932LeadByte(b) ? 2 : 1;
  }
  return end;
}

}  // namespace

RvFileMan::~RvFileMan() {
  if (OnError.IsValid()) {
    // Each record leaves the list before its report, so the loop ends even when the callback
    // throws. Only the stream's address is used, cut to its low 32 bits for the %08x field.
    while (!list_.empty()) {
      const RvFilePointer record = list_.back();
      list_.pop_back();
      const auto address = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(record.stream));
      RvString text;
      if (record.name.IsEmpty()) {
        text.sprintf("NotClose %08x:Call(%08x)", address, record.CallAddress);
      } else {
        text.sprintf("NotClose[%s] %08x:Call(%08x)", record.name.c_str(), address,
                     record.CallAddress);
      }
      try {
        OnError(this, text);
      } catch (const std::exception&) {
        // A report that fails is not worth more than the others.
      }
    }
  }
  if (ownsPack_) delete pack_;
}

// ---- binding ----------------------------------------------------------------

bool RvFileMan::InitPack(const RvString& path) {
  // The old binding goes first, so a failed call leaves the manager unbound rather than on its
  // former source.
  if (bound_) Finish();
  if (!RvFileIsExistA(path.c_str())) return false;
  auto* pack = new RvPack();
  if (!pack->OpenPack(path.c_str()) || !pack->IsOpen()) {
    delete pack;
    return false;
  }
  pack_ = pack;
  ownsPack_ = true;
  bound_ = true;
  return true;
}

bool RvFileMan::InitPack(RvPack* pack) {
  if (bound_) Finish();
  if (pack == nullptr) return false;
  pack_ = pack;
  // With ownsPack_ false, neither Finish nor the destructor deletes the caller's pack.
  ownsPack_ = false;
  bound_ = true;
  return true;
}

bool RvFileMan::InitPack(RvStream* stream) {
  if (bound_) Finish();
  auto* pack = new RvPack();
  if (!pack->LoadPackStream(stream)) {
    delete pack;
    return false;
  }
  pack_ = pack;
  ownsPack_ = true;
  bound_ = true;
  return true;
}

bool RvFileMan::InitDir(const RvString& dir) {
  if (bound_) Finish();
  folder_ = dir;
  // AnsiLastChar, so that a double-byte character ending in 0x5C is no
  // separator.
  if (!dir.IsEmpty() && std::string_view(dir.AnsiLastChar()) != "\\") folder_ += "\\";
  // Needs folder_ to be set already, because GetDir reads it and strips the closing backslash:
  // "data" is stored as "data\" and converted as "data".
  nativeFolder_ = platform::Cp932PathToNative(View(GetDir()));
  bound_ = true;
  return true;
}

void RvFileMan::Finish() {
  // list_ is left alone, so streams handed out earlier keep their records and still have to be
  // given back.
  if (ownsPack_) delete pack_;
  pack_ = nullptr;
  ownsPack_ = false;
  folder_.Clear();
  nativeFolder_.clear();
  bound_ = false;
}

RvString RvFileMan::GetDir() const {
  if (folder_.IsEmpty()) return RvString();
  return folder_.SubString(1, folder_.Length() - 1);
}

// ---- files ------------------------------------------------------------------

std::uint32_t RvFileMan::CallerAddress(void* returnAddress) const {
  if (!OnError.IsValid()) return 0;
  // The return address less the length of a direct call: the call itself.
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(returnAddress)) - 5u;
}

std::optional<std::string> RvFileMan::Resolve(const RvString& name) const {
  return platform::ResolveDataName(nativeFolder_, View(name));
}

void RvFileMan::Listed(RvStream* stream, std::uint32_t callAddress, const RvString& name) {
  RvFilePointer record;
  record.stream = stream;
  // The name is copied only on request; otherwise the record's name stays empty and the destructor
  // picks its shorter message.
  record.CallAddress = callAddress;
  if (KeepFileName) record.name = name;
  AddPointerList(record);
}

void RvFileMan::ReportFailure(const char* format, std::uint32_t callAddress, const RvString& name) {
  if (!OnError.IsValid()) return;
  RvString text;
  // The format must take exactly one unsigned value. The name is appended afterwards, so a percent
  // sign in it stays plain text, as in "FileOpenErr Call(00401000) [a%d.dat]".
  text.sprintf(format, callAddress);
  text += " [";
  text += name;
  text += "]";
  try {
    OnError(this, text);
  } catch (const std::exception&) {
  }
}

RvStream* RvFileMan::Opened(RvStream* stream, std::uint32_t callAddress, const RvString& name) {
  if (stream != nullptr && !stream->IsOpen()) {
    delete stream;
    stream = nullptr;
  }
  if (stream != nullptr) {
    Listed(stream, callAddress, name);
  } else {
    ReportFailure("FileOpenErr Call(%08x)", callAddress, name);
  }
  return stream;
}

RvStream* RvFileMan::OpenAt(const RvString& name, std::uint32_t callAddress) {
  // An unbound manager returns null without a report. A refused name or a missing file instead
  // reaches Opened as a null stream and is reported.
  if (!bound_) return nullptr;
  RvStream* stream = nullptr;
  if (pack_ != nullptr) {
    stream = pack_->RvMakeStream(name.c_str());
  } else if (const std::optional<std::string> path = Resolve(name);
             path && platform::PathIsFile(*path)) {
    stream = new RvNativeFileStream(*path, RvFileRead);
  }
  return Opened(stream, callAddress, name);
}

// The return address is taken here because inside OpenAt it would point into this method. Inlining
// would make it the address of the caller's own caller, hence noinline.
__attribute__((noinline)) RvStream* RvFileMan::Open(const RvString& name) {
  return OpenAt(name, CallerAddress(__builtin_return_address(0)));
}

__attribute__((noinline)) RvStream* RvFileMan::Create(const RvString& name) {
  if (!bound_ || pack_ != nullptr) return nullptr;
  const std::uint32_t callAddress = CallerAddress(__builtin_return_address(0));
  RvStream* stream = nullptr;
  if (const std::optional<std::string> path = Resolve(name)) stream = new RvNativeFileStream(*path, RvFileCreate);
  return Opened(stream, callAddress, name);
}

void RvFileMan::Close(RvStream*& stream) {
  if (stream == nullptr) return;
  RvFilePointer record;
  record.stream = stream;
  // The record is matched by address, so it goes before the delete; a later stream allocated at
  // the same address then cannot meet a stale entry.
  DelPointerList(record);
  delete stream;
  stream = nullptr;
}

__attribute__((noinline)) RvMemoryStream* RvFileMan::Load(const RvString& name) {
  if (!bound_) return nullptr;
  const std::uint32_t callAddress = CallerAddress(__builtin_return_address(0));
  RvMemoryStream* result = nullptr;
  if (pack_ != nullptr) {
    result = pack_->RvMakeStream(name.c_str());
  } else if (const std::optional<std::string> path = Resolve(name);
             path && platform::PathIsFile(*path)) {
    // Opened like Open does, so that it is listed while it is open and a
    // failure is reported as an open failure too.
    if (RvStream* file = Opened(new RvNativeFileStream(*path, RvFileRead), callAddress, name)) {
      const std::int64_t size = file->GetSize();
      auto* memory = new RvMemoryStream();
      // Sizes are limited to INT32_MAX because the memory size and the read length are passed as
      // int. An empty file skips the read.
      bool ok = size >= 0 && size <= INT32_MAX && memory->SetMemorySize(static_cast<int>(size));
      if (ok && size > 0) {
        try {
          file->ReadBuffer(memory->GetMemory(), static_cast<int>(size));
        } catch (const std::exception&) {
          ok = false;
        }
      }
      if (ok) {
        result = memory;
      } else {
        delete memory;
      }
      // Runs after success and failure alike, so the temporary file's record never outlasts this
      // block.
      Close(file);
    }
  }
  if (result != nullptr) {
    result->Seek(0, RvSeekBegin);
    Listed(result, callAddress, name);
  } else {
    // A file that exists but fails to open yields two messages, FileOpenErr from Opened and then
    // this one; a missing file yields only this one.
    ReportFailure("FileLoadErr Call(%08x)", callAddress, name);
  }
  return result;
}

// The pointer comes by value, so unlike after Close the caller's variable still holds the old
// address.
void RvFileMan::Release(RvMemoryStream* stream) {
  if (stream == nullptr) return;
  RvFilePointer record;
  record.stream = stream;
  DelPointerList(record);
  delete stream;
}

bool RvFileMan::FileIsExist(const RvString& name) {
  if (!bound_) return false;
  if (pack_ != nullptr) return pack_->CheckFileName(name.c_str()) >= 0;
  const std::optional<std::string> path = Resolve(name);
  return path && platform::PathIsFile(*path);
}

bool RvFileMan::GetFileTime(const RvString& name, FILETIME* out) {
  if (!bound_) return false;
  if (pack_ != nullptr) return pack_->GetFileTime(pack_->CheckFileName(name.c_str()), out);
  const std::optional<std::string> path = Resolve(name);
  return path && platform::LastWriteTime(*path, out);
}

// ---- enumeration ------------------------------------------------------------

void RvFileMan::FindSet(const RvString& pattern) {
  findPattern_ = pattern;
  findIndex_ = 0;
  // Dropping the old results makes the next FindFile read the folder again.
  found_.reset();
  foundNext_ = 0;
}

bool RvFileMan::FindFile(RvString& name) {
  bool hit = false;
  if (bound_ && !findPattern_.IsEmpty()) {
    if (pack_ != nullptr) {
      const int count = pack_->GetFileNum();
      while (findIndex_ >= 0 && findIndex_ < count && !hit) {
        char full[RvPack::kMaxName + 1];
        // The index advances before the name is tested, so the next call resumes after a hit. The
        // pattern is compared with the whole stored name here, not split as in folder mode.
        if (pack_->GetFileName(findIndex_++, full) && full[0] != 0 &&
            RvWildCardCmp(findPattern_.c_str(), full)) {
          name = full;
          hit = true;
        }
      }
      if (!hit) findIndex_ = -1;
    } else {
      if (!found_) {
        // The folder part of the pattern names a sub-folder (a name from
        // code, resolved like a data name); the rest is matched.
        const std::string_view pattern = View(findPattern_);
        const std::size_t split = FolderPartEnd(pattern);
        const std::string sub(pattern.substr(0, split));
        const std::string match(pattern.substr(split));
        // The list is made before the folder is read, so a failed listing counts as an empty
        // result and the access below stays valid.
        found_.emplace();
        if (auto entries = platform::ListDataFolder(nativeFolder_, sub)) {
          for (const platform::FolderEntry& e : *entries) {
            if (!e.is_folder && RvWildCardCmp(match.c_str(), e.name.c_str()))
              found_->push_back(e.name);
          }
        }
        foundNext_ = 0;
      }
      if (foundNext_ < found_->size()) {
        // The name is handed back as the listing gave it: for "bgm\*.ogg" the "bgm\" part is not
        // put in front.
        name = (*found_)[foundNext_++].c_str();
        hit = true;
      }
    }
  }
  if (!hit) {
    // A miss ends the search; with the pattern empty, further calls return false until FindSet.
    findPattern_.Clear();
    found_.reset();
  }
  return hit;
}

// ---- list -------------------------------------------------------------------

bool RvFileMan::AddPointerList(const RvFilePointer& record) {
  try {
    list_.push_back(record);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool RvFileMan::DelPointerList(const RvFilePointer& record) {
  try {
    for (auto it = list_.begin(); it != list_.end(); ++it) {
      // Only the stream pointer is compared, which is why Close and Release can pass a record with
      // nothing else filled in. The erase invalidates the iterator, so the loop must end there.
      if (it->stream == record.stream) {
        list_.erase(it);
        return true;
      }
    }
  } catch (const std::exception&) {
  }
  return false;
}
