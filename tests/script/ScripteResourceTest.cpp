// A picture or sound of the data that cannot be read while a command runs:
// the engine stops the script as for any failing command, and its error
// names the file, on the standard error output too, so that the player
// knows which file to replace.
#include <gtest/gtest.h>

#include <string>

#include "Storyfixture.h"
#include "game/Gamefunc.h"

namespace {

// A scene whose background cannot be read.
class UnreadableBackground : public testsupport::ScriptHostLog {
 public:
  void FadeStage(int) override { throw EResourceError("FileLoad Error", "bg020.png"); }
};

class ScriptResource : public storyfixture::StoryTest {};

TEST_F(ScriptResource, AFileThatCannotBeReadIsNamedWhenTheScriptStops) {
  Build({".script 2\n.block b\n FadeBG 20 0\n Text \"x\"\n KeyWait\n EXIT\n.scene S b\n"});
  UnreadableBackground scene;
  TScriptEngine engine(Context(), &scene);
  ASSERT_TRUE(engine.LoadSceneTable());
  engine.StartScene("S");
  testing::internal::CaptureStderr();
  EXPECT_THROW(engine.Run(), EGameErr);
  const std::string said = testing::internal::GetCapturedStderr();
  const std::string detail = engine.GetErrorDetail();
  EXPECT_NE(detail.find("script 2, pc "), std::string::npos) << detail;
  EXPECT_NE(detail.find("FileLoad Error: \"bg020.png\""), std::string::npos) << detail;
  EXPECT_NE(said.find(detail), std::string::npos) << said;
}

}  // namespace
