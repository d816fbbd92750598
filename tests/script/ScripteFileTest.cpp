// The script engine's files: the scene table and the speaker table, and the
// compiled scripts, good and damaged.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Storyfixture.h"

namespace {

using storyfixture::Bytes;
using storyfixture::Get32;
using storyfixture::Put16;
using storyfixture::Put32;

// Two scenes in one script, at different blocks, and a second script.
const char* const kStory =
    ".script 1\n"
    ".block a\n SETV 0 1\n EXIT\n"
    ".block b\n SETV 0 2\n EXIT\n"
    ".scene A a\n.scene B b\n"
    ".script 2\n.block c\n PUSH \"one\"\n PUSH \"two\"\n CALL \"::d\"\n EXIT\n.block d\n RET\n"
    ".scene C c\n";

class Files : public storyfixture::StoryTest {
 protected:
  // The loader's text for a table that fails.
  std::string TableFailure() {
    engine = std::make_unique<TScriptEngine>(Context(), &host);
    try {
      engine->LoadSceneTable();
    } catch (const EGameErr&) {
      EXPECT_FALSE(engine->IsLoaded());
      EXPECT_FALSE(engine->StartScene("A"));
      return engine->GetErrorDetail();
    }
    return "loaded";
  }
};

TEST_F(Files, SceneTables) {
  Build({kStory});
  const Bytes good = ReadBytes(TablePath());
  // Records: "A" at 28 and "B" at 52, 24 bytes each; "C" at 76.
  ASSERT_EQ(good.size(), 28u + 3 * 24);
  const std::string bad = "Scene.tblが不正です。";
  const std::string cut = "Scene.tblのシーン読込みに失敗しました。";
  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
    std::string expect;
  };
  const std::vector<Case> cases = {
      {"bad magic", [](Bytes& t) { t[3] = 'Y'; }, bad},
      {"three bytes", [](Bytes& t) { t.resize(3); }, bad},
      {"short header", [](Bytes& t) { t.resize(20); }, bad},
      {"negative area", [](Bytes& t) { Put32(t, 4, 0xFFFFFFF0u); }, bad},
      {"area past the file", [](Bytes& t) { Put32(t, 4, static_cast<std::uint32_t>(t.size())); },
       cut},
      {"negative count", [](Bytes& t) { Put32(t, 8, 0xFFFFFFFFu); }, bad},
      {"1025 scenes", [](Bytes& t) { Put32(t, 8, 1025); }, bad},
      {"more records than the area holds", [](Bytes& t) { Put32(t, 8, 4); }, bad},
      {"a record of 22 bytes", [](Bytes& t) { Put16(t, 28, 22); }, bad},
      {"a record of 0 bytes", [](Bytes& t) { Put16(t, 52, 0); }, bad},
      {"a record past the area", [](Bytes& t) { Put16(t, 76, 25); }, bad},
      {"a name without its NUL", [](Bytes& t) { t[28 + 23] = 'x'; }, bad},
      {"a name twice", [](Bytes& t) { t[52 + 22] = 'A'; }, bad},
  };
  for (const Case& c : cases) {
    Bytes t = good;
    c.change(t);
    WriteBytes(TablePath(), t);
    EXPECT_EQ(TableFailure(), c.expect) << c.what;
  }
  std::filesystem::remove(TablePath());
  EXPECT_EQ(TableFailure(), "Scene.tblが開けません。");

  // The good table: each name leads to its own block of the one script.
  WriteBytes(TablePath(), good);
  TScriptEngine& e = Engine();
  ASSERT_TRUE(e.IsLoaded());
  for (const auto& [scene, value] : {std::pair{"A", 1}, {"B", 2}}) {
    ASSERT_TRUE(e.StartScene(scene));
    EXPECT_TRUE(e.Run());
    EXPECT_EQ(game->GetVar(0), value) << scene;
  }
  EXPECT_FALSE(e.StartScene("a"));  // names are matched exactly
}

