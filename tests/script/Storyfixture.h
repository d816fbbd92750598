// A story on disk for the script engine's tests: sources assembled into a
// temporary folder laid out as the game's script and data folders, the
// story records the engine works on, and a recording scene.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/Rvfileman.h"
#include "game/Gamedata.h"
#include "script/Scripte.h"
#include "support/Files.h"
#include "support/Scripthostlog.h"
#include "support/Tempfolder.h"
#include "tools/scrasm/Assembler.h"

namespace storyfixture {

using Bytes = std::vector<std::uint8_t>;

inline std::uint32_t Get32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void Put16(Bytes& b, std::size_t at, unsigned v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

class StoryTest : public testing::Test {
 protected:
  void SetUp() override {
    scriptDir = dir.Mkdir("TrScr_Pak");
    dataDir = dir.Mkdir("Trial_Pak");
    scripts.InitDir(scriptDir.c_str());
    data.InitDir(dataDir.c_str());
  }

  // Assembles the sources (each a whole file) into the folders; the test
  // stops on an assembler error.
  void Build(const std::vector<std::string>& sources) {
    std::vector<scrasm::Source> files;
    for (std::size_t i = 0; i < sources.size(); ++i) {
      files.push_back({"story" + std::to_string(i) + ".vs", sources[i]});
    }
    const scrasm::Result r = scrasm::Assemble(files);
    std::string messages;
    for (const auto& d : r.diagnostics) {
      if (!d.warning) messages += d.Format() + "\n";
    }
    ASSERT_TRUE(r.ok) << messages;
    std::string error;
    ASSERT_TRUE(scrasm::WriteOutput(r.output, dir.path(), &error)) << error;
  }

  std::string ScriptPath(int n) const { return scriptDir + "/" + scrasm::ScriptFileName(n); }
  std::string TablePath() const { return scriptDir + "/Scene.tbl"; }
  static Bytes ReadBytes(const std::string& path) {
    const std::string s = testsupport::ReadText(path);
    return Bytes(s.begin(), s.end());
  }
  static void WriteBytes(const std::string& path, const Bytes& b) {
    testsupport::WriteText(path, std::string(b.begin(), b.end()));
  }

  TScriptContext Context() {
    TScriptContext c{game.get(), backup.get(), &system, &ReadMesTable, &scripts, &data};
    c.config = &config;
    return c;
  }
  // A fresh engine over the folders, its scene table loaded.
  TScriptEngine& Engine() {
    engine = std::make_unique<TScriptEngine>(Context(), &host);
    engine->LoadSceneTable();
    return *engine;
  }
  // The values on the stack, bottom first.
  std::vector<int> Stack() const {
    return std::vector<int>(game->FStack, game->FStack + game->FStackTop);
  }

  testsupport::Tempfolder dir;
  std::string scriptDir, dataDir;
  RvFileMan scripts, data;
  std::unique_ptr<TGameStat> game = std::make_unique<TGameStat>();
  std::unique_ptr<TGameStat> backup = std::make_unique<TGameStat>();
  TSystemStat system;
  TUserConfig config;
  testsupport::ScriptHostLog host;
  std::unique_ptr<TScriptEngine> engine;
};

}  // namespace storyfixture
