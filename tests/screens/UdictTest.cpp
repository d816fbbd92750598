// The glossary: its two files read into entries and an order, whatever their
// bytes; the list with its cursor, wheel and scroll bar; the term mode and
// the switch between the modes; closing to the owner or to the title; and
// what it draws. Lines render through a stub glyph maker, so that nothing
// depends on a font.
#include "screens/Udict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Rvmemman.h"
#include "game/Gamedef.h"
#include "platform/Keystate.h"
#include "screens/Udicttable.h"
#include "support/ExtrasData.h"
#include "support/FormDump.h"
#include "support/GlyphStub.h"
#include "support/TitleFixture.h"

namespace {

using Lines = std::vector<std::string>;

// ---- The files ----------------------------------------------------------------------------

struct Table {
  dict::TDictTable table;
  explicit Table(const std::string& text, const std::string& sort = "") {
    RvStringList s;
    s.SetText(text.c_str());
    table.ReadText(s);
    s.SetText(sort.c_str());
    table.ReadSort(s);
  }
  Lines Entry(int e) const {
    Lines out;
    for (int i = 0; i < table.entries[e].count; ++i) out.push_back(table.Line(e, i).c_str());
    return out;
  }
};

TEST(DictTable, HeadsOpenEntriesThatKeepTheirTitleAndFiveLines) {
  const Table t(
      "before any head\r\n"
      "12:Term twelve:with colon\r\n1\r\n2\n3\r4\r\n\r\n6\r\n7\r\n"
      "200:bad head\r\ndropped\r\n"
      "3:Three\r\nthree's line\r\n7 no colon\r\n"
      "99999999999999999999999:huge\r\nalso dropped\r\n"
      "5:\r\n");
  EXPECT_EQ(t.Entry(12), (Lines{"Term twelve:with colon", "1", "2", "3", "4", ""}));
  EXPECT_EQ(t.Entry(3), (Lines{"Three", "three's line", "7 no colon"}));
  EXPECT_EQ(t.Entry(5), Lines{""});
  EXPECT_EQ(t.table.entries[0].first, -1);
  EXPECT_EQ(t.table.count, 13);

  // A head seen again starts its entry afresh; the count follows the
  // highest good head only.
  const Table again("159:Old\r\nold\r\n159:New\r\n300:x\r\n");
  EXPECT_EQ(again.Entry(159), Lines{"New"});
  EXPECT_EQ(again.table.count, 160);
  EXPECT_EQ(Table("").table.count, 0);
}

TEST(DictTable, SortLinesGiveTheEntryOfEachPositionAndAnyOtherValueItsOwn) {
  const Table t("", "7\r\n160\r\n-5\r\nabc\r\n 9 \r\n0\r\n\r\n42\r\n");
  const int expected[] = {7, 1, 2, 3, 9, 0, 6, 7, 8};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(t.table.order[i], expected[i]) << i;
  for (int i = 9; i < dict::kEntries; ++i) EXPECT_EQ(t.table.order[i], i);

  // At most 160 lines are read.
  std::string many;
  for (int i = 0; i < 170; ++i) many += "1\r\n";
  const Table m("", many);
  for (int i = 0; i < dict::kEntries; ++i) ASSERT_EQ(m.table.order[i], 1);
}

TEST(DictTable, ALongLineIsCutAtACharacterBoundary) {
  // 用 in code page 932 after one single-byte character: the cut at 256
  // bytes would split a character.
  std::string line = "x";
  while (line.size() < 400) line += "\x97\x70";
  const Table t("1:" + line + "\r\n");
  const std::string kept = t.table.Line(1, 0).c_str();
  EXPECT_EQ(kept.size(), 255u);
  EXPECT_EQ(kept, line.substr(0, 255));
}

// ---- The screen -----------------------------------------------------------------------------

// n entries "k:Tk" with one text line "k text".
std::string Entries(int n) {
  std::string s;
  for (int k = 0; k < n; ++k)
    s += std::to_string(k) + ":T" + std::to_string(k) + "\r\nline " + std::to_string(k) + "\r\n";
  return s;
}

struct Owner {
  bool Handle(int code) {
    codes.push_back(code);
    return true;
  }
  std::vector<int> codes;
};

class Glossary : public titletest::TitleScreenTest {
 public:
  void WriteMoreData() override { extrasdata::WriteDictPictures(DataFolder()); }
  void TearDown() override {
    if (dict_) {
      dict_->Hide();
      dict_->Release();
      MemMan->Delete(dict_);
    }
    TitleScreenTest::TearDown();
  }

