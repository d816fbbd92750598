// The demo's sounds, Ogg Vorbis tones each at a pitch and length of its own:
// the two sets of system sounds and the title voices in the main archive,
// the music in BGM/, a few effects and the story's voices. Fixed stream
// serials (one a file) keep the output the same on every run.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "support/OggMaker.h"
#include "tools/mkdemo/Demodata.h"

namespace mkdemo {

namespace {

constexpr int kRate = 44100;

struct Tone {
  double hz;       // the first note
  double seconds;  // the length
  double step;     // each further note this many semitones up (0: one note)
  int notes;       // notes over the length
  int channels;
};

// Plain notes with a short fade in and out, so that no click marks their
// edges; the second channel a fifth above the first.
std::vector<int16_t> Samples(const Tone& t) {
  const int frames = static_cast<int>(t.seconds * kRate);
  std::vector<int16_t> pcm(static_cast<std::size_t>(frames) * t.channels);
  const int noteFrames = std::max(1, frames / std::max(1, t.notes));
  double phase[2] = {0, 0};
  for (int i = 0; i < frames; ++i) {
    const int note = std::min(t.notes - 1, i / noteFrames);
    const int inNote = i - note * noteFrames;
    const double edge = std::min({1.0, inNote / 400.0, (noteFrames - inNote) / 400.0});
    const double hz = t.hz * std::pow(2.0, note * t.step / 12.0);
    for (int c = 0; c < t.channels; ++c) {
      phase[c] += 2 * std::numbers::pi * hz * (c ? 1.5 : 1.0) / kRate;
      const double v = std::sin(phase[c]) * 0.35 * std::max(0.0, edge);
      pcm[static_cast<std::size_t>(i) * t.channels + c] =
          static_cast<int16_t>(std::lround(v * 32767));
    }
  }
  return pcm;
}

int g_serial = 0x0DE30000;

bool WriteTone(const fs::path& file, const Tone& t) {
  testsound::OggSpec spec;
  spec.channels = t.channels;
  spec.rate = kRate;
  spec.quality = 0.1f;
  spec.serial = ++g_serial;
  try {
    const auto bytes = testsound::EncodeOgg(Samples(t), spec);
    return WriteFile(file, bytes.data(), bytes.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkdemo: %s: %s\n", file.c_str(), e.what());
    return false;
  }
}

std::string Format(const char* format, int n) {
  char name[64];
  std::snprintf(name, sizeof name, format, n);
  return name;
}

}  // namespace

bool WriteSounds(const fs::path& root) {
  bool ok = true;
  const fs::path data = root / kData;
  // System sounds: set 0 short blips rising by the sound's number, set 1 a
  // softer pair of notes.
  for (int set = 0; set < 2; ++set)
    for (int j = 1; j <= 8; ++j) {
      const std::string name = Format("SysSE_%02d_", set) + Format("%02d.ogg", j);
      const Tone t = set == 0 ? Tone{660.0 * std::pow(2.0, j / 12.0), 0.12, 0, 1, 1}
                              : Tone{440.0 * std::pow(2.0, j / 12.0), 0.2, 7, 2, 1};
      ok &= WriteTone(data / name, t);
    }
  // The title's voices: three calls of a second or so, and the one the
  // title speaks when it opens.
  for (int v = 1; v <= 4; ++v)
    ok &= WriteTone(data / Format("TitleVoice%05d.ogg", v), Tone{300.0 + 40 * v, 1.0, 2, 4, 1});
  // Music: a slow phrase of a few seconds a track (the player loops it).
  const int tracks[] = {2, 3, 13, 21, 22, 23, 24, 25, 26, 27};
  for (int i = 0; i < 10; ++i)
    ok &= WriteTone(root / "BGM" / Format("Track%02d.bgm", tracks[i]),
                    Tone{196.0 * std::pow(2.0, i / 12.0), 4.0, i % 2 ? 5.0 : -3.0, 8, 2});
  // Effects.
  for (int n = 1; n <= 5; ++n)
    ok &=
        WriteTone(root / kEffects / Format("se%03d.ogg", n), Tone{900.0 - 120 * n, 0.4, -4, 3, 1});
  // Voices: ids 1001.. speak for the first character, 2001.. for the second.
  for (int speaker = 1; speaker <= 2; ++speaker)
    for (int line = 1; line <= 6; ++line) {
      const int id = speaker * 1000 + line;
      ok &= WriteTone(root / "Voice" / "ev00000_Pak" / Format("%010d.ogg", id),
                      Tone{speaker == 1 ? 520.0 : 360.0, 0.8 + 0.1 * line, 3, 4, 1});
    }
  return ok;
}

}  // namespace mkdemo
