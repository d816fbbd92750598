/*
 * Calls enter through TSoundUnit, which looks up a channel or slot, refuses an index out of range
 * and hands down the player's level for that kind of sound. The channel or slot multiplies it by
 * its own level, keeps the product in CurVolume and converts that to an attenuation for SetVolume.
 * StartGameSound has to come first, since streams and buffers are made on SoundDevice and nothing
 * loads without it. A sound that fades out stays alive until UpdateFade, fed with the elapsed
 * ticks, has brought its level to 0 and releases it.
 */
#include "game/Gamesound.h"

#include <algorithm>
#include <cstdint>

#include "archive/Rvfileman.h"
#include "foundation/Rvmemman.h"
#include "game/Gamedef.h"

using DirectX::TDSoundBuffer;
using DirectX::TDSoundStream;

DirectX::TDSound* SoundDevice = nullptr;
TDSoundBuffer* MuteBuffer = nullptr;

const char* const SoundExtTable[3] = {".wav", ".adp", ".ogg"};
const char* SysSeExt = SoundExtTable[2];
const char* SeExt = SoundExtTable[2];
const char* VoiceExt = SoundExtTable[2];

namespace {

constexpr long kCurve[11] = {0, -152, -322, -515, -737, -1000, -1322, -1737, -2322, -3322, -6644};

bool InPercent(int v) {
  return v >= 0 && v <= 100;
}

// Every object made here is the memory manager's while it exists.
template <class T>
void Adopt(T* object) {
  if (MemMan && object) MemMan->AddPtr(object);
}

// Takes the pointer by reference so that the owner's own field ends up null, which is how channels
// and slots mark themselves empty.
template <class T>
void Discard(T*& object) {
  if (!object) return;
  if (MemMan) MemMan->Delete(object);
  // One the manager does not hold (it could not record it) is still ours.
  delete object;
  object = nullptr;
}

void PlayMute() {
  if (MuteBuffer) MuteBuffer->Play(false);
}

// cur moved toward target by 2 x ticks points, never past it.
int MoveToward(int cur, int target, int ticks) {
  // Widened to 64 bits so that a huge tick count cannot overflow the doubling or the sum. From 60
  // toward 0, 5 ticks give 50; from 3 they give max(-7, 0) = 0.
  const std::int64_t step = 2 * static_cast<std::int64_t>(std::max(ticks, 0));
  if (cur < target) return static_cast<int>(std::min<std::int64_t>(cur + step, target));
  return static_cast<int>(std::max<std::int64_t>(cur - step, target));
}

}  // namespace

// 75 percent is 25 below full, so i = 2 and r = 5, giving -322 + 5 x -193 / 10 = -322 - 96 = -418.
// The early returns keep i between 0 and 9, so kCurve[i + 1] stays inside the table. The lowest
// audible step, 1 percent, gives -6311.
long VolumeToAttenuation(int percent) {
  if (percent <= 0) return -10000;
  if (percent >= 100) return 0;
  const int i = (100 - percent) / 10;
  const int r = (100 - percent) % 10;
  return kCurve[i] + r * (kCurve[i + 1] - kCurve[i]) / 10;
}

// The product is cut to whole percent before the lookup: 60 and 50 give 30, thus -1737, while 9
// and 10 give 0 and so silence.
long ScaledVolumeToAttenuation(int master, int percent) {
  return VolumeToAttenuation(master * percent / 100);
}

void StartGameSound(DirectX::TDSound* device) {
  if (MuteBuffer) EndGameSound();
  SoundDevice = device;
  MuteBuffer = device ? device->CreateBufferMute(1) : nullptr;
  Adopt(MuteBuffer);
}

void EndGameSound() {
  if (MuteBuffer) MuteBuffer->Stop();
  Discard(MuteBuffer);
  SoundDevice = nullptr;
}

TDSoundBuffer* CreateOggBuffer(RvStream* code) {
  if (!SoundDevice || !code) return nullptr;
  return SoundDevice->CreateBufferFromOgg(code);
}

TDSoundBuffer* LoadOggBuffer(RvFileMan* files, const RvString& name) {
  if (!files) return nullptr;
  RvStream* file = files->Open(name + ".ogg");
  if (!file) return nullptr;
  TDSoundBuffer* buffer = CreateOggBuffer(file);
  files->Close(file);
  return buffer;
}

// ---- TBGMStat ---------------------------------------------------------------

void TBGMStat::Init() {
  *this = TBGMStat();
}

// The stream goes before its file, because it may read from that file as long as it exists.
void TBGMStat::DropStream(int index, bool mute) {
  if (!Stream[index]) return;
  if (mute) PlayMute();
  Stream[index]->Stop();
  Discard(Stream[index]);
  if (File[index]) {
    if (BgmFileMan)
      BgmFileMan->Close(File[index]);
    else
      delete File[index];
    File[index] = nullptr;
  }
}

