// The sound manager on a headless sound device: the game's memory manager
// (counting what is registered and what is left at its end), BgmFileMan and
// an effects file manager over temporary folders holding Ogg Vorbis tracks,
// effects and voices made with libvorbisenc at 48,000 Hz stereo (the device
// format, so nothing is resampled), and the bare decodes they are checked
// against.
#pragma once

// g++ 12 sees an overflow in vector::insert of a four-byte tag that cannot
// happen (a known false alarm of its string-operation checks once inlined).
#pragma GCC diagnostic ignored "-Wstringop-overflow"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/Rvfileman.h"
#include "foundation/Rvmemman.h"
#include "game/Gamedef.h"
#include "game/Gamesound.h"
#include "support/HeadlessSound.h"
#include "support/OggMaker.h"
#include "support/SoundBytes.h"
#include "support/Tempfolder.h"

namespace testsound {

constexpr int kSecondFrames = 48000;
constexpr int kTickFrames = 1600;  // one game tick of the device format

// The sounds of the fixture folders, made once per test program.
struct SoundManFiles {
  testsupport::Tempfolder folder;
  // Track number -> its bare decode (interleaved samples); likewise effects.
  std::map<int, std::vector<std::int16_t>> tracks;
  std::map<std::string, std::vector<std::int16_t>> effects;

  static SoundManFiles& Get() {
    static SoundManFiles files;
    return files;
  }

  std::string BgmDir() const { return folder.path() + "/BGM"; }
  std::string SeDir() const { return folder.path() + "/Se"; }

 private:
  SoundManFiles() {
    folder.Mkdir("BGM");
    folder.Mkdir("Se");
    // Tracks of distinct lengths (so that a stream names its track by its
    // size); 3 and 5 loud and unlike each other, so that a cross-fade of the
    // two saturates.
    const struct {
      int track;
      double seconds;
      double level;
      bool reversed;
    } made[] = {{1, 3.0, 0.4, false},
                {2, 3.1, 0.4, true},
                {3, 3.2, 0.95, false},
                {4, 3.3, 0.4, true},
                {5, 3.4, 0.95, true}};
    for (const auto& m : made) {
      std::vector<std::int16_t> pcm =
          Tone(static_cast<int>(m.seconds * kSecondFrames), 2, kSecondFrames, m.level);
      if (m.reversed) std::reverse(pcm.begin(), pcm.end());
      OggSpec spec;
      spec.channels = 2;
      spec.rate = kSecondFrames;
      spec.serial = 0x100 + m.track;
      Put(BgmDir() + "/Track0" + std::to_string(m.track) + ".bgm", EncodeOgg(pcm, spec),
          &tracks[m.track]);
    }
    Put(BgmDir() + "/Track07.bgm", Bytes(300, 0x5A), nullptr);  // not Ogg Vorbis
    const struct {
      const char* name;
      double seconds;
    } sounds[] = {{"se001", 1.0}, {"se002", 0.5}, {"env01", 1.5}, {"env02", 1.0}, {"v001", 1.0}};
    for (const auto& s : sounds)
      Put(SeDir() + "/" + s.name + ".ogg", MakeOgg(2, kSecondFrames, s.seconds), &effects[s.name]);
    Put(SeDir() + "/broken.ogg", Bytes(300, 0x5A), nullptr);
  }

  static void Put(const std::string& path, const Bytes& bytes, std::vector<std::int16_t>* decode) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    if (decode) *decode = PcmSamples(BareOggDecode(bytes).pcm);
  }
};

class SoundMan : public HeadlessSound {
 protected:
  struct Count {
    int added = 0;
    int left = 0;
    void Add(RvMemMan*, RvMemPointer) { ++added; }
    void NotRelease(RvMemMan*, RvMemPointer) { ++left; }
  };

  void SetUp() override {
    HeadlessSound::SetUp();
    if (HasFatalFailure()) return;
    files_ = &SoundManFiles::Get();
    savedMan_ = MemMan;
    savedBgm_ = BgmFileMan;
    man_ = std::make_unique<RvMemMan>();
    man_->OnAdd = RvMethodCallback2<Count, void, RvMemMan*, RvMemPointer>(&count_, &Count::Add);
    man_->OnNotRelease =
        RvMethodCallback2<Count, void, RvMemMan*, RvMemPointer>(&count_, &Count::NotRelease);
    MemMan = man_.get();
    bgm_.InitDir(RvString(files_->BgmDir().c_str()));
    se_.InitDir(RvString(files_->SeDir().c_str()));
    BgmFileMan = &bgm_;
    StartGameSound(sound.get());
    ASSERT_NE(MuteBuffer, nullptr);
  }

  void TearDown() override {
    unit.ReleaseAll();
    EndGameSound();
    EndMemMan();
    BgmFileMan = savedBgm_;
    MemMan = savedMan_;
    HeadlessSound::TearDown();
  }

  // Ends the memory manager; what it still held is counted in count_.left.
  void EndMemMan() {
    if (MemMan == man_.get()) MemMan = savedMan_;
    man_.reset();
  }

  // Renders frames frames a tick at a time, every stream of the manager
  // serving its refills after each tick.
  std::vector<std::int16_t> Render(int frames) {
    std::vector<std::int16_t> out;
    for (int done = 0; done < frames; done += kTickFrames) {
      const std::vector<std::int16_t> part = Clock()->Advance(std::min(kTickFrames, frames - done));
      out.insert(out.end(), part.begin(), part.end());
      ServeStreams();
    }
    return out;
  }
  void ServeStreams() {
    for (TBGMStat& b : unit.Bgm)
      for (DirectX::TDSoundStream* s : b.Stream)
        if (s) {
          EXPECT_TRUE(s->WaitIdleForTesting());
        }
  }

  // The track a stream plays, known by its decoded size; 0 for none.
  int TrackOf(DirectX::TDSoundStream* s) const {
    if (!s) return 0;
    for (const auto& [track, pcm] : files_->tracks)
      if (pcm.size() * 2 == s->GetStreamSize()) return track;
    return -1;
  }
  DirectX::TDSoundStream* Current(int channel) {
    return unit.Bgm[channel].Stream[unit.Bgm[channel].Active];
  }
  DirectX::TDSoundStream* Fading(int channel) {
    return unit.Bgm[channel].Stream[1 - unit.Bgm[channel].Active];
  }

  SoundManFiles* files_ = nullptr;
  RvFileMan bgm_;
  RvFileMan se_;
  Count count_;
  TSoundUnit unit;

 private:
  std::unique_ptr<RvMemMan> man_;
  RvMemMan* savedMan_ = nullptr;
  RvFileMan* savedBgm_ = nullptr;
};

// What the mixer makes of a sample at an attenuation: its documented gain
// lround(65536 x 10^(a / 2000)), 0 at -10000, applied as (s x G) >> 16.
inline std::int32_t DocumentedGain(long attenuation) {
  if (attenuation <= -10000) return 0;
  return static_cast<std::int32_t>(std::lround(65536.0 * std::pow(10.0, attenuation / 2000.0)));
}
inline std::int32_t Scaled(std::int16_t s, std::int32_t gain) {
  return (std::int32_t{s} * gain) >> 16;
}
inline std::int16_t Saturated(std::int32_t v) {
  return static_cast<std::int16_t>(std::clamp(v, -32768, 32767));
}

}  // namespace testsound
