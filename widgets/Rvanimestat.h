// Anime files and the frame sequencer that plays them.
//
// An anime file (".anm", little-endian) holds up to 16 groups of frames:
//
//   offset 0   u16 version, 0x0100
//   offset 2   u16 pattern count (image blocks the frames name)
//   offset 4   u16 frame count F
//   offset 6   u16 count[16]: frames of each group
//   offset 38  F records {u8 kind, u8 pattern, u16 duration in ticks}
//
// and is exactly 38 + 4 F bytes. Group g's frames follow those of groups
// 0 .. g - 1. A frame's kind says what happens when its time runs out:
// 0 stop, 1 next frame (stop after the last), 2 as 1 with a random length
// below the duration, 3 back to frame 0, 4 frame 0 of the next group (stop
// after group 15); 5 and above nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Rvstd.h"

class RvStream;

// The file's head, in host order.
struct RvAnimeInfoHead {
  std::uint16_t version;
  std::uint16_t patCount;
  std::uint16_t frameCount;
  std::uint16_t groupCount[16];
};
static_assert(sizeof(RvAnimeInfoHead) == 38);

struct RvAnimeFrame {
  std::uint8_t kind;
  std::uint8_t pattern;
  std::uint16_t duration;
};
static_assert(sizeof(RvAnimeFrame) == 4);

constexpr std::uint16_t kAnimeVersion = 0x0100;
constexpr int kAnimeHeadBytes = 38;
// The largest valid file: 65535 frame records.
constexpr int kAnimeMaxBytes = kAnimeHeadBytes + 4 * 65535;

// One anime file, loaded or set from outside. Shared by any number of
// sequencers, which it must outlive.
class RvAnimeData {
 public:
  RvAnimeData() = default;
  ~RvAnimeData() { Release(); }
  RvAnimeData(const RvAnimeData&) = delete;
  RvAnimeData& operator=(const RvAnimeData&) = delete;

  // Reads a whole file from the start of the stream. False (and empty) for
  // no stream, a size that no anime file has, a wrong version or a size that
  // does not match the frame count.
  bool Load(RvStream* s);
  // Release, then SetData. The data stays the caller's.
  bool Set(const RvAnimeInfoHead* head, const RvAnimeFrame* frames);
  // Takes the counts from the head and keeps both pointers; false (nothing
  // changed) unless the head's version is 0x0100.
  bool SetData(const RvAnimeInfoHead* head, const RvAnimeFrame* frames);
  // Frees what Load made; the object is empty.
  void Release();

  bool IsEnable() const { return head_ != nullptr; }
  // 1 when empty.
  int GetPatCount() const { return head_ ? patCount_ : 1; }
  int GetFrameCount() const { return head_ ? frameCount_ : 0; }
  // Frames of the group; 0 when empty or the group lies outside 0 .. 15.
  int GetAnimeCount(int group) const;
  // The record of that frame of that group; null when empty, outside the
  // group, or past the frame table (group counts may add up to more frames
  // than the file has).
  const RvAnimeFrame* GetAnimeFrame(int group, int frame) const;
  const RvAnimeInfoHead* GetHead() const { return head_; }
  const RvAnimeFrame* GetFrames() const { return frames_; }

 private:
  struct Owned {
    RvAnimeInfoHead head;
    std::unique_ptr<RvAnimeFrame[]> frames;
  };

  std::unique_ptr<Owned> owned_;
  int patCount_ = 0;
  int frameCount_ = 0;
  int ends_[16] = {};
  const RvAnimeInfoHead* head_ = nullptr;
  const RvAnimeFrame* frames_ = nullptr;
};

// Plays one group of frames tick by tick; subclasses say where the frames
// come from.
class RvCustomAnimeStat {
 public:
  RvCustomAnimeStat() = default;
  RvCustomAnimeStat(const RvCustomAnimeStat&) = delete;
  RvCustomAnimeStat& operator=(const RvCustomAnimeStat&) = delete;

  virtual const RvAnimeFrame* GetAnimeFrame(int group, int frame) const = 0;
  // Uniform in 0 .. n - 1 (-1 for n <= 0).
  virtual int MakeRandom(int n) = 0;
  virtual ~RvCustomAnimeStat() = default;
  virtual void Clear() {}
  // Group 0 from its start, not paused, once flag off, modified.
  virtual bool InitStat();
  virtual int GetGroupMax() const = 0;
  virtual bool IsEnable() const = 0;
  virtual int GetAnimeCount(int group) const = 0;

  int GetGroup() const { return group_; }
  int GetFrame() const { return frame_; }
  int GetPattern() const { return pattern_; }
  int GetKind() const { return kind_; }
  int GetWait() const { return wait_; }
  int GetTime() const { return time_; }
  bool GetPause() const { return pause_ != 0; }
  // A paused sequencer ignores CallFrame.
  void SetPause(bool pause) { pause_ = pause ? 1 : 0; }
  // Set whenever the shown pattern may have changed; reading keeps it.
  bool CheckModified() const { return modified_ != 0; }
  // Set by the owner; cleared when the animation stops for good or loops.
  void SetOnceFlag() { onceFlag_ = 1; }
  bool CheckOnceFlag() const { return onceFlag_ != 0; }

  // Starts group g at its frame 0 with no ticks collected; false (nothing
  // changed) for a group outside 0 .. GetGroupMax() - 1.
  bool StartGroup(int group);
  // Moves to frame f of the current group, keeping the ticks collected;
  // true when the shown pattern changed.
  bool StartFrame(int frame);
  // Collects ticks and passes every frame whose time they fill; true when
  // the shown pattern changed on the way.
  bool CallFrame(int ticks);

 private:
  // StartGroup for a valid group; true when the shown pattern changed.
  bool EnterGroup(int group);
  void ShowNothing();

  std::uint8_t modified_ = 1;
  std::uint8_t pause_ = 0;
  std::uint8_t group_ = 0;
  // Wide enough for the longest group a file can hold (65535 frames).
  std::uint16_t frame_ = 0;
  std::uint8_t kind_ = 0;
  std::uint8_t pattern_ = 0;
  std::uint16_t wait_ = 0;
  std::int32_t time_ = 0;
  std::uint8_t onceFlag_ = 0;
};

// The sequencer over an RvAnimeData (not owned).
class RvAnimeStat : public RvCustomAnimeStat {
 public:
  // Draws and drops (tick count & 0xFFF) + 1 values of the shared generator,
  // so that sequencers made at different times wait differently.
  RvAnimeStat();

  const RvAnimeFrame* GetAnimeFrame(int group, int frame) const override;
  int MakeRandom(int n) override;
  int GetGroupMax() const override { return 16; }
  // A data pointer is set (the data itself may be empty).
  bool IsEnable() const override { return data_ != nullptr; }
  int GetAnimeCount(int group) const override;

  // Does not restart the sequencer: the owner calls StartGroup or InitStat.
  void SetAnimeData(RvAnimeData* data) { data_ = data; }
  RvAnimeData* GetAnimeData() const { return data_; }

 private:
  RvAnimeData* data_ = nullptr;
};

// The generator every RvAnimeStat draws from.
RvRandom& RvAnimeStatRandom();