void TBGMStat::ReleaseAll() {
  for (int i = 0; i < 2; ++i) DropStream(i, false);
  Track = 0;
  Loop = false;
  FadeVolume = 0;
}

void TBGMStat::ReleaseStream(int index) {
  if (index < 0 || index > 1) return;
  DropStream(index, true);
}

void TBGMStat::ApplyVolume(int master) {
  CurVolume = master * Volume / 100;
  if (Stream[Active]) Stream[Active]->SetVolume(VolumeToAttenuation(CurVolume));
}

// Only stored; the current stream glides to the new level in later FadeStep calls, which recompute
// the target from Volume.
void TBGMStat::SetChannelVolume(int percent) {
  if (InPercent(percent)) Volume = percent;
}

// The old stream at index is released first, so a missing file or a stream that cannot be made
// leaves the index empty.
bool TBGMStat::PlayStream(int index, int track, bool loop, int percent) {
  if (!SoundDevice || index < 0 || index > 1) return false;
  ReleaseStream(index);
  if (!BgmFileMan) return false;
  RvString name;
  name.sprintf("Track%02d.bgm", track);
  RvStream* file = BgmFileMan->Open(name);
  if (!file) return false;
  TDSoundStream* stream = SoundDevice->CreateStreamFromOgg(file, false, false);
  if (!stream) {
    BgmFileMan->Close(file);
    return false;
  }
  Adopt(stream);
  Stream[index] = stream;
  File[index] = file;
  stream->SetVolume(VolumeToAttenuation(percent));
  return stream->Play(loop);
}

// There are only two streams, so an older fade at the other index must end before the roles
// switch. If index 0 plays at 60 and fades, index 1 is freed, Active becomes 1 and FadeVolume 60,
// and index 0 dies away over 30 ticks. FadeStep skips a FadeVolume of 0, so a stream already at
// level 0 has to be released at once.
void TBGMStat::SwapOut(bool fade) {
  const int old = Active;
  ReleaseStream(1 - old);
  FadeVolume = 0;
  Active = 1 - old;
  if (fade && CurVolume > 0)
    FadeVolume = CurVolume;
  else
    ReleaseStream(old);
}

bool TBGMStat::Play(int track, bool loop, bool crossfade, int master) {
  // A track already playing with the same loop flag goes on undisturbed; one that has run out
  // starts again.
  if (Stream[Active] && Stream[Active]->IsPlay() && track == Track && loop == Loop) return true;
  // Must run before CurVolume is overwritten, since the old stream's fade starts from it.
  // Afterwards Active names a free index for PlayStream.
  if (Stream[Active]) SwapOut(crossfade);
  // The new track starts at its full level; only the old one fades.
  CurVolume = master * Volume / 100;
  if (PlayStream(Active, track, loop, CurVolume)) {
    Track = track;
    Loop = loop;
    return true;
  }
  Track = 0;
  Loop = false;
  return false;
}

// After the swap Active has no stream, so IsPlaying is false and GetPosition 0 even while the old
// track is still fading.
void TBGMStat::Stop(bool fade) {
  if (Stream[Active]) SwapOut(fade);
  Track = 0;
  Loop = false;
}

void TBGMStat::FadeStep(int master, int ticks) {
  if (Stream[Active]) {
    const int target = master * Volume / 100;
    if (CurVolume != target) {
      CurVolume = MoveToward(CurVolume, target, ticks);
      Stream[Active]->SetVolume(VolumeToAttenuation(CurVolume));
    }
  }
  const int other = 1 - Active;
  if (Stream[other] && FadeVolume > 0) {
    FadeVolume = MoveToward(FadeVolume, 0, ticks);
    if (FadeVolume == 0)
      ReleaseStream(other);
    else
      Stream[other]->SetVolume(VolumeToAttenuation(FadeVolume));
  }
}

bool TBGMStat::IsPlaying() const {
  return Stream[Active] && Stream[Active]->IsPlay();
}

int TBGMStat::GetPosition() const {
  TDSoundStream* s = Stream[Active];
  if (!s) return 0;
  // The position is taken as bytes: 2 channels at 44100 Hz and 16 bits make 176400 bytes a second,
  // so 88200 gives 500 ms. In 32 bits p x 1000 would overflow after about 12 seconds of such
  // sound. A zero rate returns the raw position instead of dividing by zero.
  const std::int64_t p = s->GetPosition();
  const std::int64_t second =
      std::int64_t{s->GetChannels()} * s->GetSamplesPerSec() * s->GetBitsPerSample() / 8;
  return static_cast<int>(second == 0 ? p : p * 1000 / second);
}

// ---- TSEStat ----------------------------------------------------------------

void TSEStat::Init() {
  *this = TSEStat();
}

