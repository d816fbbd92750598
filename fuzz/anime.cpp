// Anime files from arbitrary bytes: the loader either accepts an exact file
// or refuses it, and whatever it accepts, or whatever head the bytes give
// when set from outside (group counts need not match the frames), plays in
// a sequencer and a program button without reading outside the frames or
// showing a block outside the picture.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/Rvstd.h"
#include "foundation/Rvstream.h"
#include "fuzz/support/FuzzInput.h"
#include "platform/Tickcount.h"
#include "widgets/Lurgbanime.h"
#include "widgets/Rvanimestat.h"

namespace {

using fuzzsupport::Check;

// Every frame the data names lies inside its table.
void CheckLookups(const RvAnimeData& data, const RvAnimeFrame* first, int count) {
  for (int g = -1; g <= 16; ++g) {
    const int n = data.GetAnimeCount(g);
    Check(n >= 0);
    for (int f : {-1, 0, 1, n - 1, n, n + 1}) {
      const RvAnimeFrame* r = data.GetAnimeFrame(g, f);
      if (r) Check(first && r >= first && r < first + count);
    }
  }
}

// Plays every group with tick counts taken from the bytes.
void Play(RvAnimeData& data, const std::uint8_t* bytes, std::size_t size) {
  RvAnimeStat stat;
  stat.SetAnimeData(&data);
  std::size_t at = 0;
  for (int g = 0; g < 16; ++g) {
    stat.StartGroup(g);
    for (int i = 0; i < 24; ++i) {
      const int ticks = size ? 1 + bytes[at++ % size] % 40 : 1;
      stat.CallFrame(ticks);
      Check(stat.GetGroup() >= 0 && stat.GetGroup() < 16);
    }
  }

  TLuRGBPBtn button(nullptr);
  button.SetAnimeData(&data);
  button.Create();
  for (int i = 0; i < 64; ++i) {
    if (size) {
      switch (bytes[at++ % size] % 6) {
        case 0:
          button.SetSelected(!button.GetSelected());
          break;
        case 1:
          button.SetEnabled(!button.GetEnabled());
          break;
        case 2:
          button.SetGroupIndex(bytes[at++ % size] % 18);
          break;
        case 3:
          button.SetFrameIndex(bytes[at++ % size]);
          break;
        default:
          break;
      }
    }
    button.Anime();
    Check(button.GetBlockIndex() >= 0 && button.GetBlockIndex() < button.GetNumBlock());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  // Random waits depend only on the input.
  platform::SetTickCountSource([] { return std::uint32_t{0}; });
  RvAnimeStatRandom() = RvRandom();
  if (size > static_cast<std::size_t>(kAnimeMaxBytes) + 64) return 0;
  RvMemoryStream stream(bytes, static_cast<int>(size));
  RvAnimeData loaded;
  if (loaded.Load(&stream)) {
    Check(size == static_cast<std::size_t>(kAnimeHeadBytes + 4 * loaded.GetFrameCount()));
    CheckLookups(loaded, loaded.GetFrames(), loaded.GetFrameCount());
    Play(loaded, bytes, size);
  }

  // The same bytes set from outside: any group counts over the records the
  // bytes hold.
  if (size < static_cast<std::size_t>(kAnimeHeadBytes)) return 0;
  RvAnimeInfoHead head{};
  head.version = kAnimeVersion;
  head.patCount = RvGetLE16(bytes + 2);
  for (int g = 0; g < 16; ++g) head.groupCount[g] = RvGetLE16(bytes + 6 + 2 * g);
  std::vector<RvAnimeFrame> frames;
  for (std::size_t at = kAnimeHeadBytes; at + 4 <= size && frames.size() < 65535; at += 4)
    frames.push_back(RvAnimeFrame{bytes[at], bytes[at + 1], RvGetLE16(bytes + at + 2)});
  head.frameCount = static_cast<std::uint16_t>(frames.size());
  RvAnimeData set;
  Check(set.Set(&head, frames.empty() ? nullptr : frames.data()));
  CheckLookups(set, frames.empty() ? nullptr : frames.data(), static_cast<int>(frames.size()));
  Play(set, bytes, size);
  return 0;
}