  TDictUnit& Make(const std::string& text, const std::string& sort = "") {
    if (!text.empty()) WriteData("Dict.txt", text);
    if (!sort.empty()) WriteData("DictSort.txt", sort);
    dict_ = MemMan->CreateVCL<TDictUnit>(GameForm);
    dict_->SetGlyphMakerForTesting(&glyphs_);
    EXPECT_TRUE(dict_->Init(FileMan));
    dict_->Show(*GameForm);
    Rendered();
    return *dict_;
  }
  // The texts rendered since the last call.
  Lines Rendered() {
    Lines out(glyphs_.texts.begin(), glyphs_.texts.end());
    glyphs_.texts.clear();
    return out;
  }
  // Row r of a text layer holds rendered text.
  bool RowInked(int panel, int r) const {
    return dict_->TextLayer(panel)->PGet(glyphtest::kInset + 1, 34 * r + glyphtest::kInset + 1) ==
           255;
  }
  // A fresh wait, as the game thread's next one.
  void NextWait() {
    thread_->SetRequest(-1);
    GameForm->SetHooksSuspended(false);
  }
  void Wheel(int delta) {
    TMesQueue q;
    q.kind = TMesQueue::kMouseWheel;
    q.x = 500;
    q.y = 100;
    q.wheel = delta;
    form_->PushInput(q);
    GameForm->DispatchInput();
  }