// The rear level replaces the master level and is not multiplied with it: with normal 50, rear 80
// and Volume 50, a sound behind gets 40 and one in front 25.
int TSEStat::TargetLevel(int normal, int rear) const {
  return (Pos.y > 0 ? rear : normal) * Volume / 100;
}

void TSEStat::Release() {
  if (!Buffer) return;
  Buffer->Stop();
  Discard(Buffer);
}

void TSEStat::ApplyVolume(int normal, int rear) {
  if (!Buffer) return;
  CurVolume = TargetLevel(normal, rear);
  Buffer->SetVolume(VolumeToAttenuation(CurVolume));
}

void TSEStat::SetChannelVolume(int percent) {
  if (InPercent(percent)) Volume = percent;
}

bool TSEStat::Play(RvFileMan* files, bool loop, const RvString& name, bool fadeIn, RvPoint pos,
                   int normal, int rear) {
  if (Buffer && Name == name && Pos == pos) {
    // The same sound starts again from its beginning.
    Stopping = false;
    // With fadeIn the level stays where it is, so a sound caught at 40 on its way out climbs back
    // from 40 without a drop to 0.
    if (!fadeIn) CurVolume = TargetLevel(normal, rear);
    Buffer->SetVolume(VolumeToAttenuation(CurVolume));
    return Buffer->Play(loop);
  }
  Stop(false);
  TDSoundBuffer* buffer = LoadOggBuffer(files, name);
  if (!buffer) return false;
  Adopt(buffer);
  Buffer = buffer;
  Name = name;
  Pos = pos;
  CurVolume = fadeIn ? 0 : TargetLevel(normal, rear);
  Buffer->SetVolume(VolumeToAttenuation(CurVolume));
  return Buffer->Play(loop);
}

// A fade only sets the mark and leaves the buffer playing for FadeStep to finish. At level 0
// FadeStep would find nothing to move and never release the buffer, so that case is released here.
void TSEStat::Stop(bool fade) {
  if (!Buffer) return;
  if (fade && CurVolume > 0) {
    Stopping = true;
    return;
  }
  PlayMute();
  Release();
  Name = RvString();
  Pos = RvPoint(0, 0);
  Stopping = false;
}

void TSEStat::FadeStep(int normal, int rear, int ticks) {
  if (!Buffer) return;
  const int target = Stopping ? 0 : TargetLevel(normal, rear);
  if (CurVolume == target) return;
  CurVolume = MoveToward(CurVolume, target, ticks);
  if (Stopping && CurVolume == 0)
    Stop(false);
  else
    Buffer->SetVolume(VolumeToAttenuation(CurVolume));
}

bool TSEStat::IsPlaying() const {
  return Buffer && Buffer->IsPlay();
}

// ---- TSoundUnit ---------------------------------------------------------------

namespace {

// N is deduced from the array itself, so the bound follows the slot counts.
template <int N, class Slot>
Slot* At(Slot (&slots)[N], int i) {
  return i >= 0 && i < N ? &slots[i] : nullptr;
}
template <int N, class Slot>
const Slot* At(const Slot (&slots)[N], int i) {
  return i >= 0 && i < N ? &slots[i] : nullptr;
}

}  // namespace

TSoundUnit::TSoundUnit() = default;

void TSoundUnit::Reset() {
  // The assignment below overwrites the raw stream and buffer pointers, so their objects must be
  // gone first.
  ReleaseAll();
  // The defaults of a new manager, every channel and slot empty (Init).
  *this = TSoundUnit();
}

void TSoundUnit::ReleaseAll() {
  for (TBGMStat& b : Bgm) b.ReleaseAll();
  for (TSEStat& s : Se) s.Release();
  for (TSEStat& s : Env) s.Release();
  for (TSEStat& s : Voice) s.Release();
}

void TSoundUnit::SetSysVolume(int percent) {
  if (InPercent(percent)) SysVolume = percent;
}

void TSoundUnit::SetBgmVolume(int percent) {
  if (!InPercent(percent)) return;
  BgmVolume = percent;
  for (TBGMStat& b : Bgm)
    if (b.HasStream()) b.ApplyVolume(BgmVolume);
}

// The environment slots have no player level of their own and follow the effects.
void TSoundUnit::SetSeVolume(int percent) {
  if (!InPercent(percent)) return;
  SeVolume = percent;
  for (TSEStat& s : Se) s.ApplyVolume(SeVolume, RearVolume);
  for (TSEStat& s : Env) s.ApplyVolume(SeVolume, RearVolume);
}

void TSoundUnit::SetVoiceVolume(int percent) {
  if (!InPercent(percent)) return;
  VoiceVolume = percent;
  for (TSEStat& s : Voice) s.ApplyVolume(VoiceVolume, RearVolume);
}

