// The calendar, the choices, the place plate and the notice over what
// scripts and slot saves bring: arbitrary choice and notice texts, place
// numbers, novel lines and stored dates, in any order with the windows'
// updates (finish on and off) and drawing. Nothing may crash or hang; a
// choice cell keeps its NUL, the digit blocks stay digits, the choices stay
// on the screen and the focus on one of them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "archive/Rvfileman.h"
#include "foundation/Rvmemman.h"
#include "fuzz/support/FuzzInput.h"
#include "game/Gamedata.h"
#include "game/Gamedef.h"
#include "graphics/Lurgbbits.h"
#include "screens/Usubwin.h"
#include "tests/support/GlyphStub.h"
#include "tests/support/SubwinData.h"

// fontconfig keeps a few blocks of its own configuration for the process
// once the notice's face is looked up; what the unit allocates is checked
// by its tests, which require its memory manager to end empty.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace {

using fuzzsupport::Check;
using fuzzsupport::Input;

// One unit over the generated data for the whole process.
struct Scene {
  Scene() {
    MemMan = &mem;
    GameBitDepth = bd32;
    std::string pattern = (std::filesystem::temp_directory_path() / "vnfuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    folder = pattern;
    subwindata::Write(folder);
    files.InitDir(folder.c_str());
    unit = std::make_unique<TSubWinUnit>(nullptr);
    Check(unit->Init(&files));
    unit->SetGlyphMakersForTesting(glyphs.Makers());
    unit->AttachCalendar(&root);
    unit->AttachPlaceWin(&root);
    unit->AttachInfoWin(&root);
    unit->AttachSelWin(&root);
    dest.SetBitDepth(bd32);
    dest.Resize(TScreenModule::kScreenWidth, TScreenModule::kScreenHeight);
    Check(dest.Create());
  }
  ~Scene() {
    unit.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  RvMemMan mem;
  std::string folder;
  RvFileMan files;
  glyphtest::StubGlyphSet glyphs;
  TLuRGBPanel root{nullptr};
  std::unique_ptr<TSubWinUnit> unit;
  TLuRGBBits dest{nullptr};
};

std::string Text(Input& in) {
  const int n = in.Byte() % 96;
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(in.Byte());
  return s;
}

// A broken rule ends the run as a crash, naming the rule.
void Require(bool ok, const char* rule) {
  if (ok) return;
  std::fprintf(stderr, "broken: %s\n", rule);
  std::abort();
}

void CheckWindows(TSubWinUnit& u) {
  for (int i = 0; i < TSubWinUnit::kSelRows; ++i)
    Require(u.ChoiceCell(i)[kTextCellLastByte] == 0, "a choice cell ends with its NUL");
  for (TLuRGBPanel* p : {u.Month1, u.Month2, u.Day1, u.Day2, u.Hour1, u.Hour2, u.Min1, u.Min2})
    Require(p->GetBlockIndex() >= 0 && p->GetBlockIndex() <= 9, "digit blocks are digits");
  const int f = u.GetChoiceFocus();
  // (A choice emptied after it took the focus keeps it until the next
  // opening, which resets it.)
  Require(f >= -1 && f < TSubWinUnit::kSelRows, "the focus is none or a choice");
  Require(u.ShownSubTicks() >= 0 && u.ShownSubTicks() < TSubWinUnit::kCalTicksPerMinute,
          "the sub-minute ticks stay within a minute");
  Require(u.InfoWin->GetOffsetX() >= 0, "the notice starts on the screen");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scene scene;
  TSubWinUnit& u = *scene.unit;
  // Every input starts from the windows at rest on 1/1 00:00.
  GameStat = TGameStat();
  u.SyncCalendar();
  u.HideDate(true);
  u.HideTime(true);
  u.ClearChoices();
  u.HideSelWin(true);
  u.HidePlace();
  u.HideInfo();
  Input in{data, size};
  for (int op = 0; op < 64 && in.n > 0; ++op) {
    switch (in.Byte() % 16) {
      case 0:
        u.ClearChoices();
        break;
      case 1: {
        const int index = in.Int();
        u.SetChoice(index, RvString(Text(in).c_str()));
        break;
      }
      case 2:
        u.SetChoiceFocus(in.Int());
        break;
      case 3:
        in.Byte() & 1 ? u.ChoiceFocusUp() : u.ChoiceFocusDown();
        break;
      case 4:
        // Placed after its choices are set, as the scene does.
        u.SetSelWinPosition(in.Int());
        Require(u.SelBase->GetOffsetY() + u.SelBase->GetSizeY() <= TScreenModule::kScreenHeight,
                "the choices stand on the screen");
        break;
      case 5:
        in.Byte() & 1 ? u.ShowSelWin(in.Byte() & 1) : u.HideSelWin(in.Byte() & 1);
        break;
      case 6:
        u.ShowPlace(in.Int());
        break;
      case 7:
        u.ShowInfo(RvString(Text(in).c_str()));
        break;
      case 8:
        in.Byte() & 1 ? u.HidePlace() : u.HideInfo();
        break;
      case 9:
        GameStat.FMonth = in.Byte();
        GameStat.FDay = in.Byte();
        GameStat.FHour = in.Byte();
        GameStat.FMinute = in.Byte();
        GameStat.FMilliSec = in.Int();
        if (in.Byte() & 1) u.SyncCalendar();
        break;
      case 10: {
        const int which = in.Byte();
        const bool atOnce = which & 4;
        if (which & 1)
          which & 2 ? u.ShowDate(atOnce) : u.HideDate(atOnce);
        else
          which & 2 ? u.ShowTime(atOnce) : u.HideTime(atOnce);
        break;
      }
      case 11:
        u.SelAreaClick(u.SelAreaPanel(in.Byte() % TSubWinUnit::kSelRows));
        break;
      case 12:
        u.SelAreaMouseEnter(u.SelAreaPanel(in.Byte() % TSubWinUnit::kSelRows));
        break;
      case 13:
        for (TLuRGBPanel* p : {u.DateWin, u.TimeWin, u.PlaceWin, u.InfoWin, u.SelWin})
          if (p->GetVisible()) p->Draw(&scene.dest, p->GetOffsetX(), p->GetOffsetY());
        break;
      default: {
        const int ticks = in.Int();
        const bool finish = in.Byte() & 1;
        const int updates = 1 + in.Byte() % 8;
        for (int i = 0; i < updates; ++i) {
          u.CalendarUpdate(ticks, finish);
          u.SelWinUpdate(ticks, finish);
          u.PlaceUpdate(ticks, finish);
          u.InfoUpdate(ticks, finish);
        }
        break;
      }
    }
    CheckWindows(u);
  }
  return 0;
}