TEST_F(Files, MaximaOfZeroGiveBuffersOf16) {
  Build(
      {".script 1\n.block a\n EXIT\n.scene Small a\n"
       ".script 2\n.block a\n NOP\n NOP\n EXIT\n.scene Large a\n"});
  Bytes t = ReadBytes(TablePath());
  for (int at : {12, 16, 20, 24}) Put32(t, at, 0);
  WriteBytes(TablePath(), t);
  TScriptEngine& e = Engine();
  EXPECT_TRUE(e.StartScene("Small"));  // 14 bytes of code
  EXPECT_TRUE(e.Run());
  EXPECT_FALSE(e.StartScene("Large"));  // 18 bytes: larger than the buffers
  EXPECT_EQ(e.GetCurrentScript(), -1);
  // Maxima beyond what the engine allows are held to its limits.
  for (int at : {12, 16, 20, 24}) Put32(t, at, 0xFFFFFFFFu);
  WriteBytes(TablePath(), t);
  EXPECT_TRUE(Engine().StartScene("Large"));
}

TEST_F(Files, AThousandAndTwentyFourScenes) {
  std::string source = ".script 1\n.block a\n EXIT\n";
  for (int i = 0; i < 1024; ++i) source += ".scene s" + std::to_string(i) + " a\n";
  Build({source});
  TScriptEngine& e = Engine();
  EXPECT_TRUE(e.StartScene("s0"));
  EXPECT_TRUE(e.StartScene("s1023"));
}

TEST_F(Files, SpeakerTable) {
  Build({".speaker 0 5\n.speaker 999 7\n.speaker 120 -3\n" + std::string(kStory)});
  TScriptEngine& e = Engine();
  EXPECT_EQ(e.GetSpeaker(0), 5);
  EXPECT_EQ(e.GetSpeaker(999), 7);
  EXPECT_EQ(e.GetSpeaker(120), -3);
  EXPECT_EQ(e.GetSpeaker(1), -1);
  EXPECT_EQ(e.GetSpeaker(1000), -1);
  EXPECT_EQ(e.GetSpeaker(-1), -1);

  // Rows outside 0..999 are skipped.
  testsupport::WriteText(dataDir + "/SpeakTbl.csv",
                         "Speaker,#Graphic,#Speaker\n#,1000,4\n#,-1,4\n#,3,4\n!\n");
  EXPECT_EQ(Engine().GetSpeaker(3), 4);
  EXPECT_EQ(engine->GetSpeaker(999), -1);

  // Without the file nobody speaks by the table, and that is no failure.
  std::filesystem::remove(dataDir + "/SpeakTbl.csv");
  EXPECT_TRUE(Engine().IsLoaded());
  EXPECT_EQ(engine->GetSpeaker(3), -1);
}