void TSoundUnit::SetRearVolume(int percent) {
  if (!InPercent(percent)) return;
  RearVolume = percent;
  for (TSEStat& s : Se) s.ApplyVolume(SeVolume, RearVolume);
  for (TSEStat& s : Env) s.ApplyVolume(SeVolume, RearVolume);
  for (TSEStat& s : Voice) s.ApplyVolume(VoiceVolume, RearVolume);
}

void TSoundUnit::SetBgmChannelVolume(int channel, int percent) {
  if (TBGMStat* b = At(Bgm, channel)) b->SetChannelVolume(percent);
}

bool TSoundUnit::PlayBgm(int channel, int track, bool loop, bool crossfade) {
  TBGMStat* b = At(Bgm, channel);
  return b && b->Play(track, loop, crossfade, BgmVolume);
}

void TSoundUnit::StopBgm(int channel, bool fade) {
  if (TBGMStat* b = At(Bgm, channel)) b->Stop(fade);
}

void TSoundUnit::StopAllBgm(bool fade) {
  for (TBGMStat& b : Bgm) b.Stop(fade);
}

int TSoundUnit::GetBgmTrack(int channel) const {
  const TBGMStat* b = At(Bgm, channel);
  return b ? b->GetTrack() : 0;
}

bool TSoundUnit::IsBgmPlaying(int channel) const {
  const TBGMStat* b = At(Bgm, channel);
  return b && b->IsPlaying();
}

int TSoundUnit::GetBgmPosition(int channel) const {
  const TBGMStat* b = At(Bgm, channel);
  return b ? b->GetPosition() : 0;
}

// Applied at once, since UpdateFade does not step these slots and a playing sound would otherwise
// keep its old level.
void TSoundUnit::SetSeChannelVolume(int slot, int percent) {
  TSEStat* s = At(Se, slot);
  if (!s) return;
  s->SetChannelVolume(percent);
  s->ApplyVolume(SeVolume, RearVolume);
}

bool TSoundUnit::PlaySe(int slot, RvFileMan* files, const RvString& name, RvPoint pos) {
  TSEStat* s = At(Se, slot);
  return s && s->Play(files, false, name, false, pos, SeVolume, RearVolume);
}

void TSoundUnit::StopSe(int slot) {
  if (TSEStat* s = At(Se, slot)) s->Stop(false);
}

void TSoundUnit::StopAllSe() {
  for (TSEStat& s : Se) s.Stop(false);
}

bool TSoundUnit::IsAnySePlaying() const {
  return std::any_of(std::begin(Se), std::end(Se), [](const TSEStat& s) { return s.IsPlaying(); });
}

// Not applied here: UpdateFade steps these slots and moves a playing sound to the new level.
void TSoundUnit::SetEnvSeChannelVolume(int slot, int percent) {
  if (TSEStat* s = At(Env, slot)) s->SetChannelVolume(percent);
}

bool TSoundUnit::PlayEnvSe(int slot, RvFileMan* files, const RvString& name, RvPoint pos,
                           bool fadeIn) {
  TSEStat* s = At(Env, slot);
  return s && s->Play(files, true, name, fadeIn, pos, SeVolume, RearVolume);
}

void TSoundUnit::StopEnvSe(int slot, bool fade) {
  if (TSEStat* s = At(Env, slot)) s->Stop(fade);
}

bool TSoundUnit::IsEnvSePlaying(int slot) const {
  const TSEStat* s = At(Env, slot);
  return s && s->IsPlaying();
}

void TSoundUnit::SetVoiceChannelVolume(int slot, int percent) {
  TSEStat* s = At(Voice, slot);
  if (!s) return;
  s->SetChannelVolume(percent);
  s->ApplyVolume(VoiceVolume, RearVolume);
}

bool TSoundUnit::PlayVoice(int slot, RvFileMan* files, const RvString& name, RvPoint pos) {
  TSEStat* s = At(Voice, slot);
  return s && s->Play(files, false, name, false, pos, VoiceVolume, RearVolume);
}

void TSoundUnit::StopVoice(int slot) {
  if (TSEStat* s = At(Voice, slot)) s->Stop(false);
}

bool TSoundUnit::IsVoicePlaying(int slot) const {
  const TSEStat* s = At(Voice, slot);
  return s && s->IsPlaying();
}

bool TSoundUnit::IsAnyVoicePlaying() const {
  return std::any_of(std::begin(Voice), std::end(Voice),
                     [](const TSEStat& s) { return s.IsPlaying(); });
}

void TSoundUnit::UpdateFade(int ticks) {
  // The frame step's tick reset can hand over a negative count.
  ticks = std::max(ticks, 0);
  // Effects and voices are absent because they are started and stopped without a fade.
  for (TBGMStat& b : Bgm) b.FadeStep(BgmVolume, ticks);
  for (TSEStat& s : Env) s.FadeStep(SeVolume, RearVolume, ticks);
}
