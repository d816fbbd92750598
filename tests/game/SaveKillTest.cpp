// Saves killed at any moment: a child process saves slot 5 and the system
// save in a loop, alternating a large and a small state, and is killed with
// SIGKILL after a random delay. After every kill both files read back whole,
// each as the last save that completed or the one in flight; no damaged
// file is set aside, and of each file at most one fresh file is left over
// (the in-flight one, which the next save of that file removes).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "game/Gamesave.h"
#include "support/Savefolder.h"

namespace {

namespace fs = std::filesystem;

// What the child reports after each save that completed.
struct Done {
  std::uint32_t file;  // 0 slot 5, 1 the system save
  std::uint32_t number;
};

// Save number n: the large state or the small one, numbered in FVars[0].
void MakeState(std::uint32_t n, TGameStat& state, TGameStat& snapshot) {
  state = TGameStat();
  snapshot = TGameStat();
  if (n % 2 == 0) {
    testsupport::FillBusyState(state, static_cast<int>(n % 50));
    testsupport::FillBusyState(snapshot, static_cast<int>(n % 50) + 1);
  }
  state.SetVar(0, static_cast<int>(n));
  snapshot.SetVar(0, static_cast<int>(n));
}

// The two read-message tables the system saves alternate: many scripts, or
// none.
std::vector<unsigned char> TableBytes() {
  return std::vector<unsigned char>(ReadMesTable.GetData(),
                                    ReadMesTable.GetData() + ReadMesTable.GetSize());
}
std::vector<unsigned char> MakeTable(bool large) {
  testsupport::ResetStoryGlobals();
  if (large) {
    for (int script = 0; script < 300; ++script) {
      ReadMesTable.SelectScript(script, 1);
      for (int id = 0; id < 120; id += 2) ReadMesTable.MarkRead(ReadMesKey(script, id));
    }
  }
  auto bytes = TableBytes();
  testsupport::ResetStoryGlobals();
  return bytes;
}

[[noreturn]] void SaveForever(int report, std::uint32_t n,
                              const std::vector<unsigned char> (&tables)[2]) {
  for (;; ++n) {
    MakeState(n, GameStat, GameStatBackup);
    if (!SaveGame(5)) _exit(2);
    const Done slot{0, n};
    if (::write(report, &slot, sizeof slot) != sizeof slot) _exit(3);
    SystemStat.SetVar(0, static_cast<int>(n));
    ReadMesTable.Load(tables[n % 2].data(), static_cast<int>(tables[n % 2].size()));
    if (!SaveSystemData()) _exit(2);
    const Done system{1, n};
    if (::write(report, &system, sizeof system) != sizeof system) _exit(3);
  }
}

TEST(SaveKillTest, KilledSavesLeaveBothFilesWhole) {
  testsupport::SaveFolder saves;
  const std::vector<unsigned char> tables[2] = {MakeTable(true), MakeTable(false)};
  auto state = std::make_unique<TGameStat>();
  auto snapshot = std::make_unique<TGameStat>();

  // The files before the first child: save number 0 of each.
  MakeState(0, GameStat, GameStatBackup);
  ASSERT_TRUE(SaveGame(5));
  ReadMesTable.Load(tables[0].data(), static_cast<int>(tables[0].size()));
  ASSERT_TRUE(SaveSystemData());

  std::uint32_t last[2] = {0, 0};  // the number each file holds
  std::uint32_t next = 1;          // the first number the next child saves
  std::mt19937 random(115);
  for (int round = 0; round < 200; ++round) {
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(report[0]);
      SaveForever(report[1], next, tables);
    }
    ::close(report[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 30001));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << status;

    // The saves that completed; the one after the last of each was in flight.
    bool completed[2] = {false, false};
    std::uint32_t inFlight[2] = {next, next};
    Done done{};
    while (::read(report[0], &done, sizeof done) == sizeof done) {
      ASSERT_LT(done.file, 2u);
      completed[done.file] = true;
      last[done.file] = done.number;
      inFlight[done.file] = done.number + 1;
    }
    ::close(report[0]);

    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(LoadGame(5));
    const auto slotHolds = static_cast<std::uint32_t>(GameStat.GetVar(0));
    ASSERT_TRUE(slotHolds == last[0] || slotHolds == inFlight[0])
        << slotHolds << " after " << last[0] << (completed[0] ? " completed here" : "");
    MakeState(slotHolds, *state, *snapshot);
    ASSERT_EQ(std::memcmp(&GameStat, state.get(), sizeof(TGameStat)), 0);
    ASSERT_EQ(std::memcmp(&GameStatBackup, snapshot.get(), sizeof(TGameStat)), 0);

    ASSERT_TRUE(LoadSystemData());
    const auto systemHolds = static_cast<std::uint32_t>(SystemStat.GetVar(0));
    ASSERT_TRUE(systemHolds == last[1] || systemHolds == inFlight[1])
        << systemHolds << " after " << last[1] << (completed[1] ? " completed here" : "");
    ASSERT_EQ(TableBytes(), tables[systemHolds % 2]);

    std::map<std::string, int> fresh;
    for (const auto& entry : fs::directory_iterator(saves.Folder())) {
      const std::string name = entry.path().filename().string();
      ASSERT_EQ(name.find(".bad"), std::string::npos) << name;
      if (name[0] == '.') ++fresh[name.substr(0, name.size() - 7)];
    }
    for (const auto& [name, count] : fresh) ASSERT_LE(count, 1) << name;

    last[0] = slotHolds;
    last[1] = systemHolds;
    next = std::max(inFlight[0], inFlight[1]) + 1;
  }

  // The next saves of each file clear what the killed ones left.
  ASSERT_TRUE(SaveGame(5));
  ASSERT_TRUE(SaveSystemData());
  for (const auto& entry : fs::directory_iterator(saves.Folder()))
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

}  // namespace
