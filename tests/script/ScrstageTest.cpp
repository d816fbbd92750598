// The commands for the stage: the pending background and characters, the two
// kinds of commit, who speaks, and the stage effects. Stages are written as
// in Stagetext.h.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "Commandtable.h"
#include "Stagetext.h"
#include "tools/scrasm/Opcodes.h"

namespace {

using commandtable::Records;
using commandtable::Row;
using stagetext::SetNext;
using stagetext::SetNow;

// The pending stage before the command.
commandtable::Edit Pending(const std::string& stage) {
  // The lambda keeps its own copy of the text, because the edit runs later, when the caller's
  // temporary string is gone.
  return [stage](Records& r) { SetNext(r.game, stage); };
}
// A stage that is shown and pending alike.
commandtable::Edit Standing(const std::string& stage) {
  // Both stages get the same text, so whatever differs after the command was planned by it.
  // Pending alone leaves the shown stage empty.
  return [stage](Records& r) {
    SetNow(r.game, stage);
    SetNext(r.game, stage);
  };
}
// After a commit: what is shown, and what stays pending.
void Committed(Records& r, const std::string& now, const std::string& next) {
  // The two texts differ on purpose. The shown stage keeps the motion marks and the characters on
  // their way out, while the pending one is left with the characters standing still: "s3=1<7*"
  // shown leaves "s3=1" pending. The next plan then starts from a stage at rest.
  SetNow(r.game, now);
  SetNext(r.game, next);
}
// The fill writes bytes, so it gives the value 1 only as long as a flag is one byte wide. sizeof
// is taken on the array members themselves and covers all their slots.
void AllSpeak(Records& r) {
  std::memset(r.game.FSpeakNow, 1, sizeof r.game.FSpeakNow);
  std::memset(r.game.FSpeakNext, 1, sizeof r.game.FSpeakNext);
}
// Clears both arrays before marking, so the result doesn't depend on what a row started with, such
// as AllSpeak. A slot of -1 marks nobody.
commandtable::Edit OnlySpeaks(int slot) {
  return [slot](Records& r) {
    std::memset(r.game.FSpeakNow, 0, sizeof r.game.FSpeakNow);
    std::memset(r.game.FSpeakNext, 0, sizeof r.game.FSpeakNext);
    // The shown and the pending flag change together: the speaker commands take effect at once and
    // don't wait for a commit.
    if (slot >= 0) r.game.FSpeakNow[slot] = r.game.FSpeakNext[slot] = 1;
  };
}

class StageCommands : public commandtable::CommandTable {};

// There are two kinds of commit. Fade and its relatives copy the background, the characters and
// the priority to the shown stage, call FadeStage and put the fade speed back to 100. ActionChar
// copies the characters and the priority only, and leaves the background pending and the speed
// alone. SetBG, SetPriority and FadeSpeed touch just the pending values and make no call.
TEST_F(StageCommands, BackgroundAndCommits) {
  RunRows({
      {"SetBG alone changes only the pending background", "SetBG 1500", nullptr,
       [](Records& r) { r.game.FBgNext = 1500; }},
      {"Fade commits the whole stage and opens the album entry",
       "SetBG 1500\n Fade 3",
       [](Records& r) {
         // The character has both a motion and a speaking flag, so that the row can show that a
         // commit drops the first from the pending stage and keeps the second.
         SetNext(r.game, "s3=1<7* speak:000100000");
         r.game.FPriorityNext = 2;
         // Any value but 100 would do; it makes the reset after the fade visible.
         r.game.FFadeSpeed = 250;
       },
       [](Records& r) {
         // Shown and pending background agree after the commit, as nothing clears the pending one.
         r.game.FBgNext = r.game.FBgNow = 1500;
         Committed(r, "s3=1<7* speak:000100000", "s3=1 speak:000100000");
         r.game.FPriorityNow = 2;
         r.game.FFadeSpeed = 100;
         // The album id is the code without its thousands, and flags start at id 500: 1500 gives
         // 500, which is flag 0. A fade to such a background opens the entry without a SetAlbum.
         r.system.SetAlbumFlag(0);
       },
       {"FadeStage(3)"},
       true},
      {"FadeBG",
       "FadeBG 1699 4",
       nullptr,
       [](Records& r) {
         r.game.FBgNext = r.game.FBgNow = 1699;
         // 1699 gives id 699 and so flag 199, the last one.
         r.system.SetAlbumFlag(199);
       },
       {"FadeStage(4)"},
       true},
      {"FadeBG of a negative code opens no entry",
       "FadeBG -500 1",
       nullptr,
       [](Records& r) { r.game.FBgNext = r.game.FBgNow = -500; },
       {"FadeStage(1)"},
       true},
      {"SetWhite and SetBlack", "SetBlack\n SetWhite", nullptr,
       [](Records& r) { r.game.FBgNext = 998; }},
      {"WhiteOut",
       "WhiteOut 1",
       nullptr,
       [](Records& r) { r.game.FBgNext = r.game.FBgNow = 998; },
       {"FadeStage(1)"},
       true},
      {"BlackOut",
       "BlackOut 2",
       [](Records& r) { r.game.FBgNow = r.game.FBgNext = 5; },
       [](Records& r) { r.game.FBgNext = r.game.FBgNow = 999; },
       {"FadeStage(2)"},
       true},
      {"FadeSpeed 0 stores 1", "FadeSpeed 0", nullptr, [](Records& r) { r.game.FFadeSpeed = 1; }},
      {"FadeSpeed -5 stores 1", "FadeSpeed -5", nullptr, [](Records& r) { r.game.FFadeSpeed = 1; }},
      {"after the next Fade the speed is 100 again",
       "FadeSpeed 250\n Fade 1",
       nullptr,
       nullptr,
       {"FadeStage(1)"},
       true},
      {"ActionChar commits the characters only",
       "SetBG 1500\n ActionChar",
       [](Records& r) {
         SetNext(r.game, "s2=1<-1*");
         r.game.FPriorityNext = 3;
         // Not mentioned in the expected state, so it must still be 250 afterwards: only a fade
         // uses up the speed.
         r.game.FFadeSpeed = 250;
       },
       [](Records& r) {
         // Only FBgNext is set. The new background goes on waiting for a fade while the characters
         // are already shown.
         r.game.FBgNext = 1500;
         Committed(r, "s2=1<-1*", "s2=1");
         r.game.FPriorityNow = 3;
       },
       {"ActionChar()"},
       true},
      {"a transition into rain starts its sound after the stage",
       "Fade 1",
       [](Records& r) {
         r.game.SetWeather(2);
         // Still pending, so no rain sound belongs to the stage yet. The rain sound follows the
         // shown background, not the planned one.
         r.game.FBgNext = 1003;
       },
       [](Records& r) {
         // Once the commit has shown 1003, its variant 1 applies and the sound can be chosen. That
         // is why UpdateRainSound() comes after FadeStage(1) in the list of calls.
         r.game.FBgNow = 1003;
         r.game.FRainSound = 7;  // power 100 is level 2, in variant 1
       },
       {"FadeStage(1)", "UpdateRainSound()"},
       true},
      {"SetPriority", "SetPriority 3", nullptr, [](Records& r) { r.game.FPriorityNext = 3; }},
      {"SetPriority 4 and -1 are ignored", "SetPriority 4\n SetPriority -1"},
      {"Effect", "Effect 4", nullptr, nullptr, {"StartEffect(4)"}, true},
      {"Effect -1 reaches the scene as a number",
       "Effect -1",
       nullptr,
       nullptr,
       {"StartEffect(4294967295)"},
       true},
  });
}

// The Set commands only change the plan, and a refused one leaves the pending stage exactly as it
// was. The LK and UL commands, AllMoveChar and AllHideChar also commit through ActionChar(), and
// ChangeChar through FadeStage(2), even when their own change was refused; what was planned
// earlier is then shown. In these rows LK may shift the other characters to make or close room,
// while UL leaves those it doesn't replace or exchange where they are.
TEST_F(StageCommands, Characters) {
  // Three characters at slots 1, 3 and 5. 0x110 picks the left one and 0x130 picks the one at slot
  // 3. Hiding the left one with LK brings character 2 from slot 3 to slot 1; with UL it stays.
  const std::string three = "s1=1 s3=2 s5=3";
  // The rows for refused commands start with somebody on the pending stage, so that a plan wrongly
  // cleared or half made would show up as a difference.
  RunRows({
      // The command is written (id, slot, motion, mode); swapped, the mode
      // would be no mode and the plan refused.
      {"SetShowChar takes the motion before the mode", "SetShowChar 5 3 0x201 0x1001",
       Pending("s4=2"), Pending("s3=5<4* s4=2")},
      {"SetShowChar with the mode and the motion swapped is refused",
       "SetShowChar 5 3 0x1001 0x201", Pending("s4=2")},
      {"SetShowChar vanishing is refused", "SetShowChar 5 3 0x230 0x1000", Pending("s4=2")},
      {"SetShowChar of a negative id, slot 9 or a selector is refused",
       "SetShowChar -1 3 0x220 0x1000\n SetShowChar 5 9 0x220 0x1000\n"
       " SetShowChar 5 0x103 0x220 0x1000",
       Pending("s4=2")},
      {"ShowCharLK beside 1 and 5",
       "ShowCharLK 9 6",
       Standing("s1=1 s5=2"),
       [](Records& r) { Committed(r, "s0=1<1 s5=2 s6=9<7*", "s0=1 s5=2 s6=9"); },
       {"ActionChar()"},
       true},
      {"ShowCharLK with a negative id still commits",
       "ShowCharLK -1 2",
       Pending("s4=1<7*"),
       [](Records& r) { Committed(r, "s4=1<7*", "s4=1"); },
       {"ActionChar()"},
       true},
      {"ShowCharLK to a selector commits what was planned",
       "ShowCharLK 9 0x103",
       Pending("s1=1<7*"),
       [](Records& r) { Committed(r, "s1=1<7*", "s1=1"); },
       {"ActionChar()"},
       true},
      {"ShowCharUL over a standing character",
       "ShowCharUL 9 3",
       Standing("s3=1"),
       [](Records& r) { Committed(r, "s3=9<23* l3=1>23*", "s3=9"); },
       {"ActionChar()"},
       true},
      {"SetHideChar plans only", "SetHideChar 0x130 0x270 0x1000", Pending(three),
       Pending("s1=1 s5=3 l3=2>23*")},
      {"SetHideChar appearing, with mode 0x1002 or a slot for a selector is refused",
       "SetHideChar 0x130 0x220 0x1000\n SetHideChar 0x130 0x270 0x1002\n"
       " SetHideChar 3 0x270 0x1000",
       Pending(three)},
      {"HideCharLK of the left one",
       "HideCharLK 0x110",
       Standing(three),
       [](Records& r) { Committed(r, "s1=2<3 s5=3 l1=1>-1*", "s1=2 s5=3"); },
       {"ActionChar()"},
       true},
      {"HideCharUL of the left one",
       "HideCharUL 0x110",
       Standing(three),
       [](Records& r) { Committed(r, "s3=2 s5=3 l1=1>-1*", "s3=2 s5=3"); },
       {"ActionChar()"},
       true},
      {"HideCharLK of a motion commits only",
       "HideCharLK 0x230",
       Pending("s1=1<7*"),
       [](Records& r) { Committed(r, "s1=1<7*", "s1=1"); },
       {"ActionChar()"},
       true},
      {"SetMoveChar fixed exchanges", "SetMoveChar 0x102 4 0x1001", Pending("s2=1 s4=2"),
       Pending("s2=2<4 s4=1<2")},
      {"SetMoveChar entering, to a selector or to slot 9 is refused",
       "SetMoveChar 0x102 0x260 0x1000\n SetMoveChar 0x102 0x105 0x1000\n"
       " SetMoveChar 0x102 9 0x1000",
       Pending("s2=1 s4=2")},
      {"MoveCharLK into a slot",
       "MoveCharLK 0x100 4",
       Standing("s0=1 s3=2 s5=3"),
       [](Records& r) { Committed(r, "s3=2 s4=1<0 s5=3", "s3=2 s4=1 s5=3"); },
       {"ActionChar()"},
       true},
      {"MoveCharUL exchanges",
       "MoveCharUL 0x102 4",
       Standing("s2=1 s4=2"),
       [](Records& r) { Committed(r, "s2=2<4 s4=1<2", "s2=2 s4=1"); },
       {"ActionChar()"},
       true},
      {"AllMoveChar leftward off",
       "AllMoveChar 0x208",
       Standing("s2=1 s7=3"),
       [](Records& r) { Committed(r, "l2=1>-1* l7=3>50*", ""); },
       {"ActionChar()"},
       true},
      {"AllMoveChar appearing commits only",
       "AllMoveChar 0x220",
       Pending("s1=1<7*"),
       [](Records& r) { Committed(r, "s1=1<7*", "s1=1"); },
       {"ActionChar()"},
       true},
      {"AllHideChar",
       "AllHideChar",
       Standing("s0=1 s3=2"),
       [](Records& r) { Committed(r, "l0=1>-1* l3=2>23*", ""); },
       {"ActionChar()"},
       true},
      {"SetChangeChar keeps the flags", "SetChangeChar 0x103 8", Pending("s3=1<7* speak:000100000"),
       Pending("s3=8<7* speak:000100000")},
      {"SetChangeChar of a negative id or nobody is refused",
       "SetChangeChar 0x103 -1\n SetChangeChar 0x104 8", Pending("s3=1")},
      {"ChangeChar commits with transition 2",
       "ChangeChar 0x103 8",
       [](Records& r) {
         // Standing returns an edit, which is called here at once so that the row can set the
         // speed as well.
         Standing("s3=1")(r);
         r.game.FFadeSpeed = 250;
       },
       [](Records& r) {
         // The new graphics take the slot in place, with no motion mark and nobody leaving, so
         // both stages read the same.
         Committed(r, "s3=8", "s3=8");
         // ChangeChar commits the way a fade does, and so it also uses up the fade speed.
         r.game.FFadeSpeed = 100;
       },
       {"FadeStage(2)"},
       true},
      {"ChangeChar of nobody still commits",
       "ChangeChar 0x104 8",
       Pending("s3=1<7*"),
       [](Records& r) { Committed(r, "s3=1<7*", "s3=1"); },
       {"FadeStage(2)"},
       true},
  });
}

// Every command here that sets or clears flags also calls SpeakOff(). SpeakPos looks at the low
// four bits only: 0x15 gives slot 5, and -1 gives 15, which is no slot, so all flags end up
// cleared.
TEST_F(StageCommands, Speakers) {
  // Besides the rows, the table gets an empty list of texts and the speaker lines for the script:
  // graphics 10 and 999 belong to speaker 2, graphics 11 to speaker 3. The SpeakChar rows depend
  // on these pairs.
  RunRows(
      {
          {"SpeakPos 0x15 marks slot 5 only",
           "SpeakPos 0x15",
           AllSpeak,
           OnlySpeaks(5),
           {"SpeakOff()"}},
          {"SpeakPos 8 marks the second in-between slot",
           "SpeakPos 8",
           nullptr,
           OnlySpeaks(8),
           {"SpeakOff()"}},
          // The low four bits 9..15 name no slot.
          {"SpeakPos 9 marks none", "SpeakPos 9", AllSpeak, OnlySpeaks(-1), {"SpeakOff()"}},
          {"SpeakPos -1 marks none", "SpeakPos -1", AllSpeak, OnlySpeaks(-1), {"SpeakOff()"}},
          {"SpeakPosAll", "SpeakPosAll", nullptr, AllSpeak, {"SpeakOff()"}},
          {"SpeakClear", "SpeakClear", AllSpeak, OnlySpeaks(-1), {"SpeakOff()"}},
          {"SpeakOn", "SpeakOn 500", nullptr, nullptr, {"SpeakOn(500)"}},
          {"SpeakOn of a negative time is 0", "SpeakOn -3", nullptr, nullptr, {"SpeakOn(0)"}},
          {"SpeakOff", "SpeakOff", nullptr, nullptr, {"SpeakOff()"}},
          {"SpeakChar marks the shown slots of the speaker's graphics",
           "SpeakChar 2",
           [](Records& r) {
             // Slots 0 and 7 show graphics 10 and slot 8 shows 999, all of speaker 2. Slot 4
             // belongs to speaker 3 and must stay unmarked.
             SetNow(r.game, "s0=10 s4=11 s7=10 s8=999");
             SetNext(r.game, "s1=10");  // pending, not shown
           },
           [](Records& r) {
             // One speaker may stand on the stage more than once, and all the matching slots are
             // marked.
             for (int slot : {0, 7, 8}) r.game.FSpeakNow[slot] = r.game.FSpeakNext[slot] = 1;
           },
           {"SpeakOff()"}},
          {"SpeakChar -1 clears every flag",
           "SpeakChar -1",
           [](Records& r) {
             SetNow(r.game, "s0=10");
             // All flags start set, so the row can tell clearing them from leaving them alone.
             AllSpeak(r);
           },
           OnlySpeaks(-1),
           {"SpeakOff()"}},
          {"SpeakChar passes graphics outside the speaker table",
           "SpeakChar 2",
           [](Records& r) {
             SetNow(r.game, "s0=1000 s1=10");
             // Put straight into the field. As an index it would lie far past the end of the
             // speaker table, so slot 2 has to be passed over and slot 1 still be marked.
             r.game.FCharNow.FShowId[2] = INT_MAX;
           },
           OnlySpeaks(1),
           {"SpeakOff()"}},
      },
      {}, ".speaker 10 2\n.speaker 11 3\n.speaker 999 2\n");
}

// Every command, with each argument in turn set to values no script should
// pass, on a stage with characters: the run ends, waits, or fails with
// EGameErr (a text the script lacks), and a silent run leaves the same
// state as a visible one.
class CommandSweep : public storyfixture::StoryTest {};

// Builds one script with a block and a scene for each case, then plays every case twice from the
// same start, first visible and then silent. It doesn't say what a command should do with a bad
// value, only that nothing but EGameErr is thrown and that both runs agree.
TEST_F(CommandSweep, OutOfRangeArgumentsOfEveryCommand) {
  // The ends of int, -1 and 0, then 9 as the first number past slots 0..8, values in the selector
  // and motion ranges, and 0x10103, whose low 16 bits look like the selector 0x103.
  const std::vector<long long> values = {INT_MIN, -1, 0, 9, 16, 0x1FF, 0x2FF, 0x10103, INT_MAX};
  std::vector<std::string> codes;
  // The cases come from the assembler's own table, so a command added there is swept without a
  // change here. A command with three arguments gives 3 * 9 = 27 cases.
  for (const scrasm::OpInfo& op : scrasm::AllOps()) {
    if (!op.command) continue;
    for (int arg = 0; arg < op.inputs; ++arg) {
      for (const long long v : values) {
        std::string code;
        for (int k = 0; k < op.inputs; ++k) {
          // The other arguments are 1, which is also the reference of the script's only text. A
          // text argument left at 1 is therefore found, and any failure comes from the value being
          // tried.
          code += " PUSH " + std::to_string(k == arg ? v : 1) + "\n";
        }
        codes.push_back(code + " " + op.name + "\n");
      }
    }
    // With no arguments the loops above never run, so the command is added once by itself.
    if (op.inputs == 0) codes.push_back(std::string(" ") + op.name + "\n");
  }
  // Block t has no scene and is never started. It is there to put one text into the script, which
  // gets reference 1.
  std::string source = ".script 1\n.block t\n PUSH \"あ\"\n EXIT\n";
  for (std::size_t i = 0; i < codes.size(); ++i) {
    source += ".block c" + std::to_string(i) + "\n" + codes[i] + " EXIT\n.scene c" +
              std::to_string(i) + " c" + std::to_string(i) + "\n";
  }
  Build({source + ".speaker 1 1\n"});
  Engine();

  // Returns nothing and hands its results out through references, because ASSERT_TRUE needs a
  // function returning void. A failed assertion leaves only this lambda, with out not written.
  const auto run = [&](std::size_t i, bool silent, TGameStat& out, bool& failed) {
    *game = TGameStat();
    system = TSystemStat();
    // Both runs must draw the same random numbers, otherwise the states could differ for no fault
    // of the command.
    GameRandom = RvRandom();
    engine->SetSilent(silent);
    ASSERT_TRUE(engine->StartScene(("c" + std::to_string(i)).c_str()));
    // Set after the scene has started, so that the command surely meets these characters. The
    // stage has a character on its way out and, in the pending half, a motion and one more
    // character not yet shown.
    stagetext::SetNow(*game, "s0=1 s3=2 s7=3 l6=4>7 speak:100100100");
    stagetext::SetNext(*game, "s0=1 s3=2<-1* s7=3 s8=5 l6=4>7");
    // With the window already open, a text command goes on to its text instead of stopping to show
    // the window.
    game->FTextShown = 1;
    failed = false;
    try {
      // Run returns true once the script has ended. If it stops, a result of 0 is supplied, which
      // answers a choice or a battle. After four runs the case is given up without an error, since
      // waiting is allowed.
      for (int k = 0; k < 4 && !engine->Run(); ++k) engine->SetResult(0);
    } catch (const EGameErr&) {
      failed = true;
    }
    // Copied after a failure too, so the comparison also covers what a command changed before it
    // threw.
    out = *game;
  };
  // The table of read messages lies outside TGameStat, so resetting the game doesn't reset it. The
  // image is put back before each run, or the silent run would find messages that the visible one
  // had marked.
  commandtable::ReadMesImage image;
  image.Take();
  auto visible = std::make_unique<TGameStat>();
  auto silent = std::make_unique<TGameStat>();
  for (std::size_t i = 0; i < codes.size(); ++i) {
    SCOPED_TRACE(codes[i]);
    bool visibleFailed = false, silentFailed = false;
    image.Put();
    run(i, false, *visible, visibleFailed);
    image.Put();
    run(i, true, *silent, silentFailed);
    EXPECT_EQ(visibleFailed, silentFailed);
    // An empty string means that no field differs.
    EXPECT_EQ(commandtable::Differences(*visible, *silent), "");
  }
  // Later tests in the same process get the table as it was before the sweep.
  image.Put();
}

}  // namespace
