// Random code under a sound script: whatever the instructions and the
// story's commands do, the run ends in its end, a wait or EGameErr, within
// its step budget, without a read or write outside the engine's buffers or
// the game state; and a silent run leaves the state a visible one leaves,
// failing where it fails.
//
// The script: one label block "S" holding the input as its code, call
// entries for a local call (offset 0), far calls into itself (8, 24) and a
// scene change to "S" (32), and four texts with line and page markers, a
// name bracket and a backslash inside a double-byte character; script 2 is
// the same file, so far calls can leave and come back. A speaker table maps
// graphics 1 and 2 to speaker 1 and graphic 3 to speaker 2.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "fuzz/support/FuzzInput.h"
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
  for (const char* text :
       {"a%v1\\nb", "\x82\xA0%s3", "%r\\p", "\x81\x79\x96\xBC\x81\x7A\\n\x83\x5Cn\\p"}) {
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
  for (std::uint32_t m : {kMaxCode + 16, 64u, 128u, 4u}) Put32(t, m);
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
  Set32(f, 60, 4);
  for (const Bytes* part : std::initializer_list<const Bytes*>{&block, &calls, &strings})
    f.insert(f.end(), part->begin(), part->end());
  return f;
}

// The state a run leaves, and whether it failed.
struct Outcome {
  TGameStat game;
  bool failed = false;
};

void RunOnce(fuzzsupport::ScriptFolder& folder, bool silent, Outcome& out) {
  static TGameStat backup;
  static TSystemStat system;
  // Every run starts from the same records and the same random numbers.
  static const std::vector<unsigned char> readMes(ReadMesTable.GetData(),
                                                  ReadMesTable.GetData() + ReadMesTable.GetSize());
  fuzzsupport::Check(ReadMesTable.Load(readMes.data(), static_cast<int>(readMes.size())));
  system = TSystemStat();
  GameRandom = RvRandom();
  // Made afresh in place, so that the bytes between fields are zero too.
  out.game.~TGameStat();
  new (&out.game) TGameStat();
  out.failed = false;
  testsupport::ScriptHostLog host;
  TUserConfig config;
  TScriptContext context{&out.game,     &backup,         &system,
                         &ReadMesTable, &folder.Files(), &folder.Files()};
  context.config = &config;
  TScriptEngine engine(context, &host);
  engine.SetStepBudget(100000);
  engine.SetSilent(silent);
  try {
    engine.LoadSceneTable();
    if (!engine.StartScene("S")) std::abort();  // the table and the header are sound
    for (int run = 0; run < 8 && !engine.Run(); ++run) engine.SetResult(run);
  } catch (const EGameErr&) {
    out.failed = true;
  }
  const TGameStat& g = out.game;
  if (g.FStackTop < 0 || g.FStackTop > TGameStat::StackSize || g.FFrameCount < 0 ||
      g.FFrameCount > TGameStat::MaxFrames) {
    std::abort();
  }
  if (silent && !host.calls.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxCode) return 0;
  fuzzsupport::ScriptFolder& folder = fuzzsupport::ScriptFolder::Get();
  static const bool tableWritten = [&] {
    const Bytes table = SceneTable();
    folder.Write("Scene.tbl", table.data(), table.size());
    const std::string speakers = "Speaker,#Graphic,#Speaker\r\n#,1,1\r\n#,2,1\r\n#,3,2\r\n!\r\n";
    folder.Write("SpeakTbl.csv", reinterpret_cast<const std::uint8_t*>(speakers.data()),
                 speakers.size());
    return true;
  }();
  (void)tableWritten;
  for (int number : {1, 2}) {
    const Bytes script = Script(number, data, size);
    folder.Write(number == 1 ? "scr00001.jvx" : "scr00002.jvx", script.data(), script.size());
  }

  static Outcome visible, silent;
  RunOnce(folder, false, visible);
  RunOnce(folder, true, silent);
  if (visible.failed != silent.failed ||
      std::memcmp(&visible.game, &silent.game, sizeof(TGameStat)) != 0) {
    std::abort();
  }
  return 0;
}
