// Tables of the script's commands: each row is a small script of its own,
// run from the start of its scene on a given state, once visibly and once
// silently. A row says how the state changes (the whole game-state and
// system records are compared, so a change the row does not name fails),
// what the scene is asked while visible (nothing while silent), whether the
// run stops at the command, and what is left on the stack.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Storyfixture.h"
#include "platform/Codepage.h"

namespace commandtable {

// Source text (UTF-8) in the code page.
inline RvString Cp(const std::string& utf8) {
  const auto text = platform::Utf8ToCp932(utf8);
  return text ? RvString(text->data(), static_cast<unsigned>(text->size())) : RvString();
}

struct Records {
  TGameStat& game;
  TSystemStat& system;
  TUserConfig& config;
};
using Edit = std::function<void(Records&)>;

struct Row {
  const char* what;
  std::string code;  // the scene's instructions; an EXIT follows
  Edit given = nullptr;
  Edit change = nullptr;  // applied to the state in, gives the state out
  std::vector<std::string> calls = {};
  bool yields = false;
  std::vector<int> stack = {};
};

struct Field {
  const char* name;
  std::size_t offset;
  std::size_t size;
};

#define VN_FIELD(f)                                  \
  Field {                                            \
#f, offsetof(TGameStat, f), sizeof(TGameStat::f) \
  }
inline const std::vector<Field>& GameFields() {
  static const std::vector<Field> fields = {
      VN_FIELD(FWaitType),     VN_FIELD(FFlags),        VN_FIELD(FSysFlags),
      VN_FIELD(FVars),         VN_FIELD(FSysVars),      VN_FIELD(FStrings),
      VN_FIELD(FResult),       VN_FIELD(FArg),          VN_FIELD(FStage),
      VN_FIELD(FMonth),        VN_FIELD(FDay),          VN_FIELD(FHour),
      VN_FIELD(FMinute),       VN_FIELD(FMilliSec),     VN_FIELD(FDayTime),
      VN_FIELD(FLimitMonth),   VN_FIELD(FLimitDay),     VN_FIELD(FLimitHour),
      VN_FIELD(FLimitMinute),  VN_FIELD(FRainPower),    VN_FIELD(FSceneName),
      VN_FIELD(FStack),        VN_FIELD(FStackBase),    VN_FIELD(FStackTop),
      VN_FIELD(FScript),       VN_FIELD(FStamp),        VN_FIELD(FPc),
      VN_FIELD(FEnd),          VN_FIELD(FWaitResult),   VN_FIELD(FFrames),
      VN_FIELD(FFrameCount),   VN_FIELD(FWeather),      VN_FIELD(FBgNow),
      VN_FIELD(FBgNext),       VN_FIELD(FFadeSpeed),    VN_FIELD(FCharNow),
      VN_FIELD(FCharNext),     VN_FIELD(FSpeakNow),     VN_FIELD(FSpeakNext),
      VN_FIELD(FPriorityNow),  VN_FIELD(FPriorityNext), VN_FIELD(FNovelMode),
      VN_FIELD(FTextShown),    VN_FIELD(FReserved),     VN_FIELD(FCursorShown),
      VN_FIELD(FSkipDisabled), VN_FIELD(FPlace),        VN_FIELD(FPageWait),
      VN_FIELD(FMessage),      VN_FIELD(FMessageId),    VN_FIELD(FMessageRead),
      VN_FIELD(FPage),         VN_FIELD(FPageAttr),     VN_FIELD(FPageLine),
      VN_FIELD(FTextSpeed),    VN_FIELD(FTextSize),     VN_FIELD(FRubyText),
      VN_FIELD(FRubyCount),    VN_FIELD(FRubyColumn),   VN_FIELD(FRubyLine),
      VN_FIELD(FRubyLength),   VN_FIELD(FBacklog),      VN_FIELD(FBacklogHead),
      VN_FIELD(FBacklogTail),  VN_FIELD(FBacklogVoice), VN_FIELD(FSelectText),
      VN_FIELD(FBgmTrack),     VN_FIELD(FBgmVolume),    VN_FIELD(FVoiceVolume),
      VN_FIELD(FVoicePos),     VN_FIELD(FSeVolume),     VN_FIELD(FSePos),
      VN_FIELD(FEnvId),        VN_FIELD(FEnvVolume),    VN_FIELD(FEnvPos),
      VN_FIELD(FEnvPosNext),   VN_FIELD(FRainSound),    VN_FIELD(FRainVolume),
      VN_FIELD(FExSelect),     VN_FIELD(FDictEntry),    VN_FIELD(FDictPrev),
      VN_FIELD(FMovieArg),     VN_FIELD(FBattleResult),
  };
  return fields;
}
#undef VN_FIELD

// The names of the fields in which two records differ; empty when they are
// equal byte for byte.
inline std::string Differences(const TGameStat& want, const TGameStat& got) {
  const auto* a = reinterpret_cast<const unsigned char*>(&want);
  const auto* b = reinterpret_cast<const unsigned char*>(&got);
  std::string out;
  for (const Field& f : GameFields()) {
    if (std::memcmp(a + f.offset, b + f.offset, f.size) != 0) out += std::string(" ") + f.name;
  }
  if (out.empty() && std::memcmp(a, b, sizeof(TGameStat)) != 0) out = " (padding)";
  return out;
}

// The read-message table is the game's own: each run starts from the same
// image of it.
class ReadMesImage {
 public:
  void Take() {
    bytes_.assign(ReadMesTable.GetData(), ReadMesTable.GetData() + ReadMesTable.GetSize());
  }
  void Put() const {
    ASSERT_TRUE(ReadMesTable.Load(bytes_.data(), static_cast<int>(bytes_.size())));
  }

