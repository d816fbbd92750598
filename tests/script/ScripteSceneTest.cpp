// Scenes: starting one, changing to another from the script, resuming a
// saved game, and a whole small story run against the recording scene.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Storyfixture.h"

namespace {

class Scenes : public storyfixture::StoryTest {};

TEST_F(Scenes, StartSceneResetsTheMachineAndSetsTheCalendar) {
  Build(
      {".script 1\n.block a\n EXIT\n.block b\n EXIT\n"
       ".scene Dated a 0402 1000 0403 1200\n"
       ".scene Undated b 0 1234\n"});
  TScriptEngine& e = Engine();

  // The backup is taken before the name is looked up.
  game->SetVar(1, 5);
  EXPECT_FALSE(e.StartScene("Nowhere"));
  EXPECT_EQ(backup->GetVar(1), 5);
  EXPECT_EQ(std::memcmp(game.get(), backup.get(), sizeof(TGameStat)), 0);

  game->Push(3);
  game->PushFrame({1, 2, 3, 0, 0, 0, 0});
  game->FResult = game->FArg = 9;
  game->FWaitType = 1;
  game->FTextSpeed = 40;
  game->SetDate(1224);
  game->SetTime(2330);
  ASSERT_TRUE(e.StartScene("Dated"));
  EXPECT_EQ(game->GetSceneName(), RvString("Dated"));
  EXPECT_EQ(game->FScript, 1);
  EXPECT_EQ(game->FStamp, e.GetScriptStamp(1));
  EXPECT_EQ(game->FPc, e.LabelToPc(0));
  EXPECT_EQ(game->FEnd, 0);
  EXPECT_EQ(game->FStackTop, 0);
  EXPECT_EQ(game->FFrameCount, 0);
  EXPECT_EQ(game->FResult, 0);
  EXPECT_EQ(game->FArg, 0);
  EXPECT_EQ(game->FWaitType, 0);
  EXPECT_EQ(game->FTextSpeed, 500);  // the stage part is reset
  EXPECT_EQ(backup->FTextSpeed, 40);
  EXPECT_EQ((std::vector<int>{game->FMonth, game->FDay, game->FHour, game->FMinute}),
            (std::vector<int>{4, 2, 10, 0}));
  EXPECT_EQ(
      (std::vector<int>{game->FLimitMonth, game->FLimitDay, game->FLimitHour, game->FLimitMinute}),
      (std::vector<int>{4, 3, 12, 0}));

  // Without a start date the date and time stay, whatever the start time
  // says; without a limit date the limit goes.
  game->SetTime(1545);
  ASSERT_TRUE(e.StartScene("Undated"));
  EXPECT_EQ((std::vector<int>{game->FMonth, game->FDay, game->FHour, game->FMinute}),
            (std::vector<int>{4, 2, 15, 45}));
  EXPECT_EQ(game->FLimitMonth, 0);
  EXPECT_EQ(game->FPc, e.LabelToPc(e.FindLabel("b")));
}

TEST_F(Scenes, StartSceneClosesTheBacklogBlock) {
  Build({".script 1\n.block a\n EXIT\n.scene S a\n"});
  TScriptEngine& e = Engine();
  game->ClearBacklog();
  game->FBacklog[0].Assign("line");
  ASSERT_TRUE(e.StartScene("S"));
  EXPECT_EQ(game->FBacklogTail, 4);
  EXPECT_EQ(game->GetBacklogLine(0), RvString("line"));
  // An empty last line is left as it is.
  ASSERT_TRUE(e.StartScene("S"));
  EXPECT_EQ(game->FBacklogTail, 4);
}

TEST_F(Scenes, SceneChangeFromTheScript) {
  Build({".script 1\n.block a\n SETV 0 1\n PUSH 99\n SCNCHG \"T\"\n.scene S a\n",
         ".script 2\n.block t\n SETV 1 1\n EXIT\n.scene T t\n"});
  for (const bool silent : {false, true}) {
    host.calls.clear();
    TScriptEngine& e = Engine();
    e.SetSilent(silent);
    ASSERT_TRUE(e.StartScene("S"));
    EXPECT_TRUE(e.Run());
    // Silent or not, the new scene runs from its first instruction.
    EXPECT_EQ(game->GetVar(1), 1) << silent;
    EXPECT_EQ(game->GetSceneName(), RvString("T"));
    EXPECT_EQ(game->FScript, 2);
    EXPECT_EQ(game->FStackTop, 0);
    EXPECT_EQ(backup->GetVar(0), 1);  // the state at the change
    EXPECT_EQ(host.calls,
              silent ? std::vector<std::string>{} : std::vector<std::string>{"SceneChanged()"});
  }
}

class Resume : public Scenes {
 protected:
  static std::string One(const char* body) {
    return std::string(".script 1\n.block a\n SETV 0 1\n CALL \"scr00002::x\"\n") + body +
           " EXIT\n.scene S a\n";
  }
  static std::string Two(const char* body) {
    return std::string(".script 2\n.block x\n") + body + " RET\n";
  }

