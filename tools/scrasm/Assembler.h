// The script assembler: story sources (UTF-8 text) to the compiled scripts
// "scr%05d.jvx", the scene table "Scene.tbl" and the speaker table
// "SpeakTbl.csv" that the game reads.
//
// Source, one statement a line; ';' starts a comment:
//   .script N [stamp S]         starts script N (0..65535); the stamp is a
//                               content hash unless given
//   .block NAME                 starts a label block (NAME a word or "text")
//   .scene NAME BLOCK [D T LD LT]  a scene entry: the block of this script,
//                               start date and time, limit date and time
//   .speaker GRAPHIC SPEAKER    a row of the speaker table
//   .word N                     one raw 16-bit code
//   LABEL:                      a jump target inside the block
//   PUSH n | PUSH "text"        the value, or the text's string number
//   JMP L | JZ L | JNZ L        to a label of the block (or a raw distance)
//   CALL block | CALL "scrNNNNN::block" | CALL "::block"
//   SCNCHG NAME
//   OP [ARG...]                 any other instruction or command: written
//                               with arguments (numbers, or "texts" as their
//                               string numbers) it pushes them in order
//                               first; written bare it takes the stack
// Arguments may be separated by commas. In texts, \n and \p stay the two
// bytes of the line and page markers; \" and \\ are a quote and a backslash.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace scrasm {

struct Source {
  std::string name;  // shown in messages
  std::string text;  // UTF-8
};

struct Diagnostic {
  std::string file;
  int line = 0;
  bool warning = false;
  std::string message;  // UTF-8
  // "file:line: message", or "file:line: warning: message".
  std::string Format() const;
};

struct ScriptImage {
  int number = 0;
  std::int32_t stamp = 0;
  std::vector<std::uint8_t> bytes;
};

struct Output {
  std::vector<ScriptImage> scripts;  // by number
  std::vector<std::uint8_t> sceneTable;
  std::string speakTable;
};

struct Result {
  bool ok = false;  // no errors (warnings allowed)
  Output output;    // empty unless ok
  std::vector<Diagnostic> diagnostics;
};

Result Assemble(const std::vector<Source>& sources);

// "scr%05d.jvx".
std::string ScriptFileName(int number);

// Writes folder/TrScr_Pak/scr%05d.jvx and Scene.tbl, and
// folder/Trial_Pak/SpeakTbl.csv, each replaced whole. False with a message
// when a file could not be written.
bool WriteOutput(const Output& output, const std::string& folder, std::string* error);

}  // namespace scrasm
