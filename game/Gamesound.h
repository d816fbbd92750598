// The sound manager: all of the game's music, effects and voices. Two music
// channels that can cross-fade (each with two streams, so the old track can
// fade while the new one plays), four one-shot effect slots, four looping
// environment-sound slots, two voice slots, five volume levels set by the
// player, per-tick fades and a rear volume for sounds behind the listener.
//
// Music is "Track%02d.bgm" (Ogg Vorbis despite its name) from BgmFileMan,
// played through streams; effects, environment sounds and voices are Ogg
// Vorbis files of a file manager the caller names, decoded whole into
// buffers. Every stream and buffer made here is registered with MemMan while
// it exists.
//
// Volumes are percentages; VolumeToAttenuation turns them into hundredths of
// a decibel for SetVolume. Channel and slot numbers out of range make a call
// do nothing (false, 0). Every call is made under the main window's sound
// lock, from the game thread or the frame step; the streams refill on their
// own threads and are never waited for here.
#pragma once

#include <cstdint>

#include "devices/Ludsound.h"
#include "foundation/Rvrect.h"
#include "foundation/Rvstream.h"
#include "foundation/Rvstring.h"

class RvFileMan;

// The attenuation of a volume in percent: -10000 (silence) at 0 and below,
// 0 at 100 and above, in between the table 0, -152, -322, -515, -737,
// -1000, -1322, -1737, -2322, -3322, -6644 for 100, 90, ..., 10, 0 (every
// halving costs 10 dB) and linear between its points, truncated toward zero.
long VolumeToAttenuation(int percent);
// VolumeToAttenuation(master * percent / 100).
long ScaledVolumeToAttenuation(int master, int percent);

// The device the manager plays on, null while sound is not started; and one
// second of silence in its format, played once before every stop and
// replacement of a stream or buffer while the game runs.
extern DirectX::TDSound* SoundDevice;
extern DirectX::TDSoundBuffer* MuteBuffer;

// The sound-file extensions, and the ones appended to system sound-effect,
// effect and voice names (all ".ogg").
extern const char* const SoundExtTable[3];
extern const char* SysSeExt;
extern const char* SeExt;
extern const char* VoiceExt;

// Right after the device is enabled: the device, and MuteBuffer made on it
// (null when it cannot be made, which the main window takes as a failure of
// the sound device).
void StartGameSound(DirectX::TDSound* device);
// After TSoundUnit::ReleaseAll and before the device is disabled.
void EndGameSound();
// The whole sound decoded into a buffer without static, pan or frequency
// control; null without a device or a stream, or when it does not decode.
DirectX::TDSoundBuffer* CreateOggBuffer(RvStream* code);
// name + ".ogg" from the file manager, decoded whole; null when the file is
// missing or does not decode. The file is closed again.
DirectX::TDSoundBuffer* LoadOggBuffer(RvFileMan* files, const RvString& name);

// One music channel.
struct TBGMStat {
  DirectX::TDSoundStream* Stream[2] = {};  // the current one at Active, the fading one at the other
  RvStream* File[2] = {};                  // the track file each stream reads
  int Volume = 100;                        // the channel's own level
  int Track = 0;                           // 0 none
  bool Loop = false;
  int Active = 0;
  int CurVolume = 0;   // last applied to the current stream
  int FadeVolume = 0;  // of the fading stream; 0 none

  void Init();
  // Both streams released (without the silent buffer) and their files closed.
  void ReleaseAll();
  void ApplyVolume(int master);
  void SetChannelVolume(int percent);
  bool PlayStream(int index, int track, bool loop, int percent);
  void ReleaseStream(int index);
  bool Play(int track, bool loop, bool crossfade, int master);
  void Stop(bool fade);
  void FadeStep(int master, int ticks);
  bool HasStream() const { return Stream[Active] != nullptr; }
  bool IsPlaying() const;
  int GetTrack() const { return Track; }
  // Of the current stream, in milliseconds.
  int GetPosition() const;

