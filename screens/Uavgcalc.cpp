// What the adventure scene computes from script values and settings.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "screens/Uavg.h"

namespace avg {

namespace {

int Saturate(long long v) {
  return static_cast<int>(
      std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

int SpeakTicks(long long ms) {
  return ms <= 0 ? 0 : MsToTicks(ms);
}

int ScaleTextSpeed(int speed, int userSpeed) {
  if (speed <= 0) return speed;
  if (userSpeed <= 0) return 0;
  return std::max(1, Saturate(static_cast<long long>(speed) * userSpeed / 100));
}

int VoiceCategory(unsigned id) {
  return static_cast<int>(id / 1000u % 100u);
}

bool VoiceEnabled(unsigned id, const std::uint8_t (&switches)[8]) {
  const int category = VoiceCategory(id);
  if (category >= 1 && category <= 6) return switches[category - 1] != 0;
  if (category == 10) return switches[6] != 0;
  return switches[7] != 0;
}

int VoiceArchive(unsigned id) {
  return static_cast<int>(id / 100000u);
}

RvString VoiceArchivePath(int archive) {
  RvString name;
  name.sprintf("ev%05d.pak", archive);
  return RvString("Voice\\") + name;
}

RvString VoiceEntryName(unsigned id) {
  RvString name;
  name.sprintf("%010u", id);
  return name;
}

RvString OpeningMovieName() {
  return RvString("VeldaOP.mpg");
}

RvString EndingMovieName(int ending) {
  RvString name;
  name.sprintf("VeldaED%d.mpg", ending);
  return name;
}

RvString MovieName(unsigned number) {
  RvString name;
  name.sprintf("Velda%02u.mpg", number);
  return name;
}

bool TextCountsRead(const TGameStat& game, const TSystemStat& system) {
  return game.FMessageRead != 0 || (system.GetFlag(60) && game.GetFlag(210));
}

bool SkipGoesOn(bool read, const TUserConfig& config) {
  if (config.AllTextSkip) return true;
  if (config.SkipMode == 2) return false;
  if (config.SkipMode == 0) return read;
  return true;
}

TModeAllows AllowsOfMode(int mode) {
  TModeAllows a;
  a.hide = a.backlog = mode == amClickWait || mode == amChoice;
  a.options = a.save = mode == amClickWait || mode == amChoice || mode == amExSel;
  a.menu = a.glossary = mode != amRun;
  if (!(a.options && a.save)) a.menu = false;
  return a;
}

int OverlayLevel(const TOverlayStates& s, int* bits) {
  int level = 0;
  int b = 0;
  if (s.hidden != 0 || s.backlog != 0) level = 1, b |= 1;
  if (s.menu != 0 || s.dialog != 0) level = 2, b |= 2;
  if (s.options != 0 || s.glossary != 0 || s.save != 0 || s.movie != 0) level = 3, b |= 4;
  if (bits) *bits = b;
  return level;
}

}  // namespace avg
