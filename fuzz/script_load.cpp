// A scene table and a compiled script from outside: any bytes must load or
// be refused whole, and everything a loaded script names must be reachable
// without a read outside its buffers.
//
// Input: a 4-byte length n, then n bytes of "Scene.tbl", then the bytes of
// "scr00001.jvx".
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/support/Scriptfolder.h"
#include "game/Gamedata.h"
#include "script/Scripte.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 20)) return 0;
  std::uint32_t n = 0;
  std::memcpy(&n, data, 4);
  n = static_cast<std::uint32_t>(std::min<std::size_t>(n, size - 4));
  const std::uint8_t* table = data + 4;
  const std::uint8_t* script = table + n;
  const std::size_t scriptSize = size - 4 - n;

  fuzzsupport::ScriptFolder& folder = fuzzsupport::ScriptFolder::Get();
  folder.Write("Scene.tbl", table, n);
  folder.Write("scr00001.jvx", script, scriptSize);

  static TGameStat game, backup;
  static TSystemStat system;
  game = TGameStat();
  TScriptEngine engine({&game, &backup, &system, &ReadMesTable, &folder.Files(), nullptr}, nullptr);
  try {
    engine.LoadSceneTable();
  } catch (const EGameErr&) {
    return 0;
  }

  // Every scene the table names, as far as its records can be walked here.
  for (std::size_t at = 28; at + 23 <= n;) {
    const std::size_t length = table[at] | table[at + 1] << 8;
    if (length < 23 || at + length > n) break;
    std::string name(reinterpret_cast<const char*>(table + at + 22), length - 22);
    name.resize(std::strlen(name.c_str()));
    try {
      engine.StartScene(name.c_str());
    } catch (const EGameErr&) {
    }
    at += length;
  }

  engine.GetScriptStamp(1);
  if (!engine.LoadScript(1)) return 0;
  // Every offset as a label, every text of the file as a label name, every
  // string reference.
  for (std::int64_t offset = -1; offset <= static_cast<std::int64_t>(scriptSize) + 1; ++offset) {
    engine.LabelToPc(static_cast<int>(offset));
  }
  for (std::size_t at = 0, names = 0; at < scriptSize && names < 256; ++names) {
    const void* nul = std::memchr(script + at, 0, scriptSize - at);
    if (!nul) break;
    engine.FindLabel(reinterpret_cast<const char*>(script + at));
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - script) + 1;
  }
  for (std::uint32_t ref = 0; ref < 64; ++ref) {
    try {
      engine.GetStringRef(ref);
    } catch (const EGameErr&) {
    }
  }
  return 0;
}
