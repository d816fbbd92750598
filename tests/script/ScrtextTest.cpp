// The commands for text, waits, choices, movies, the cursor and story
// control, and the text step that hands a message to the scene piece by
// piece.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Commandtable.h"

namespace {

using commandtable::Cp;
using commandtable::Records;
using commandtable::Row;

// The order matters: a text's reference is its place in this list, counted from 1. The list goes
// to RunRows together with the rows, so that the script numbers its texts the same way.
const std::vector<std::string> kTexts = {"あいう", "かんじ", "右へ", "左へ", "待つ", "漢字"};
// Gives the reference of a listed text, so "あいう" is 1 and "漢字" is 6. Counting starts at 1 because
// 0 stands for no text, as in Select. A text missing from the list gives 7 rather than an error.
int Ref(const std::string& text) {
  return static_cast<int>(std::find(kTexts.begin(), kTexts.end(), text) - kTexts.begin()) + 1;
}

void Shown(Records& r) {
  r.game.FTextShown = 1;
}
// Changes nothing, as a fresh game already has its window hidden. It only lets a row name that
// state.
void Hidden(Records&) {}
// Puts one character on the page, so that clearing it or starting a new line makes a difference
// that can be seen.
void Line(Records& r) {
  r.game.AppendPageText(Cp("あ"));
}
// What a text shown whole leaves: the piece on the page and in the backlog,
// nothing pending, the message read.
void Shows(Records& r, int id, const std::string& text) {
  // The order follows the text step. The message is set first, because MarkMessageRead takes no
  // argument and works on the current message; its text then moves to the page and the pending
  // text is emptied.
  r.game.SetMessage(id, Cp(text));
  r.game.AppendPageText(Cp(text));
  r.game.SetMessageText(RvString());
  r.game.MarkMessageRead();
}

class TextCommands : public commandtable::CommandTable {};

// The flag after the calls is true where the command stops the run for the scene to act. Commands
// that find nothing to do, such as TextShow on a shown window, make no call and don't stop. Where
// a row has no starting edit it begins with a hidden window, a shown cursor and novel mode off.
TEST_F(TextCommands, Table) {
  const std::vector<Row> rows = {
      {"Text on a hidden window shows the window and stops before the text",
       "Text \"あいう\"",
       Hidden,
       [](Records& r) {
         // The message is only pending: nothing is on the page or marked read yet. The window has
         // to be shown first, and the text goes out in a later run.
         r.game.SetMessage(Ref("あいう"), Cp("あいう"));
         r.game.FTextShown = 1;
       },
       {"UpdateTextWindow()"},
       true},
      {"Text on a shown window goes out in the same run",
       "Text \"あいう\"",
       Shown,
       [](Records& r) { Shows(r, Ref("あいう"), "あいう"); },
       {"ShowText(60, あいう)"},
       true},
      {"Text of a string slot takes the slot's reference as its id, never marked read",
       "SETSTR 3 \"かんじ\"\n GETSTR 3\n Text",
       Shown,
       [](Records& r) {
         r.game.SetString(3, Cp("かんじ"));
         // The top bit marks a reference to a string slot and the low bits hold the slot, so slot
         // 3 is -2147483645. Being negative, it can't collide with the references of script texts,
         // which count up from 1.
         Shows(r, INT_MIN | 3, "かんじ");
       },
       {"ShowText(60, かんじ)"},
       true},
      {"NewLine", "NewLine", Line, [](Records& r) { r.game.NewPageLine(); }, {"NewLine()"}},
      {"NewPage", "NewPage", Line, [](Records& r) { r.game.ClearPage(); }, {"NewPage()"}},
      {"TextShow on a hidden window",
       "TextShow",
       Hidden,
       [](Records& r) { r.game.FTextShown = 1; },
       {"UpdateTextWindow()"},
       true},
      {"TextShow on a shown window does nothing", "TextShow", Shown},
      {"TextHide on a shown window",
       "TextHide",
       Shown,
       [](Records& r) { r.game.FTextShown = 0; },
       {"UpdateTextWindow()"},
       true},
      {"TextHide on a hidden window does nothing", "TextHide"},
      {"TextSpeed 0 is instant text", "TextSpeed 0", nullptr,
       [](Records& r) { r.game.FTextSpeed = 0; }},
      {"TextSpeed 3000", "TextSpeed 3000", nullptr, [](Records& r) { r.game.FTextSpeed = 3000; }},
      {"TextSpeed 3001 is ignored", "TextSpeed 3001"},
      {"TextSpeed -1 is ignored", "TextSpeed -1"},
      {"NovelMode 1 from the message window clears the page",
       "NovelMode 1",
       Line,
       [](Records& r) {
         // Changing the mode empties the page in both directions, so text laid out for one window
         // never stands in the other.
         r.game.ClearPage();
         r.game.FNovelMode = 1;
       },
       {"SwitchNovelMode()"},
       true},
      {"NovelMode 5 counts as on",
       "NovelMode 5",
       nullptr,
       [](Records& r) { r.game.FNovelMode = 1; },
       {"SwitchNovelMode()"},
       true},
      {"NovelMode 1 in novel mode neither clears nor stops", "NovelMode 1",
       [](Records& r) {
         // The mode is already on, so the line added next must survive: no clearing, no call and
         // no stop.
         r.game.FNovelMode = 1;
         Line(r);
       }},
      {"NovelMode 0 from novel mode",
       "NovelMode 0",
       [](Records& r) {
         r.game.FNovelMode = 1;
         Line(r);
       },
       [](Records& r) {
         r.game.ClearPage();
         r.game.FNovelMode = 0;
       },
       {"SwitchNovelMode()"},
       true},
      {"Locate",
       "Locate 5 2",
       nullptr,
       [](Records& r) { r.game.LocatePage(5, 2); },
       {"RestoreText()"}},
      {"Locate outside the page moves nothing but still restores",
       "Locate 26 2",
       nullptr,
       nullptr,
       {"RestoreText()"}},
      {"Ruby over the last columns of the line",
       "Ruby \"かんじ\" 2",
       [](Records& r) { r.game.AppendPageText(Cp("漢字")); },
       [](Records& r) { r.game.AddRuby(Cp("かんじ"), 2); },
       {"AddRuby(0)"},
       true},
      {"Ruby on a page with 16 rubies is refused", "Ruby \"かんじ\" 2",
       [](Records& r) { r.game.FRubyCount = 16; }},
      {"TextSize has no range", "TextSize -7", nullptr, [](Records& r) { r.game.FTextSize = -7; }},
      {"Wait", "Wait 500", nullptr, nullptr, {"Wait(500)"}, true},
      {"Wait hands a negative time to the scene as it is",
       "Wait -1",
       nullptr,
       nullptr,
       {"Wait(-1)"},
       true},
      {"KeyWait clears the skip-disable and page-wait flags",
       "KeyWait",
       [](Records& r) {
         r.game.FSkipDisabled = 1;
         r.game.FPageWait = 1;
       },
       [](Records& r) {
         r.game.FSkipDisabled = 0;
         r.game.FPageWait = 0;
         // KeyWait and PageWait both use wait type 1 and the same call to the scene; FPageWait
         // alone tells them apart.
         r.game.FWaitType = 1;
       },
       {"KeyWait()"},
       true},
      {"PageWait",
       "PageWait",
       [](Records& r) { r.game.FSkipDisabled = 1; },
       [](Records& r) {
         r.game.FSkipDisabled = 0;
         r.game.FPageWait = 1;
         r.game.FWaitType = 1;
       },
       {"KeyWait()"},
       true},
      {"GoTitle ends the run there", "GoTitle\n SETV 1 1"},
      {"GoBattle waits for the result",
       "GoBattle 7",
       nullptr,
       [](Records& r) {
         // The battle number is kept in the same field that the movie commands use.
         r.game.FMovieArg = 7;
         r.game.FWaitType = 4;
         // Marks that the wait needs an answer, as it does for Select. KeyWait and PageWait leave
         // it unset.
         r.game.FWaitResult = 1;
       },
       {"GoBattle()"},
       true},
      {"Select in the message window; a reference 0 is an empty choice",
       "Select \"右へ\" \"左へ\" 0 \"待つ\"",
       Line,
       [](Records& r) {
         r.game.SetSelectText(0, Cp("右へ"));
         r.game.SetSelectText(1, Cp("左へ"));
         // The third choice was reference 0 and stays empty, but "待つ" keeps its place 3. Choices
         // aren't moved up to close the gap.
         r.game.SetSelectText(3, Cp("待つ"));
         r.game.FWaitType = 2;
         r.game.FWaitResult = 1;
       },
       {"OpenChoice()"},
       true},
      {"Select in the novel window after text opens on a new line",
       "Select \"右へ\" 0 0 0",
       [](Records& r) {
         r.game.FNovelMode = 1;
         Line(r);
       },
       [](Records& r) {
         // The line already holds text, so the choices start below it, and NewLine() reaches the
         // scene before OpenChoice(). On an empty line this step is left out, as the next row
         // shows.
         r.game.NewPageLine();
         r.game.SetSelectText(0, Cp("右へ"));
         r.game.FWaitType = 2;
         r.game.FWaitResult = 1;
       },
       {"NewLine()", "OpenChoice()"},
       true},
      {"Select in the novel window on an empty line",
       "Select \"右へ\" 0 0 0",
       [](Records& r) { r.game.FNovelMode = 1; },
       [](Records& r) {
         r.game.SetSelectText(0, Cp("右へ"));
         r.game.FWaitType = 2;
         r.game.FWaitResult = 1;
       },
       {"OpenChoice()"},
       true},
      {"ExSelect leaves 0 at once",
       "ExSelect 3",
       nullptr,
       [](Records& r) { r.game.FExSelect = 3; },
       {},
       false,
       {0}},
      {"SkipDisable", "SkipDisable 5", nullptr, [](Records& r) { r.game.FSkipDisabled = 1; }},
      {"SkipDisable 0", "SkipDisable 0", [](Records& r) { r.game.FSkipDisabled = 1; },
       [](Records& r) { r.game.FSkipDisabled = 0; }},
      {"SetStage", "SetStage 4", nullptr, [](Records& r) { r.game.SetStage(4); }},
      {"Random of 1, 0 and -5",
       "Random 1\n Random 0\n Random -5",
       nullptr,
       nullptr,
       {},
       false,
       {0, 0, 0}},
      {"SetAlbum 1500 is album id 500", "SetAlbum 1500", nullptr,
       [](Records& r) { r.system.SetAlbumFlag(0); }},
      {"SetAlbum 699", "SetAlbum 699", nullptr, [](Records& r) { r.system.SetAlbumFlag(199); }},
      {"SetAlbum 700, -500 and -1500 set nothing", "SetAlbum 700\n SetAlbum -500\n SetAlbum -1500"},
      {"ShowCursor",
       "ShowCursor",
       [](Records& r) { r.game.FCursorShown = 0; },
       [](Records& r) { r.game.FCursorShown = 1; },
       {"UpdateCursor()"}},
      {"ShowCursor on a shown cursor does nothing", "ShowCursor"},
      {"HideCursor",
       "HideCursor",
       nullptr,
       [](Records& r) { r.game.FCursorShown = 0; },
       {"UpdateCursor()"}},
      {"HideCursor on a hidden cursor does nothing", "HideCursor",
       [](Records& r) { r.game.FCursorShown = 0; }},
      {"ShowMovie",
       "ShowMovie 3",
       nullptr,
       [](Records& r) {
         r.game.FMovieArg = 3;
         // A movie's flag is 181 plus its number, so movie 3 sets 184.
         r.system.SetAlbumFlag(184);
       },
       {"PlayMovie(3)"},
       true},
      {"ShowMovie 18 is the last album flag",
       "ShowMovie 18",
       nullptr,
       [](Records& r) {
         r.game.FMovieArg = 18;
         // 181 + 18 = 199, the end of the flags. The two rows below use numbers so large that no
         // flag may be set, though the movie is still played; added to 181, the largest int would
         // overflow.
         r.system.SetAlbumFlag(199);
       },
       {"PlayMovie(18)"},
       true},
      {"ShowMovie at the top of the range sets no flag",
       "ShowMovie 2147483647",
       nullptr,
       [](Records& r) { r.game.FMovieArg = INT_MAX; },
       {"PlayMovie(2147483647)"},
       true},
      {"ShowMovie at the bottom of the range sets no flag",
       "ShowMovie -2147483648",
       nullptr,
       [](Records& r) { r.game.FMovieArg = INT_MIN; },
       {"PlayMovie(2147483648)"},
       true},
      {"ShowOpening",
       "ShowOpening",
       nullptr,
       [](Records& r) { r.system.SetAlbumFlag(180); },
       {"PlayOpening()"},
       true},
      {"ShowEnding sets flag 181 whatever the number",
       "ShowEnding 2",
       nullptr,
       [](Records& r) {
         r.game.FMovieArg = 2;
         // Fixed at 181, while the number 2 is still stored in FMovieArg.
         r.system.SetAlbumFlag(181);
       },
       {"PlayEnding()"},
       true},
      {"BacklogClear", "BacklogClear",
       [](Records& r) {
         Line(r);
         // The backlog gets both a finished line and a voice, so clearing only one of them would
         // be noticed.
         r.game.AddBacklogLine();
         r.game.SetBacklogVoice(12);
       },
       [](Records& r) { r.game.ClearBacklog(); }},
      {"ShowPlace",
       "ShowPlace 12",
       nullptr,
       [](Records& r) { r.game.FPlace = 12; },
       {"ShowPlace()"}},
      {"Dict with every sign",
       "Dict 5",
       nullptr,
       [](Records& r) { r.game.SetDictEntry(5); },
       {"SetDictSign()"}},
      {"Dict with new signs only, on an entry already seen", "Dict 5",
       [](Records& r) {
         // In mode 1 the sign appears only for an entry not seen before. The entry is recorded in
         // every mode; the setting decides just whether SetDictSign() is called.
         r.config.DPopMode = 1;
         r.system.SetDictFlag(5, true);
       },
       [](Records& r) { r.game.SetDictEntry(5); }},
      {"Dict with new signs only, on a new entry",
       "Dict 5",
       [](Records& r) {
         r.config.DPopMode = 1;
         // Another entry has been seen, not this one. A check of the wrong flag would suppress the
         // sign for entry 5.
         r.system.SetDictFlag(6, true);
       },
       [](Records& r) { r.game.SetDictEntry(5); },
       {"SetDictSign()"}},
      {"Dict with signs off", "Dict 5", [](Records& r) { r.config.DPopMode = 2; },
       [](Records& r) { r.game.SetDictEntry(5); }},
      {"Dict with an unknown sign setting shows none", "Dict 5",
       [](Records& r) { r.config.DPopMode = 7; }, [](Records& r) { r.game.SetDictEntry(5); }},
      {"Dict -1 records no entry",
       "Dict -1",
       [](Records& r) { r.game.SetDictEntry(4); },
       nullptr,
       {"SetDictSign()"}},
  };
  // The texts must be passed along, or the ids from Ref would not match those in the script.
  RunRows(rows, kTexts);
}

// A second generator in the same starting state predicts the results. It draws for 10, 10 and
// 65536 only; if Random 1, 0 or -5 took a draw as well, the later numbers would no longer match.
TEST_F(TextCommands, RandomDrawsFromTheGameGeneratorAndOnlyForTwoOrMore) {
  Build(
      {".script 1\n.block r\n Random 10\n Random 1\n Random 10\n Random 0\n Random -5\n"
       " Random 65536\n EXIT\n.scene R r\n"});
  Engine().StartScene("R");
  // Reset after the scene has started, so that both generators begin level when the script runs.
  GameRandom = RvRandom();
  RvRandom same;
  // The draws in a braced list are made from left to right, which gives them the order of the
  // script.
  const std::vector<int> want = {same.Random(10), 0, same.Random(10), 0, 0, same.Random(65536)};
  EXPECT_TRUE(engine->Run());
  EXPECT_EQ(Stack(), want);
  // Comparing the whole generator also catches an extra draw after the last number, which the
  // stack could not show.
  EXPECT_EQ(std::memcmp(&GameRandom, &same, sizeof same), 0);
}

// The text step: each case is one message under a text speed, with the calls
// of every run until the script ends, the page it leaves, and whether the
// message is read after the first run.
struct StepCase {
  const char* what;
  int speed;
  // Script source, not the finished text: "\\n" here is a backslash and an n, the marker for a
  // line break, and "\\p" is the marker for a page break.
  std::string text;
  // One list of calls for each run of the engine. The last run is the one that ends the script, so
  // an empty list at the end means that only the exit was left.
  std::vector<std::vector<std::string>> runs;
  // The lines on the page at the end. Text before a page break is gone from it.
  std::vector<std::string> page;
  // False where the first piece leaves something pending, even if that is only a marker.
  bool readAtOnce = true;
};

class TextStep : public commandtable::CommandTable {};

// A message goes out in pieces, with a stop after each piece of text. Markers are carried out at
// the start of the next run and take no stop themselves, so leading line breaks run on into the
// first letters. A message counts as read only when nothing of it is pending, which is why a final
// "\\n" needs one more run.
TEST_F(TextStep, PiecesMarkersSpeedsAndReadMarks) {
  // The time handed to ShowText is 30000 / speed in these cases: 300 at speed 100 and 10 at speed
  // 3000. Speed 0 gives 0, and a name line gets 0 at any speed tried here.
  const std::vector<StepCase> cases = {
      {"speed 100", 100, "あい", {{"ShowText(300, あい)"}, {}}, {"あい"}},
      {"speed 0 is instant", 0, "あい", {{"ShowText(0, あい)"}, {}}, {"あい"}},
      {"speed 3000", 3000, "あい", {{"ShowText(10, あい)"}, {}}, {"あい"}},
      {"a name line shows at once",
       100,
       "【名前】\\nあい",
       {{"ShowText(0, 【名前】)"}, {"NewLine()", "ShowText(300, あい)"}, {}},
       {"【名前】", "あい"},
       false},
      {"two line breaks before three letters take no stop",
       100,
       "\\n\\nあいう",
       {{"NewLine()", "NewLine()", "ShowText(300, あいう)"}, {}},
       {"", "", "あいう"}},
      {"a final marker stays pending, and the message is read once it goes",
       100,
       "あ\\n",
       {{"ShowText(300, あ)"}, {"NewLine()"}},
       {"あ", ""},
       false},
      {"a page break",
       100,
       "あ\\pい\\nう",
       {{"ShowText(300, あ)"},
        {"NewPage()", "ShowText(300, い)"},
        {"NewLine()", "ShowText(300, う)"},
        {}},
       {"い", "う"},
       false},
      // 0x83 0x5C and 0x95 0x5C end in a backslash that is no marker.
      {"a backslash inside a double-byte character",
       100,
       "ソn表p",
       {{"ShowText(300, ソn表p)"}, {}},
       {"ソn表p"}},
  };
  // A text's reference is its place among the distinct texts.
  std::vector<std::string> texts;
  for (const StepCase& c : cases) {
    // The first three cases share the text "あい" and so share one reference and one read mark.
    // Adding it twice would shift the numbers of all the texts after it.
    if (std::find(texts.begin(), texts.end(), c.text) == texts.end()) texts.push_back(c.text);
  }
  std::string source = ".script 1\n";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    source += ".block s" + std::to_string(i) + "\n TextSpeed " + std::to_string(cases[i].speed) +
              "\n Text \"" + cases[i].text + "\"\n EXIT\n.scene s" + std::to_string(i) + " s" +
              std::to_string(i) + "\n";
  }
  Build({source});
  Engine().StartScene("s0");  // the read-message table now holds the script
  commandtable::ReadMesImage image;
  // Taken while no message of this script has been shown, so putting it back makes them all unread
  // again.
  image.Take();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const StepCase& c = cases[i];
    SCOPED_TRACE(c.what);
    std::unique_ptr<TGameStat> visible;
    // The visible pass has to come first, as the silent one is compared with the copy it leaves.
    for (const bool silent : {false, true}) {
      // Without this the second pass, and the cases with the same text, would find the message
      // read already, and the check after the first run would mean nothing.
      image.Put();
      *game = TGameStat();
      engine->SetSilent(silent);
      ASSERT_TRUE(engine->StartScene(("s" + std::to_string(i)).c_str()));
      // With a hidden window the first run would stop before the text and all the expected runs
      // would be off by one.
      game->FTextShown = 1;
      // The read mark is found by script number and text reference, and the reference counts from
      // 1.
      const int key = ReadMesKey(
          1, static_cast<int>(std::find(texts.begin(), texts.end(), c.text) - texts.begin()) + 1);
      for (std::size_t run = 0; run < c.runs.size(); ++run) {
        host.calls.clear();
        const bool ended = engine->Run();
        // Ending too early is as wrong as ending too late, so each run is checked and not just the
        // last.
        EXPECT_EQ(ended, run + 1 == c.runs.size()) << run;
        // A silent engine calls nothing but still stops at the same places, so it needs the same
        // number of runs.
        EXPECT_EQ(host.calls, silent ? std::vector<std::string>{} : c.runs[run]) << run;
        if (run == 0) {
          EXPECT_EQ(ReadMesTable.IsRead(key), c.readAtOnce);
        }
      }
      EXPECT_TRUE(ReadMesTable.IsRead(key));
      EXPECT_TRUE(game->IsMessageEmpty());
      std::vector<std::string> page;
      // FPageLine is the index of the current line, so it is included. A message ending in a line
      // break leaves an empty last line, as in the page "あ", "".
      for (int line = 0; line <= game->FPageLine; ++line) {
        page.push_back(platform::Cp932ToUtf8(game->GetPageLine(line).GetConstStr()));
      }
      EXPECT_EQ(page, c.page);
      // The backlog holds the same lines.
      const int count = game->GetBacklogCount();
      // There may be more lines than on the page, because a page break empties the page only. The
      // assertion also protects the index count - 1 below.
      ASSERT_GE(count, static_cast<int>(c.page.size()));
      EXPECT_EQ(platform::Cp932ToUtf8(game->GetBacklogLine(count - 1).GetConstStr()),
                c.page.back());
      if (!silent) {
        // A copy, since the game is reset before the silent pass.
        visible = std::make_unique<TGameStat>(*game);
      } else {
        EXPECT_EQ(commandtable::Differences(*visible, *game), "");
      }
    }
  }
  image.Put();
}

TEST_F(TextStep, AMessageLongerThanThePendingFieldIsCutOnACharacter) {
  // 128 two-byte letters: 256 bytes, cut to 254 since the 255th byte starts
  // a letter.
  std::string text;
  // Two bytes each in the game's encoding, though three in this UTF-8 source.
  for (int i = 0; i < 128; ++i) text += "あ";
  Build({".script 1\n.block b\n TextSpeed 0\n Text \"" + text + "\"\n EXIT\n.scene S b\n"});
  Engine().StartScene("S");
  game->FTextShown = 1;
  // The run stops after the piece of text, so the script has not ended yet.
  EXPECT_FALSE(engine->Run());
  ASSERT_EQ(host.calls.size(), 1u);
  std::string cut;
  // 127 letters of two bytes make the 254 bytes that fit. The last letter is dropped whole, not
  // split.
  for (int i = 0; i < 127; ++i) cut += "あ";
  EXPECT_EQ(host.calls[0], "ShowText(0, " + cut + ")");
}

}  // namespace
