// The novel window and the backlog over the texts, ruby, positions, speeds
// and scroll values that scripts and saves bring: any sequence of their
// operations, then updates with finish off and on. Nothing may crash or
// read outside a cell, a slot or a plane; a finishing update leaves both
// windows idle; and the novel window's outline, kept box by box while it
// types, always equals the outline of its whole text plane.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "archive/Rvfileman.h"
#include "foundation/Rvmemman.h"
#include "fuzz/support/FuzzInput.h"
#include "game/Gamedef.h"
#include "graphics/Lurgbbits.h"
#include "screens/Usubwin.h"
#include "tests/support/GlyphStub.h"
#include "tests/support/SubwinData.h"
#include "tests/support/TextWindowData.h"

namespace {

using fuzzsupport::Check;
using fuzzsupport::Input;

// One unit for the whole run, made on generated data in a folder of its
// own that goes at exit.
struct Rig {
  Rig() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vnfuzz-XXXXXX").string();
    Check(::mkdtemp(pattern.data()) != nullptr);
    folder = pattern;
    subwindata::Write(folder / "Trial_Pak");
    files.InitDir((folder / "Trial_Pak").string().c_str());
    MemMan = &memory;
    GameBitDepth = bd32;
    unit = new TSubWinUnit(nullptr);
    Check(unit->Init(&files));
    unit->SetGlyphMakersForTesting(glyphs.Makers());
    // Registered after the font library's own clean-up, so run before it.
    std::atexit([] {
      Rig& r = Get();
      delete r.unit;
      r.unit = nullptr;
      std::error_code ec;
      std::filesystem::remove_all(r.folder, ec);
    });
  }
  static Rig& Get() {
    static Rig* rig = new Rig;  // kept to the end: the unit outlives every input
    return *rig;
  }

  std::filesystem::path folder;
  RvMemMan memory;
  RvFileMan files;
  glyphtest::StubGlyphSet glyphs;
  TSubWinUnit* unit = nullptr;
};

RvString Text(Input& in) {
  const int n = in.Byte() % 72;
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(in.Byte());
  return RvString(s.data(), static_cast<unsigned>(s.size()));
}

bool OutlineExact(TSubWinUnit& u) {
  return textwindowtest::IsWholeOutline(u.NovelTextPlane(), u.NovelShadowPlane());
}

}  // namespace

// fontconfig loses a few bytes of its parsed configuration in some runs of
// this program (in its XML reader, at Init, never in the windows' code); the
// unit tests, which run with leak detection, cover the unit's own releases.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

// The unit is made before the first input, so that what the font library
// keeps for the process is not taken for a leak of an input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Rig::Get();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TSubWinUnit& u = *Rig::Get().unit;
  u.HideNovelWin(true);
  u.HideLogWin(true);
  u.ClearNovelText();
  u.ClearLogText();
  u.SetNovelWaitMark(false, 0);
  u.SetLogRange(0);
  u.SetAutoSign(false);
  u.SetSkipSign(false);

  Input in{data, size};
  for (int op = 0; op < 48 && in.n > 0; ++op) {
    switch (in.Byte() % 18) {
      case 0: {
        const int speed = in.Int();
        u.AddNovelText(speed, Text(in));
        break;
      }
      case 1:
        u.NovelNewLine();
        break;
      case 2:
        u.ClearNovelText();
        break;
      case 3: {
        const int column = in.Int();
        const int line = in.Int();
        const RvString ruby = Text(in);
        const int length = in.Int();
        u.AddNovelRuby(column, line, ruby, length);
        break;
      }
      case 4: {
        const bool shown = in.Byte() & 1;
        u.SetNovelWaitMark(shown, in.Int());
        break;
      }
      case 5:
        (in.Byte() & 1) ? u.ShowNovelWin(in.Byte() & 1) : u.HideNovelWin(in.Byte() & 1);
        break;
      case 6: {
        const int ticks = in.Int();
        u.NovelWinUpdate(ticks, in.Byte() % 8 == 0);
        break;
      }
      case 7:
        u.AddLogText(Text(in));
        break;
      case 8:
        u.LogNewLine();
        break;
      case 9:
        u.ClearLogText();
        break;
      case 10:
        u.SetLogRange(in.Int());
        break;
      case 11:
        u.SetLogPos(in.Int());
        break;
      case 12:
        u.ShowLogVoiceIcon(in.Int());
        break;
      case 13:
        (in.Byte() & 1) ? u.ShowLogWin(in.Byte() & 1) : u.HideLogWin(in.Byte() & 1);
        break;
      case 14: {
        const int ticks = in.Int();
        u.LogWinUpdate(ticks, in.Byte() % 8 == 0);
        break;
      }
      case 15: {
        const int y = in.Int();
        const bool drag = in.Byte() & 1;
        if (drag)
          u.LogBarMouseMove(u.LogBar, TShiftState{ssLeft}, 0, y);
        else
          u.LogBarMouseDown(u.LogBar, mbLeft, TShiftState{ssLeft}, 0, y);
        break;
      }
      case 16:
        (in.Byte() & 1) ? u.LogUpClick(u.LogUp) : u.LogDownClick(u.LogDown);
        break;
      default:
        (in.Byte() & 1) ? u.SetAutoSign(in.Byte() & 1) : u.SetSkipSign(in.Byte() & 1);
        break;
    }
    Check(u.GetLogPos() >= 0 && u.GetLogPos() <= u.GetLogRange());
    Check(u.RubyCount() >= 0 && u.RubyCount() <= TSubWinUnit::kRubySlots);
  }
  for (int i = 0; i < 3; ++i) {
    u.NovelWinUpdate(1, false);
    u.LogWinUpdate(1, false);
  }
  Check(OutlineExact(u));
  u.NovelWinUpdate(1, true);
  u.LogWinUpdate(1, true);
  Check(!u.IsNovelWinBusy() && !u.IsLogWinBusy());
  Check(OutlineExact(u));
  for (int i = 0; i < TSubWinUnit::kRubySlots; ++i)
    Check(u.RubySlot(i).text[kRubyMaxBytes] == '\0');
  return 0;
}