  // Saves inside the far call, as a slot save would.
  void Save() {
    ASSERT_TRUE(Engine().StartScene("S"));
    while (game->FScript != 2) engine->Step();
    saved = std::make_unique<TGameStat>(*game);
    savedBackup = std::make_unique<TGameStat>(*backup);
  }
  // Loads the save into a fresh engine.
  void Load() {
    *game = *saved;
    *backup = *savedBackup;
    Engine().ResumeAfterLoad();
  }

  std::unique_ptr<TGameStat> saved, savedBackup;
};

TEST_F(Resume, UnchangedScriptsGoOnWhereTheGameWasSaved) {
  Build({One(" SETV 2 1\n"), Two(" SETV 1 1\n")});
  Save();
  const int pc = game->FPc;
  Load();
  EXPECT_EQ(game->FPc, pc);
  EXPECT_EQ(engine->GetCurrentScript(), 2);
  EXPECT_TRUE(engine->Run());
  EXPECT_EQ((std::vector<int>{game->GetVar(0), game->GetVar(1), game->GetVar(2)}),
            (std::vector<int>{1, 1, 1}));
}

TEST_F(Resume, ARecompiledRunningScriptRestartsTheScene) {
  Build({One(""), Two(" SETV 1 1\n")});
  Save();
  Build({One(""), Two(" SETV 1 2\n")});
  Load();
  EXPECT_EQ(game->GetVar(0), 0);  // the state the scene began with
  EXPECT_EQ(game->FScript, 1);
  EXPECT_EQ(game->FPc, engine->LabelToPc(0));
  EXPECT_TRUE(engine->Run());
  EXPECT_EQ(game->GetVar(1), 2);
}

TEST_F(Resume, ARecompiledCallerRestartsTheSceneToo) {
  Build({One(""), Two(" SETV 1 1\n")});
  Save();
  Build({One(" SETV 2 1\n"), Two(" SETV 1 1\n")});  // only the caller changed
  Load();
  EXPECT_EQ(game->FScript, 1);
  EXPECT_EQ(game->FFrameCount, 0);
  EXPECT_TRUE(engine->Run());
  EXPECT_EQ(game->GetVar(2), 1);
}

TEST_F(Resume, ASceneThatIsGoneEndsTheScript) {
  Build({One(""), Two(" SETV 1 1\n")});
  Save();
  Build({".script 1\n.block a\n EXIT\n.scene Other a\n", Two(" SETV 1 1\n")});
  // A backup taken at a scene change, while the story ran.
  savedBackup->FEnd = 0;
  savedBackup->FScript = 2;
  savedBackup->FPc = saved->FPc;
  Load();
  EXPECT_EQ(game->FEnd, 1);
  EXPECT_TRUE(engine->Run());
  EXPECT_EQ(game->GetVar(1), 0);
}

TEST_F(Resume, DamagedFrameCountsRestartTheScene) {
  Build({One(""), Two(" SETV 1 1\n")});
  Save();
  saved->FFrameCount = 1000;
  Load();
  EXPECT_EQ(game->FFrameCount, 0);
  EXPECT_EQ(game->FScript, 1);
}

// Three scripts: local and far calls, a far call from a far call, and a
// scene change into the third script.
const std::vector<std::string> kStory = {
    ".script 1\n"
    ".block Start\n"
    " SETV 0 1\n"
    " CALL helper\n"
    " PUSH 4\n SWAP\n SETV\n"  // var 4 = what helper returned
    " CALL \"scr00002::Work\"\n"
    " PUSH 5\n SWAP\n SETV\n"  // var 5 = what Work returned
    " SCNCHG \"Second\"\n"
    ".block helper\n GETV 0\n PUSH 10\n ADD\n RET\n"
    ".scene GameStart Start\n",
    ".script 2\n"
    ".block Work\n SETF 10 1\n CALL \"scr00003::Deep\"\n POP\n PUSH 5\n RET\n",
    ".script 3\n"
    ".block Deep\n SETV 2 42\n PUSH 8\n RET\n"
    ".block Final\n SETV 3 7\n EXIT\n"
    ".scene Second Final\n",
};

TEST_F(Scenes, AStoryOfThreeScriptsRunsToItsEnd) {
  Build(kStory);
  for (const bool silent : {false, true}) {
    host.calls.clear();
    *game = TGameStat();
    TScriptEngine& e = Engine();
    e.SetSilent(silent);
    ASSERT_TRUE(e.StartScene("GameStart"));
    EXPECT_TRUE(e.Run()) << e.GetErrorDetail();
    EXPECT_EQ(host.calls,
              silent ? std::vector<std::string>{} : std::vector<std::string>{"SceneChanged()"});
    const std::vector<int> vars = {game->GetVar(0), game->GetVar(2), game->GetVar(3),
                                   game->GetVar(4), game->GetVar(5)};
    EXPECT_EQ(vars, (std::vector<int>{1, 42, 7, 11, 5})) << silent;
    EXPECT_TRUE(game->GetFlag(10));
    EXPECT_EQ(game->FScript, 3);
    EXPECT_EQ(e.GetCurrentScript(), 3);
    EXPECT_EQ(game->GetSceneName(), RvString("Second"));
    EXPECT_EQ(game->FFrameCount, 0);
    EXPECT_EQ(game->FStackTop, 0);
    // The backup is the state at the change.
    EXPECT_EQ(backup->GetVar(5), 5);
    EXPECT_EQ(backup->GetVar(3), 0);
  }
}

}  // namespace