 private:
  std::vector<unsigned char> bytes_;
};

class CommandTable : public storyfixture::StoryTest {
 protected:
  // Assembles every row as a scene of its own, with `extra` source lines
  // after them (speakers, helper blocks), and runs each row visibly, then
  // silently. The texts become the script's strings 1, 2, ... in their
  // order, so that a row knows the reference of each.
  void RunRows(const std::vector<Row>& rows, const std::vector<std::string>& texts = {},
               const std::string& extra = "") {
    std::string source = ".script 1\n.block texts\n";
    for (const std::string& t : texts) source += " PUSH \"" + t + "\"\n";
    source += " EXIT\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::string name = "row" + std::to_string(i);
      source +=
          ".block " + name + "\n" + rows[i].code + "\n EXIT\n.scene " + name + " " + name + "\n";
    }
    Build({source + extra});
    Engine();
    for (const bool silent : {false, true}) {
      for (std::size_t i = 0; i < rows.size(); ++i) RunRow(rows[i], i, silent);
    }
  }

 private:
  void RunRow(const Row& row, std::size_t i, bool silent) {
    SCOPED_TRACE(std::string(row.what) + (silent ? " (silent)" : " (visible)"));
    host.calls.clear();
    *game = TGameStat();
    system = TSystemStat();
    config = TUserConfig();
    GameRandom = RvRandom();
    engine->SetSilent(silent);
    ASSERT_TRUE(engine->StartScene(("row" + std::to_string(i)).c_str()));
    Records in{*game, system, config};
    if (row.given) row.given(in);

    // The state out, made before the run from the same read-message table.
    ReadMesImage readMes;
    readMes.Take();
    auto want = std::make_unique<TGameStat>(*game);
    TSystemStat wantSystem = system;
    TUserConfig wantConfig = config;
    Records out{*want, wantSystem, wantConfig};
    if (row.change) row.change(out);
    readMes.Put();

    bool ended = false;
    try {
      ended = engine->Run();
    } catch (const EGameErr&) {
      ADD_FAILURE() << "EGameErr: " << engine->GetErrorDetail();
    }
    readMes.Put();
    EXPECT_EQ(!ended, row.yields);
    EXPECT_EQ(Stack(), row.stack);
    EXPECT_EQ(host.calls, silent ? std::vector<std::string>{} : row.calls);

    // Where the run stopped is the table's yield column; the values left
    // are its stack column.
    want->FPc = game->FPc;
    want->FEnd = game->FEnd;
    std::memcpy(want->FStack, game->FStack, sizeof want->FStack);
    want->FStackTop = game->FStackTop;
    EXPECT_EQ(Differences(*want, *game), "");
    unsigned char a[sizeof(TSystemStat)], b[sizeof(TSystemStat)];
    wantSystem.CopyTo(a);
    system.CopyTo(b);
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0) << "the system record differs";
  }
};

}  // namespace commandtable
