/*
 * Plays frame animations arranged in groups. RvAnimeData loads or borrows a table and turns the
 * count of each group into running ends, so that a group and frame number lead to one flat index.
 * RvCustomAnimeStat is the sequencer: CallFrame collects ticks, spends the wait of the current
 * frame and moves on as the frame's kind demands. RvAnimeStat gives it the table and random
 * numbers, drawn from one generator that its instances share.
 */
#include "widgets/Rvanimestat.h"

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "foundation/Rvstream.h"
#include "platform/Tickcount.h"

RvRandom& RvAnimeStatRandom() {
  static RvRandom random;
  return random;
}

// ---- RvAnimeData -----------------------------------------------------------------

bool RvAnimeData::Load(RvStream* s) {
  if (s == nullptr) return false;
  // From here on a failed load leaves the object empty instead of keeping the earlier animation.
  Release();
  // No valid file lies outside these sizes: refuse before allocating.
  const std::int64_t n = s->GetSize();
  if (n < kAnimeHeadBytes || n > kAnimeMaxBytes) return false;
  std::vector<unsigned char> bytes;
  try {
    bytes.resize(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    return false;
  }
  s->Seek(0, RvSeekBegin);
  const int m = std::max(0, s->Read(bytes.data(), static_cast<int>(n)));
  if (m < kAnimeHeadBytes) return false;

  auto owned = std::unique_ptr<Owned>(new (std::nothrow) Owned{});
  if (!owned) return false;
  RvAnimeInfoHead& head = owned->head;
  head.version = RvGetLE16(&bytes[0]);
  head.patCount = RvGetLE16(&bytes[2]);
  head.frameCount = RvGetLE16(&bytes[4]);
  for (int g = 0; g < 16; ++g)
    head.groupCount[g] = RvGetLE16(&bytes[static_cast<std::size_t>(6 + 2 * g)]);
  // The length must match exactly: three frames need the head plus 12 bytes, and both a short read
  // and extra bytes are refused.
  if (head.version != kAnimeVersion || m != kAnimeHeadBytes + 4 * head.frameCount) return false;

  owned->frames.reset(new (std::nothrow) RvAnimeFrame[std::max<std::size_t>(1, head.frameCount)]);
  if (!owned->frames) return false;
  for (int i = 0; i < head.frameCount; ++i) {
    // Fields are put together byte by byte as little-endian, so neither the host's byte order nor
    // struct padding matters.
    const unsigned char* r = &bytes[static_cast<std::size_t>(kAnimeHeadBytes + 4 * i)];
    owned->frames[static_cast<std::size_t>(i)] = RvAnimeFrame{r[0], r[1], RvGetLE16(r + 2)};
  }
  // SetData keeps plain pointers into the heap object. They stay valid after the move below, which
  // hands over ownership without moving the object.
  if (!SetData(&owned->head, owned->frames.get())) return false;
  owned_ = std::move(owned);
  return true;
}

bool RvAnimeData::Set(const RvAnimeInfoHead* head, const RvAnimeFrame* frames) {
  // The caller's head and frames are borrowed, not copied, and must outlive their use here. They
  // must not point into data this object loaded itself, because Release frees that first.
  Release();
  return SetData(head, frames);
}

bool RvAnimeData::SetData(const RvAnimeInfoHead* head, const RvAnimeFrame* frames) {
  if (head == nullptr || head->version != kAnimeVersion) return false;
  patCount_ = head->patCount;
  frameCount_ = frames ? head->frameCount : 0;
  int end = 0;
  // Counts of 3, 0 and 2 give ends of 3, 3 and 5: group 1 is empty, and group 2 has 5 - 3 = 2
  // frames starting at index 3.
  for (int g = 0; g < 16; ++g) ends_[g] = end += head->groupCount[g];
  head_ = head;
  frames_ = frames;
  return true;
}

void RvAnimeData::Release() {
  owned_.reset();
  // ends_ keeps its old values, but with head_ null GetAnimeCount answers 0 and GetAnimeFrame
  // therefore null.
  head_ = nullptr;
  frames_ = nullptr;
}

int RvAnimeData::GetAnimeCount(int group) const {
  if (!head_ || group < 0 || group >= 16) return 0;
  return group == 0 ? ends_[0] : ends_[group] - ends_[group - 1];
}

const RvAnimeFrame* RvAnimeData::GetAnimeFrame(int group, int frame) const {
  if (frame < 0 || frame >= GetAnimeCount(group)) return nullptr;
  const int index = (group == 0 ? 0 : ends_[group - 1]) + frame;
  // The group counts may add up to more than the frames present, as SetData does not compare them.
  // Null frames give a frameCount_ of 0 and so end here too.
  if (index >= frameCount_) return nullptr;
  return frames_ + index;
}

// ---- RvCustomAnimeStat -------------------------------------------------------------

void RvCustomAnimeStat::ShowNothing() {
  kind_ = 0;
  pattern_ = 0;
  wait_ = 0;
  modified_ = 1;
}

bool RvCustomAnimeStat::EnterGroup(int group) {
  time_ = 0;
  group_ = static_cast<std::uint8_t>(group);
  frame_ = 0;
  bool changed;
  if (IsEnable() && GetAnimeCount(group) != 0) {
    changed = StartFrame(0);
  } else {
    // A group without frames shows pattern 0: a change only from another.
    changed = pattern_ != 0;
    ShowNothing();
  }
  onceFlag_ = 0;
  return changed;
}

bool RvCustomAnimeStat::StartGroup(int group) {
  if (group < 0 || group >= GetGroupMax()) return false;
  EnterGroup(group);
  return true;
}

bool RvCustomAnimeStat::StartFrame(int frame) {
  if (!IsEnable()) return false;
  const RvAnimeFrame* r = GetAnimeFrame(group_, frame);
  if (r == nullptr) {
    ShowNothing();
    return true;
  }
  const std::uint8_t old = pattern_;
  frame_ = static_cast<std::uint16_t>(frame);
  kind_ = r->kind;
  pattern_ = r->pattern;
  wait_ = r->duration;
  // A random length below a duration of 0 would be -1, i.e. 65535 ticks;
  // such a frame is passed over like any other of duration 0.
  if (kind_ == 2) wait_ = r->duration > 0 ? static_cast<std::uint16_t>(MakeRandom(r->duration)) : 0;
  // The result tells whether the picture changed. A frame with the same pattern still brings its
  // own kind and wait, but asks for no repaint.
  if (pattern_ == old) return false;
  modified_ = 1;
  return true;
}

bool RvCustomAnimeStat::InitStat() {
  const bool result = StartGroup(0);
  onceFlag_ = 0;
  // Set regardless, because StartFrame leaves it alone when the first frame has the pattern
  // already shown.
  modified_ = 1;
  pause_ = 0;
  return result;
}

bool RvCustomAnimeStat::CallFrame(int ticks) {
  if (!IsEnable() || pause_) return false;
  // A stopped sequencer keeps collecting; the count saturates rather than wraps.
  time_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(
      std::int64_t{time_} + ticks, std::numeric_limits<std::int32_t>::min(),
      std::numeric_limits<std::int32_t>::max()));
  bool changed = false;
  std::int32_t t0;
  // Several frames can pass in one call: with waits of 5, 12 ticks advance two frames and keep 2.
  // A pass that spends no ticks ends the loop, so a frame of wait 0 moves on one step and the rest
  // is kept for the next call. Without that, a repeating group of such frames would never finish.
  do {
    t0 = time_;
    // Kind 0 with no wait left is the stopped state.
    if (kind_ == 0 && wait_ == 0) break;
    if (wait_ <= time_) {
      time_ -= wait_;
      switch (kind_) {
        case 0:
          wait_ = 0;
          break;
        case 1:
        case 2:
          // After the last frame its wait runs out once more before the stop is final.
          if (frame_ + 1 < GetAnimeCount(group_)) {
            changed |= StartFrame(frame_ + 1);
          } else {
            // wait_ is left as it is: with a wait of 5 the last frame comes to rest 10 ticks after
            // it appeared.
            kind_ = 0;
          }
          break;
        case 3:
          onceFlag_ = 0;
          changed |= StartFrame(0);
          break;
        case 4:
          onceFlag_ = 0;
          // EnterGroup sets time_ to 0, so ticks left over are dropped here, while a step within
          // the group carries them on. The last group has no successor and stops.
          if (group_ + 1 < GetGroupMax()) {
            changed |= EnterGroup(group_ + 1);
          } else {
            kind_ = 0;
          }
          break;
        default:
          break;
      }
    }
    if (onceFlag_ && kind_ == 0 && wait_ == 0) onceFlag_ = 0;
  } while (time_ != t0);
  return changed;
}

// ---- RvAnimeStat -------------------------------------------------------------------

RvAnimeStat::RvAnimeStat() {
  Clear();
  RvRandom& random = RvAnimeStatRandom();
  // Between 1 and 4096 numbers are drawn and thrown away, depending on the tick count, so that
  // random waits do not follow the same course in each run.
  const std::uint32_t n = (platform::GetTickCount() & 0xFFF) + 1;
  for (std::uint32_t i = 0; i < n; ++i) random.Rnd();
}

const RvAnimeFrame* RvAnimeStat::GetAnimeFrame(int group, int frame) const {
  return data_ ? data_->GetAnimeFrame(group, frame) : nullptr;
}

int RvAnimeStat::MakeRandom(int n) {
  return RvAnimeStatRandom().Random(n);
}

int RvAnimeStat::GetAnimeCount(int group) const {
  return data_ ? data_->GetAnimeCount(group) : 0;
}
