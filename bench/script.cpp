// The script engine: instructions per second of an arithmetic loop that
// never yields, loading a compiled script of 1 MB, every check included,
// beside the file manager's bare load of the same entry from a folder, and
// a silent run through 10,000 messages (what the jump to the next stop asks
// of the script) with every other message already read.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/Rvfileman.h"
#include "foundation/Rvstream.h"
#include "game/Gamedata.h"
#include "script/Scripte.h"
#include "tools/scrasm/Assembler.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLoopCount = 1000000;
// PUSH 1, SUB, DUP, JNZ per turn; PUSH n before, EXIT after.
constexpr std::int64_t kLoopInstructions = 4LL * kLoopCount + 2;

std::string LoopScript() {
  return ".script 3\n.block Loop\n PUSH " + std::to_string(kLoopCount) +
         "\ntop: PUSH 1\n SUB\n DUP\n JNZ top\n EXIT\n.scene Loop Loop\n";
}

// A script of about 1 MB: 3,800 blocks of 30 pushes and pops, and 2,000
// texts.
std::string LargeScript(int number) {
  std::string s = ".script " + std::to_string(number) + "\n";
  for (int b = 0; b < 3800; ++b) {
    s += ".block b" + std::to_string(b) + "\n";
    for (int i = 0; i < 30; ++i) s += " PUSH " + std::to_string(i) + "\n POP\n";
    s += " RET\n";
  }
  s += ".block texts\n";
  for (int t = 0; t < 2000; ++t) {
    s += " PUSH \"\xE3\x81\x82\xE3\x81\x84 text number " + std::to_string(t) +
         " of the script\"\n POP\n";
  }
  s += " RET\n";
  return s;
}

constexpr int kMessages = 10000;

// Messages of two lines, each followed by a key wait; the texts differ, so
// that each message has its own id.
std::string MessageScript() {
  std::string s = ".script 4\n.block Messages\n";
  for (int m = 0; m < kMessages; ++m) {
    s += " Text \"\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86%v1\\n\xE3\x81\x8B\xE3\x81\x8D" +
         std::to_string(m) + "\"\n KeyWait\n";
  }
  return s + " EXIT\n.scene Messages Messages\n";
}

class Story {
 public:
  Story() {
    std::string pattern = (fs::temp_directory_path() / "vnbench-script-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
    const scrasm::Result r = scrasm::Assemble({{"loop.vs", LoopScript()},
                                               {"one.vs", LargeScript(1)},
                                               {"two.vs", LargeScript(2)},
                                               {"messages.vs", MessageScript()}});
    std::string error;
    if (!r.ok || !scrasm::WriteOutput(r.output, root_, &error)) std::abort();
    scripts_.InitDir((root_ + "/TrScr_Pak").c_str());
    engine_ = std::make_unique<TScriptEngine>(
        TScriptContext{&game_, &backup_, &system_, &ReadMesTable, &scripts_, nullptr}, nullptr);
    engine_->LoadSceneTable();
    engine_->SetStepBudget(kLoopInstructions * 2);
  }
  ~Story() {
    engine_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  TScriptEngine& Engine() { return *engine_; }
  RvFileMan& Scripts() { return scripts_; }
  std::int64_t FileSize(int number) const {
    return static_cast<std::int64_t>(
        fs::file_size(root_ + "/TrScr_Pak/" + scrasm::ScriptFileName(number)));
  }

 private:
  std::string root_;
  RvFileMan scripts_;
  TGameStat game_, backup_;
  TSystemStat system_;
  std::unique_ptr<TScriptEngine> engine_;
};

Story& TheStory() {
  static Story story;
  return story;
}

void BM_ArithmeticLoop(benchmark::State& state) {
  TScriptEngine& e = TheStory().Engine();
  for (auto _ : state) {
    if (!e.StartScene("Loop") || !e.Run()) state.SkipWithError("the loop did not end");
  }
  state.SetItemsProcessed(state.iterations() * kLoopInstructions);
}
BENCHMARK(BM_ArithmeticLoop)->Unit(benchmark::kMillisecond);

// Two scripts in turn, so that every call reads and checks a whole file.
void BM_LoadScript(benchmark::State& state) {
  TScriptEngine& e = TheStory().Engine();
  int next = 1;
  for (auto _ : state) {
    if (!e.LoadScript(next)) state.SkipWithError("the script did not load");
    next = 3 - next;
  }
  state.SetBytesProcessed(state.iterations() * TheStory().FileSize(1));
}
BENCHMARK(BM_LoadScript)->Unit(benchmark::kMicrosecond);

void BM_FileManLoad(benchmark::State& state) {
  RvFileMan& files = TheStory().Scripts();
  int next = 1;
  for (auto _ : state) {
    RvMemoryStream* s = files.Load(scrasm::ScriptFileName(next).c_str());
    if (!s) state.SkipWithError("no entry");
    benchmark::DoNotOptimize(s);
    files.Release(s);
    next = 3 - next;
  }
  state.SetBytesProcessed(state.iterations() * TheStory().FileSize(1));
}
BENCHMARK(BM_FileManLoad)->Unit(benchmark::kMicrosecond);

void BM_SilentRunOverMessages(benchmark::State& state) {
  TScriptEngine& e = TheStory().Engine();
  e.SetSilent(true);
  if (!e.StartScene("Messages")) state.SkipWithError("no scene");
  // The first text shows the window first. The message ids are the texts' numbers 1..10,000: the
  // odd ones read.
  for (int id = 1; id <= kMessages; id += 2) ReadMesTable.MarkRead(ReadMesKey(4, id));
  const std::vector<unsigned char> half(ReadMesTable.GetData(),
                                        ReadMesTable.GetData() + ReadMesTable.GetSize());
  for (auto _ : state) {
    state.PauseTiming();
    if (!ReadMesTable.Load(half.data(), static_cast<int>(half.size()))) {
      state.SkipWithError("the read table did not load");
    }
    state.ResumeTiming();
    if (!e.StartScene("Messages")) state.SkipWithError("no scene");
    int runs = 0;
    while (!e.Run()) ++runs;
    if (runs != 3 * kMessages + 1) state.SkipWithError("an unexpected number of stops");
  }
  e.SetSilent(false);
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_SilentRunOverMessages)->Unit(benchmark::kMillisecond);

}  // namespace