  glyphtest::StubGlyphMaker glyphs_{30, 900};
  TDictUnit* dict_ = nullptr;
};

TEST_F(Glossary, TheListShowsSixTitlesInTheSortOrderAndTheSelectedExplanation) {
  TDictUnit& d = Make(Entries(20), "19\r\n3\r\n");
  d.Open(0, -1, -1);
  EXPECT_EQ(Rendered(), (Lines{"T19", "T3", "T2", "T3", "T4", "T5", "T19", "line 19"}));
  EXPECT_TRUE(d.ScrollBar->GetVisible());
  EXPECT_FALSE(d.DictList->GetVisible());
  EXPECT_FALSE(d.DictTerm->GetVisible());
  EXPECT_FALSE(d.CursorPanel->GetVisible());
  for (int r = 0; r < 6; ++r) EXPECT_TRUE(RowInked(0, r)) << r;

  // A click on the fourth row: the decide sound, the cursor there, its
  // explanation below. The row under the pointer counts from 2 pixels above.
  Click(64 + 100, 40 + 34 * 3 - 2);
  EXPECT_EQ(d.GetCursor(), 3);
  EXPECT_TRUE(d.CursorPanel->GetVisible());
  EXPECT_EQ(d.CursorPanel->GetOffsetY(), 102);
  EXPECT_EQ(Rendered(), (Lines{"T3", "line 3"}));
  EXPECT_EQ(titletest::PlayedSe(), std::vector<int>{0});

  // Row 6 (below the list) hides the cursor; leaving hides it too.
  const int rows[][2] = {{0, 0},   {31, 0},  {32, 1},   {201, 5},
                         {202, 6}, {203, 6}, {204, -1}, {-1, -1}};
  for (const auto& c : rows) EXPECT_EQ(TDictUnit::RowAt(c[0]), c[1]) << c[0];
  d.DictText1MouseMove(d.DictText1, {}, 10, 203);
  EXPECT_FALSE(d.CursorPanel->GetVisible());
  d.DictText1MouseMove(d.DictText1, {}, 10, 40);
  EXPECT_TRUE(d.CursorPanel->GetVisible());
  d.DictText1MouseLeave(d.DictText1);
  EXPECT_FALSE(d.CursorPanel->GetVisible());
}

TEST_F(Glossary, TwentyEntriesScrollToThirteenByWheelAndFourteenByTheBar) {
  TDictUnit& d = Make(Entries(20));
  d.Open(0, -1, -1);
  EXPECT_EQ(d.GetMaxScroll(), 14);
  for (int i = 0; i < 20; ++i) Wheel(-120);
  EXPECT_EQ(d.GetScroll(), 13);
  EXPECT_EQ(d.Slider->GetOffsetY(), 13 * 183 / 14);
  Wheel(120);
  EXPECT_EQ(d.GetScroll(), 12);

  // The bar: its area lies at (995, 33) of the screen.
  Click(1000, 33 + 19 + 183);
  EXPECT_EQ(d.GetScroll(), 14);
  EXPECT_EQ(d.Slider->GetOffsetY(), 183);
  EXPECT_EQ(Rendered().back(), "T19");  // T14..T19 listed
  const int bar[][2] = {{0, 0}, {19, 0}, {19 + 92, 7}, {300, 14}};
  for (const auto& c : bar) EXPECT_EQ(d.ScrollAt(c[0]), c[1]) << c[0];
  // Dragging with the left button held follows the pointer; without it,
  // nothing moves.
  d.ScrollAreaMouseMove(d.ScrollArea, {}, 5, 19);
  EXPECT_EQ(d.GetScroll(), 14);
  d.ScrollAreaMouseMove(d.ScrollArea, {ssLeft}, 5, 19);
  EXPECT_EQ(d.GetScroll(), 0);
  EXPECT_EQ(d.Slider->GetOffsetY(), 0);
  titletest::PlayedSe().clear();
  Wheel(120);  // at the top: no sound, nothing moves
  EXPECT_EQ(d.GetScroll(), 0);
  EXPECT_TRUE(titletest::PlayedSe().empty());
}

TEST_F(Glossary, FiveEntriesKeepScrollZeroWithTheSliderAtTheBottom) {
  TDictUnit& d = Make(Entries(5));
  d.Open(0, -1, -1);
  EXPECT_EQ(d.GetMaxScroll(), -1);
  EXPECT_EQ(d.GetScroll(), 0);
  EXPECT_EQ(d.Slider->GetOffsetY(), 183);
  EXPECT_EQ(Rendered(), (Lines{"T0", "T1", "T2", "T3", "T4", "T0", "line 0"}));
  EXPECT_FALSE(RowInked(0, 5));
  Wheel(-120);
  d.ShowList(d.ScrollAt(200));
  EXPECT_EQ(d.GetScroll(), 0);
  // A row below the entries selects nothing to explain.
  d.SelectRow(5);
  EXPECT_FALSE(d.DictText2->GetVisible());
}

TEST_F(Glossary, TheTermModeShowsTwoTermsAndSwitchesToTheListAndBack) {
  TDictUnit& d = Make(Entries(20));
  d.Open(1, 4, 9);
  EXPECT_EQ(Rendered(), (Lines{"T4", "line 4", "T9", "line 9"}));
  EXPECT_FALSE(d.ScrollBar->GetVisible());
  EXPECT_TRUE(d.DictList->GetVisible());
  EXPECT_FALSE(d.DictTerm->GetVisible());
  EXPECT_TRUE(RowInked(1, 1));
  EXPECT_FALSE(RowInked(1, 2));

  // Terms outside 0..159 hide their panels.
  d.Open(1, 160, -5);
  EXPECT_FALSE(d.DictText1->GetVisible());
  EXPECT_FALSE(d.DictText2->GetVisible());
  d.Open(1, 4, 9);

  d.ModeChangeClick(d.DictList);
  EXPECT_EQ(d.GetMode(), 0);
  EXPECT_TRUE(d.ScrollBar->GetVisible());
  EXPECT_FALSE(d.DictList->GetVisible());
  EXPECT_TRUE(d.DictTerm->GetVisible());
  d.ShowList(3);
  d.SelectRow(2);
  d.ModeChangeClick(d.DictTerm);
  EXPECT_EQ(d.GetMode(), 1);
  EXPECT_FALSE(d.ScrollBar->GetVisible());
  EXPECT_FALSE(d.CursorPanel->GetVisible());
  // Back to the list where it was left.
  d.ModeChangeClick(d.DictList);
  EXPECT_EQ(d.GetScroll(), 3);
  EXPECT_EQ(d.GetCursor(), 2);
  EXPECT_EQ(Rendered().back(), "line 5");

  // Opened as the list, the mode buttons stay hidden and do nothing.
  d.Open(0, 4, 9);
  titletest::PlayedSe().clear();
  d.ModeChangeClick(d.DictList);
  EXPECT_EQ(d.GetMode(), 0);
  EXPECT_FALSE(d.DictList->GetVisible());
  EXPECT_FALSE(d.DictTerm->GetVisible());
  EXPECT_TRUE(titletest::PlayedSe().empty());
}

TEST_F(Glossary, ClosingReportsToTheOwnerOrEndsTheWaitWithZero) {
  TDictUnit& d = Make(Entries(8));
  d.Open(0, -1, -1);
  Click(879 + 5, 516 + 5);  // the exit
  EXPECT_TRUE(WaitEnded());
  EXPECT_EQ(Request(), 0);
  EXPECT_EQ(titletest::PlayedSe(), std::vector<int>{0});

  NextWait();
  Owner owner;
  d.SetCallback(RvMethodCallback1<Owner, bool, int>(&owner, &Owner::Handle));
  titletest::PlayedSe().clear();
  Click(500, 500, mbRight);   // on the base
  Click(1000, 100, mbRight);  // on the scroll bar
  Click(100, 60, mbRight);    // on the list
  EXPECT_EQ(owner.codes, (std::vector<int>{seClosed, seClosed, seClosed}));
  EXPECT_EQ(titletest::PlayedSe(), (std::vector<int>{1, 1, 1}));

  // Logical button 1 closes without a sound.
  titletest::PlayedSe().clear();
  d.InputProc(1, Keys({platform::VK_ESCAPE}));
  d.InputProc(1, Keys({platform::VK_ESCAPE}));
  EXPECT_EQ(owner.codes.size(), 4u);
  EXPECT_TRUE(titletest::PlayedSe().empty());
}

TEST_F(Glossary, TheCursorBlinksBrighterAndBackOverSixteenSteps) {
  TDictUnit& d = Make(Entries(8));
  d.Open(0, -1, -1);
  d.InputProc(1, nullptr);
  EXPECT_EQ(d.GetBlink(), 0);  // no blink while the cursor is hidden
  d.SetCursor(1);
  TLuRGBBits row(nullptr);
  row.SetPixFormat(pf32_888);
  row.Resize(4, 1);
  ASSERT_TRUE(row.Create());
  std::vector<int> tones;
  for (int k = 0; k < 16; ++k) {
    // Over 0x80 a channel comes out as the tone itself.
    row.BoxFill(0, 0, 3, 0, 0x808080u);
    d.CursorPanelDraw(d.CursorPanel, &row, 0, 0, 0, 0, 4, 1);
    tones.push_back(static_cast<int>(row.PGet(0, 0) & 0xFF));
    d.InputProc(1, nullptr);
  }
  EXPECT_EQ(d.GetBlink(), 0);
  EXPECT_EQ(tones[0], 128);
  EXPECT_EQ(tones[8], 192);
  EXPECT_EQ(tones[15], 136);
}

// On the page: the text layers lay white over the base picture, and the
// cursor brightens its row (the first blink step keeps the tone at 128).
TEST_F(Glossary, TextReachesThePageWhiteAndTheCursorBrightensItsRow) {
  TDictUnit& d = Make(Entries(3));
  d.Open(0, -1, -1);
  Steps(2);
  platform::ShownImage img = Shown();
  const std::uint32_t base = PagePixel(img, 64 + 600, 40 + 10);
  EXPECT_EQ(PagePixel(img, 64 + 5, 40 + 5), 0xFFFFFFu);      // row 0 of the list
  EXPECT_EQ(PagePixel(img, 64 + 5, 280 + 5), 0xFFFFFFu);     // its explanation
  EXPECT_EQ(PagePixel(img, 64 + 5, 40 + 34 * 3 + 5), base);  // no fourth entry
  EXPECT_EQ(PagePixel(img, 64 + 5, 40 + 34 * 3 - 2), base);  // between the rows

  d.SetCursor(1);
  for (int i = 0; i < 8; ++i) d.InputProc(1, nullptr);  // blink step 8: tone 192
  Steps(1);
  img = Shown();
  const std::uint32_t bright = PagePixel(img, 64 + 600, 40 + 34 + 10);
  for (int shift : {0, 8, 16}) {
    const unsigned c = (base >> shift) & 0xFF;
    EXPECT_EQ((bright >> shift) & 0xFF, std::min(255u, c * 192 / 128)) << shift;
  }
  EXPECT_EQ(PagePixel(img, 64 + 600, 40 + 10), base);
}

TEST_F(Glossary, AMissingPictureFailsInitAndMissingFilesLeaveItEmpty) {
  TDictUnit& d = Make("");
  EXPECT_EQ(d.GetEntryCount(), 0);
  d.Open(0, -1, -1);
  EXPECT_TRUE(Rendered().empty());
  EXPECT_FALSE(d.DictText2->GetVisible());
  d.Release();

  RemoveData("DictSlider.png");
  EXPECT_FALSE(d.Init(FileMan));
  EXPECT_FALSE(d.IsMade());
  EXPECT_EQ(d.TextLayer(0), nullptr);
  EXPECT_EQ(d.DictWin->GetImage(), nullptr);
}

TEST(DictForm, TheDefinitionBuildsTheTwoTextPanelsTheBarAndTheButtons) {
  TDictUnit unit(nullptr);
  EXPECT_EQ(
      formtest::ChangedProperties(&unit),
      "DictWin: TLuRGBPanel AutoSize=False SizeX=1024 SizeY=576 OnMouseDown=DictWinMouseDown "
      "OnMouseWheel=DictWinMouseWheel\n"
      "DictTextMaker: TLuRGBText Visible=False MouseControl=False SizeX=900 SizeY=30 "
      "OnCreate=DictTextMakerCreate OnRelease=DictTextMakerRelease AntiAliase=True FontSize=30 "
      "Font.Charset=SHIFTJIS_CHARSET Font.Height=-60 Font.Size=45\n"
      "DictText1: TLuRGBPanel AutoSize=False Parent=DictWin OffsetX=64 OffsetY=40 SizeX=900 "
      "SizeY=200 OnMouseMove=DictText1MouseMove OnMouseDown=DictText1MouseDown "
      "OnMouseLeave=DictText1MouseLeave OnDraw=DictTextDraw\n"
      "DictText2: TLuRGBPanel MouseControl=False AutoSize=False Parent=DictWin OffsetX=64 "
      "OffsetY=280 SizeX=900 SizeY=200 OnDraw=DictTextDraw\n"
      "CursorPanel: TLuRGBPanel Visible=False MouseControl=False AutoSize=False Parent=DictText1 "
      "SizeX=900 SizeY=30 OnDraw=CursorPanelDraw\n"
      "ScrollBar: TLuRGBPanel Visible=False MouseControl=False AutoSize=False Parent=DictWin "
      "OffsetX=989 OffsetY=15 SizeX=31 SizeY=260\n"
      "ScrollArea: TLuRGBPanel AutoSize=False Parent=ScrollBar OffsetX=6 OffsetY=18 SizeX=17 "
      "SizeY=221 OnMouseMove=ScrollAreaMouseMove OnMouseDown=ScrollAreaMouseDown\n"
      "Slider: TLuRGBPanel MouseControl=False AutoSize=False Parent=ScrollArea SizeX=17 "
      "SizeY=38\n"
      "DictList: TLuRGBPBtn Visible=False Parent=DictWin OffsetX=734 OffsetY=516 "
      "OnClick=ModeChangeClick OnMouseDown=DictWinMouseDown\n"
      "DictTerm: TLuRGBPBtn Visible=False Parent=DictWin OffsetX=734 OffsetY=516 "
      "OnClick=ModeChangeClick OnMouseDown=DictWinMouseDown\n"
      "DictExit: TLuRGBPBtn Parent=DictWin OffsetX=879 OffsetY=516 OnClick=DictExitClick "
      "OnMouseDown=DictWinMouseDown\n");
  // The face is the Gothic of the text windows ("ＭＳ ゴシック" in code page 932).
  EXPECT_EQ(std::string(unit.DictTextMaker->GetFont()->GetName().c_str()),
            "\x82\x6c\x82\x72 \x83S\x83V\x83"
            "b\x83N");
}

}  // namespace