TEST_F(Files, DamagedScriptsAreRefusedWhole) {
  Build({kStory});
  const Bytes good = ReadBytes(ScriptPath(2));
  const std::uint32_t code = Get32(good, 28), strings = Get32(good, 52);
  const std::uint32_t stringBytes = Get32(good, 56);
  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
  };
  const std::vector<Case> cases = {
      {"a cut header", [](Bytes& f) { f.resize(63); }},
      {"a cut string section", [](Bytes& f) { f.pop_back(); }},
      {"negative code offset", [](Bytes& f) { Put32(f, 28, 0xFFFFFFFCu); }},
      {"negative code size", [](Bytes& f) { Put32(f, 32, 0xFFFFFFFEu); }},
      {"code past the file",
       [](Bytes& f) { Put32(f, 28, static_cast<std::uint32_t>(f.size()) - 8); }},
      {"call table past the file", [](Bytes& f) { Put32(f, 44, 0x7FFFFFFF); }},
      {"negative call table size", [](Bytes& f) { Put32(f, 44, 0x80000000u); }},
      {"string section at a negative offset", [](Bytes& f) { Put32(f, 52, 0xFFFFFFFFu); }},
      {"more texts than the table allows", [](Bytes& f) { Put32(f, 60, 17); }},
      {"texts without a section", [](Bytes& f) { Put32(f, 56, 0); }},
      {"more blocks than fit", [](Bytes& f) { Put32(f, 36, 5); }},
      {"three blocks counted, two there", [&](Bytes& f) { Put32(f, 36, 3); }},
      {"a block smaller than its header", [&](Bytes& f) { Put32(f, code, 11); }},
      {"a block past the code", [&](Bytes& f) { Put32(f, code, Get32(f, 32) + 2); }},
      {"the last block past the code", [&](Bytes& f) { Put32(f, code + Get32(f, code), 16); }},
      {"a negative block size", [&](Bytes& f) { Put32(f, code, 0xFFFFFFF0u); }},
      {"a name area without a NUL", [&](Bytes& f) { f[code + 11] = 'x'; }},
      {"an empty name area", [&](Bytes& f) { Put16(f, code + 4, 0); }},
      {"a text entry of 2 bytes", [&](Bytes& f) { Put16(f, strings, 2); }},
      {"a text entry past the section", [&](Bytes& f) { Put16(f, strings + 6, 7); }},
      {"a text without its NUL", [&](Bytes& f) { f[strings + stringBytes - 1] = 'x'; }},
  };
  for (const Case& c : cases) {
    Bytes f = good;
    c.change(f);
    WriteBytes(ScriptPath(2), f);
    TScriptEngine& e = Engine();
    ASSERT_TRUE(e.StartScene("A")) << c.what;
    EXPECT_FALSE(e.LoadScript(2)) << c.what;
    EXPECT_EQ(e.GetCurrentScript(), -1) << c.what;
    EXPECT_FALSE(e.StartScene("C")) << c.what;
    // The script number stays as it was when the load fails.
    EXPECT_EQ(game->FScript, 1) << c.what;
  }
  WriteBytes(ScriptPath(2), good);
  ASSERT_TRUE(Engine().StartScene("C"));
  EXPECT_TRUE(engine->Run());
}

TEST_F(Files, AFailedLoadLeavesNoScriptAndKeepsTheReadMarks) {
  Build({kStory});
  const Bytes good = ReadBytes(ScriptPath(2));
  ReadMesTable.SelectScript(2, 12345);
  ReadMesTable.MarkRead(ReadMesKey(2, 5));
  ASSERT_TRUE(ReadMesTable.IsRead(ReadMesKey(2, 5)));

  // The header and code read well, the texts do not: the new stamp must not
  // reach the read table, and no script counts as loaded.
  Bytes broken = good;
  Put16(broken, Get32(good, 52), 2);
  WriteBytes(ScriptPath(2), broken);
  TScriptEngine& e = Engine();
  ASSERT_TRUE(e.LoadScript(1));
  EXPECT_FALSE(e.LoadScript(2));
  EXPECT_EQ(e.GetCurrentScript(), -1);
  EXPECT_TRUE(ReadMesTable.IsRead(ReadMesKey(2, 5)));
  EXPECT_FALSE(e.ReloadScript());  // the game state's end flag is set: nothing runs

  // The whole file loads, with its own stamp: its old marks go.
  WriteBytes(ScriptPath(2), good);
  EXPECT_TRUE(e.LoadScript(2));
  EXPECT_EQ(e.GetCurrentScript(), 2);
  EXPECT_FALSE(ReadMesTable.IsRead(ReadMesKey(2, 5)));
}

TEST_F(Files, ScriptStamps) {
  Build({kStory});
  TScriptEngine& e = Engine();
  const int stamp = static_cast<int>(Get32(ReadBytes(ScriptPath(1)), 12));
  EXPECT_EQ(e.GetScriptStamp(1), stamp);
  EXPECT_EQ(e.GetScriptStamp(3), -1);  // no such file
  Bytes f = ReadBytes(ScriptPath(2));
  Put32(f, 8, 7);  // a number that is not its file's
  WriteBytes(ScriptPath(2), f);
  EXPECT_EQ(e.GetScriptStamp(2), -1);
  f.resize(40);
  WriteBytes(ScriptPath(2), f);
  EXPECT_EQ(e.GetScriptStamp(2), -1);
  EXPECT_EQ(e.GetCurrentScript(), -1);  // reading stamps loads nothing
}

}  // namespace
