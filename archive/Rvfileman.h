// The one door through which the game reads its data files by name: bound
// to one pack archive or to one folder, it answers the same calls in both
// cases. Every stream it hands out is listed, with the code that asked for
// it, until it is given back, so that forgotten streams can be reported.
//
// In folder mode names come from game data: they are joined to the folder
// only when they stay inside it (no ".." component, no leading separator,
// no drive), and are looked up without regard to case, as the data were
// made on Windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/Rvpack.h"
#include "foundation/Rvcallback.h"
#include "foundation/Rvstream.h"
#include "foundation/Rvstring.h"
#include "platform/Fileinfo.h"

struct RvFilePointer {
  RvStream* stream = nullptr;
  std::uint32_t CallAddress = 0;  // the call that obtained the stream; 0 without OnError
  RvString name;                  // only with KeepFileName
};

class RvFileMan {
 public:
  RvFileMan() = default;
  ~RvFileMan();
  RvFileMan(const RvFileMan&) = delete;
  RvFileMan& operator=(const RvFileMan&) = delete;

  // (sender, message); nothing is reported while it is empty.
  RvBaseCallback2<void, void*, RvString> OnError;
  bool KeepFileName = false;

  // Binding. InitPack never falls back to a folder: that is the caller's
  // choice.
  bool InitPack(const RvString& path);
  bool InitPack(RvPack* pack);        // not owned
  bool InitPack(RvStream* stream);    // the stream stays the caller's
  bool InitDir(const RvString& dir);  // always true; the folder is not checked
  void Finish();
  bool SetPack(RvPack* pack) { return InitPack(pack); }
  RvPack* GetPack() const { return pack_; }
  void SetDir(const RvString& dir) { InitDir(dir); }
  RvString GetDir() const;
  bool ChkIsPack() const { return pack_ != nullptr; }

  // Files. Give Open and Create streams back with Close, Load streams with
  // Release.
  RvStream* Open(const RvString& name);
  RvStream* Create(const RvString& name);  // folder mode only
  void Close(RvStream*& stream);
  RvMemoryStream* Load(const RvString& name);
  void Release(RvMemoryStream* stream);
  bool FileIsExist(const RvString& name);
  void FindSet(const RvString& pattern);
  bool FindFile(RvString& name);
  bool GetFileTime(const RvString& name, FILETIME* out);

  bool AddPointerList(const RvFilePointer& record);
  bool DelPointerList(const RvFilePointer& record);
  int GetPointerCount() const { return static_cast<int>(list_.size()); }

 private:
  std::uint32_t CallerAddress(void* returnAddress) const;
  RvStream* OpenAt(const RvString& name, std::uint32_t callAddress);
  void Listed(RvStream* stream, std::uint32_t callAddress, const RvString& name);
  // A stream that opened is listed and handed back; one that did not (or
  // none) is deleted and reported as an open failure, and the result is null.
  RvStream* Opened(RvStream* stream, std::uint32_t callAddress, const RvString& name);
  void ReportFailure(const char* format, std::uint32_t callAddress, const RvString& name);
  // The native path of a name in folder mode; nullopt when it would leave
  // the folder.
  std::optional<std::string> Resolve(const RvString& name) const;

  bool bound_ = false;
  bool ownsPack_ = false;
  RvPack* pack_ = nullptr;
  RvString folder_;           // ends in '\' when not empty
  std::string nativeFolder_;  // the same as a native path ("" for the current folder)
  std::vector<RvFilePointer> list_;
  // Search: in pack mode the next table index; in folder mode the matching
  // names of the folder, read at the first FindFile.
  std::optional<std::vector<std::string>> found_;
  std::size_t foundNext_ = 0;
  int findIndex_ = -1;
  RvString findPattern_;
};