 private:
  void DropStream(int index, bool mute);
  // The current stream moves to the other index, fading from CurVolume or
  // released at once; a stream already fading there goes first.
  void SwapOut(bool fade);
};

// One sound slot.
struct TSEStat {
  DirectX::TDSoundBuffer* Buffer = nullptr;
  int Volume = 100;   // the slot's own level
  RvString Name;      // without extension
  RvPoint Pos{0, 0};  // a y above 0 selects the rear volume
  int CurVolume = 0;
  bool Stopping = false;  // fading to 0, then released

  void Init();
  // Stopped and deleted without the silent buffer; the name is kept.
  void Release();
  void ApplyVolume(int normal, int rear);
  void SetChannelVolume(int percent);
  bool Play(RvFileMan* files, bool loop, const RvString& name, bool fadeIn, RvPoint pos, int normal,
            int rear);
  void Stop(bool fade);
  void FadeStep(int normal, int rear, int ticks);
  bool HasBuffer() const { return Buffer != nullptr; }
  bool IsPlaying() const;

  // (rear when Pos.y > 0, else normal) x Volume / 100.
  int TargetLevel(int normal, int rear) const;
};

class TSoundUnit {
 public:
  static constexpr int kBgmChannels = 2;
  static constexpr int kSeSlots = 4;
  static constexpr int kEnvSlots = 4;
  static constexpr int kVoiceSlots = 2;

  TSoundUnit();

  // The default levels 100, 60, 100, 100, 100 (system, music, effects,
  // voices, rear) and every channel and slot empty; anything still playing
  // is released first.
  void Reset();
  void ReleaseAll();

  // Values outside 0..100 are ignored.
  void SetSysVolume(int percent);
  void SetBgmVolume(int percent);
  void SetSeVolume(int percent);
  void SetVoiceVolume(int percent);
  void SetRearVolume(int percent);
  int GetSysVolume() const { return SysVolume; }
  int GetBgmVolume() const { return BgmVolume; }
  int GetSeVolume() const { return SeVolume; }
  int GetVoiceVolume() const { return VoiceVolume; }
  int GetRearVolume() const { return RearVolume; }

  void SetBgmChannelVolume(int channel, int percent);
  bool PlayBgm(int channel, int track, bool loop, bool crossfade);
  void StopBgm(int channel, bool fade);
  void StopAllBgm(bool fade);
  int GetBgmTrack(int channel) const;
  bool IsBgmPlaying(int channel) const;
  int GetBgmPosition(int channel) const;

  void SetSeChannelVolume(int slot, int percent);
  bool PlaySe(int slot, RvFileMan* files, const RvString& name, RvPoint pos);
  void StopSe(int slot);
  void StopAllSe();
  bool IsAnySePlaying() const;

  void SetEnvSeChannelVolume(int slot, int percent);
  bool PlayEnvSe(int slot, RvFileMan* files, const RvString& name, RvPoint pos, bool fadeIn);
  void StopEnvSe(int slot, bool fade);
  bool IsEnvSePlaying(int slot) const;

  void SetVoiceChannelVolume(int slot, int percent);
  bool PlayVoice(int slot, RvFileMan* files, const RvString& name, RvPoint pos);
  void StopVoice(int slot);
  bool IsVoicePlaying(int slot) const;
  bool IsAnyVoicePlaying() const;

  // One fade step of the music channels and the environment slots; ticks
  // below 0 count as 0.
  void UpdateFade(int ticks);

  int SysVolume = 100;
  int BgmVolume = 60;
  int SeVolume = 100;
  int VoiceVolume = 100;
  int RearVolume = 100;
  TBGMStat Bgm[kBgmChannels];
  TSEStat Se[kSeSlots];
  TSEStat Env[kEnvSlots];
  TSEStat Voice[kVoiceSlots];
};
