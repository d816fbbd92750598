// Random code under a sound script: whatever the instructions do, the run
// ends in its end, a wait or EGameErr, within its step budget, silent and
// not, without a read or write outside the engine's buffers or the game
// state.
//
// The script: one label block "S" holding the input as its code, call
// entries for a local call (offset 0), far calls into itself (8, 24) and a
// scene change to "S" (32), and three texts; script 2 is the same file, so
// far calls can leave and come back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/support/Scriptfolder.h"
#include "game/Gamedata.h"
#include "script/Scripte.h"
#include "tests/support/Scripthostlog.h"
#include "tools/scrasm/Bytes.h"

namespace {

using scrasm::Bytes;
using scrasm::Put16;
using scrasm::Put32;
using scrasm::PutText;
using scrasm::Set32;

constexpr std::uint32_t kMaxCode = 1u << 16;

Bytes CallTable() {
  Bytes t;
  Put16(t, 0), Put16(t, 1), Put32(t, 0);                // 0: block 0
  Put16(t, 0), Put16(t, 2), PutText(t, "scr00002::S");  // 8
  Put16(t, 0), Put16(t, 2), PutText(t, "::S");          // 24
  Put16(t, 0), Put16(t, 2), PutText(t, "S");            // 32
  return t;
}

Bytes Strings() {
  Bytes s;
  for (const char* text : {"a%v1\\nb", "\x82\xA0%s3", "%r\\p"}) {
    Put16(s, static_cast<unsigned>(2 + std::strlen(text) + 1));
    PutText(s, text);
  }
  return s;
}

Bytes SceneTable() {
  Bytes t = {'V', 'L', 'N', 'X'};
  Bytes record;
  Put16(record, 24), Put32(record, 1), Put32(record, 0), Put32(record, 0);
  for (int i = 0; i < 4; ++i) Put16(record, 0);
  PutText(record, "S");
  Put32(t, static_cast<std::uint32_t>(record.size()));
  Put32(t, 1);
  for (std::uint32_t m : {kMaxCode + 16, 64u, 64u, 3u}) Put32(t, m);
  t.insert(t.end(), record.begin(), record.end());
  return t;
}

Bytes Script(int number, const std::uint8_t* code, std::size_t size) {
  Bytes block;
  Put32(block, static_cast<std::uint32_t>(12 + size));
  Put16(block, 2);
  Put32(block, 0);
  PutText(block, "S");
  block.insert(block.end(), code, code + size);
  const Bytes calls = CallTable();
  const Bytes strings = Strings();
  Bytes f(64, 0);
  Set32(f, 8, static_cast<std::uint32_t>(number));
  Set32(f, 12, 77);
  Set32(f, 28, 64);
  Set32(f, 32, static_cast<std::uint32_t>(block.size()));
  Set32(f, 36, 1);
  Set32(f, 40, static_cast<std::uint32_t>(64 + block.size()));
  Set32(f, 44, static_cast<std::uint32_t>(calls.size()));
  Set32(f, 52, static_cast<std::uint32_t>(64 + block.size() + calls.size()));
  Set32(f, 56, static_cast<std::uint32_t>(strings.size()));
  Set32(f, 60, 3);
  for (const Bytes* part : std::initializer_list<const Bytes*>{&block, &calls, &strings})
    f.insert(f.end(), part->begin(), part->end());
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxCode) return 0;
  fuzzsupport::ScriptFolder& folder = fuzzsupport::ScriptFolder::Get();
  static const bool tableWritten = [&] {
    const Bytes table = SceneTable();
    folder.Write("Scene.tbl", table.data(), table.size());
    return true;
  }();
  (void)tableWritten;
  for (int number : {1, 2}) {
    const Bytes script = Script(number, data, size);
    folder.Write(number == 1 ? "scr00001.jvx" : "scr00002.jvx", script.data(), script.size());
  }

  static TGameStat game, backup;
  static TSystemStat system;
  testsupport::ScriptHostLog host;
  for (const bool silent : {false, true}) {
    game = TGameStat();
    TScriptEngine engine({&game, &backup, &system, &ReadMesTable, &folder.Files(), nullptr}, &host);
    engine.SetStepBudget(100000);
    engine.SetSilent(silent);
    try {
      engine.LoadSceneTable();
      if (!engine.StartScene("S")) std::abort();  // the table and the header are sound
      for (int run = 0; run < 8 && !engine.Run(); ++run) engine.SetResult(run);
    } catch (const EGameErr&) {
    }
    if (game.FStackTop < 0 || game.FStackTop > TGameStat::StackSize || game.FFrameCount < 0 ||
        game.FFrameCount > TGameStat::MaxFrames) {
      std::abort();
    }
  }
  return 0;
}
