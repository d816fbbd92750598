// The script assembler: the layout the engine reads, byte for byte, and the
// warnings and errors an author sees.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/Tempfolder.h"
#include "support/Toolrun.h"
#include "tools/scrasm/Assembler.h"
#include "tools/scrasm/Dump.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Wraps one text as the single source of an assembly. The name comes back as the prefix of each
// diagnostic's position, so expectations such as "w.vs:4:" hold only when the test passes the
// matching name.
scrasm::Result Asm(const std::string& text, const std::string& name = "s.vs") {
  return scrasm::Assemble({{name, text}});
}

// Reads four bytes, lowest first: 0x20 0 0 0 gives 32. The last byte is widened to unsigned before
// its shift, because a promoted int would overflow for values from 0x80 up. There is no range
// check, so at + 4 must not exceed the size.
std::uint32_t U32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Copies n bytes starting at at. The range must lie inside b, since iterators past the end are
// undefined behaviour.
Bytes Slice(const Bytes& b, std::size_t at, std::size_t n) {
  return Bytes(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
}

// Takes ints so that literals and computed sizes can stand in one list. Each keeps only its low 8
// bits, so a size written as a single byte here has to stay below 256.
Bytes Of(std::initializer_list<int> values) {
  Bytes b;
  for (int v : values) b.push_back(static_cast<std::uint8_t>(v));
  return b;
}

// The bytes of the text without a terminator; expectations add Of({0}) where the layout has one.
Bytes Str(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The sections of one compiled script.
struct Sections {
  Bytes code, calls, strings;
};
// Follows the header's offset and size pairs: code at 28 and 32, calls at 40 and 44, strings at 52
// and 56. Needs a file of at least 64 bytes whose sections lie inside it.
Sections Split(const Bytes& f) {
  return {Slice(f, U32(f, 28), U32(f, 32)), Slice(f, U32(f, 40), U32(f, 44)),
          Slice(f, U32(f, 52), U32(f, 56))};
}

// One line per diagnostic, warnings and errors alike. The result is empty exactly when nothing was
// reported, which the silent cases in Warnings rely on.
std::string Messages(const scrasm::Result& r) {
  std::string all;
  for (const auto& d : r.diagnostics) all += d.Format() + "\n";
  return all;
}

TEST(Scrasm, WorkedExampleByteForByte) {
  const auto r =
      Asm(".script 1\n"
          ".block GameStart\n"
          "  Text \"\xE3\x81\x82\"  ; あ\n"
          "  KeyWait\n"
          "  EXIT\n"
          ".scene GameStart GameStart\n");
  ASSERT_TRUE(r.ok) << Messages(r);
  EXPECT_TRUE(r.diagnostics.empty()) << Messages(r);
  ASSERT_EQ(r.output.scripts.size(), 1u);
  const Bytes& f = r.output.scripts[0].bytes;
  ASSERT_GE(f.size(), 64u);

  // The block's size 0x20 counts its whole extent: 10 bytes of head, a name area of 0x0A (nine
  // letters and a zero) and 12 bytes of code. Text becomes a push of its text number, counted from
  // 1, followed by the instruction: 6 + 2 bytes, then 2 each for KeyWait and EXIT.
  const Bytes code = Cat({Of({0x20, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0}), Str("GameStart"), Of({0}),
                          Of({0x01, 0, 0x01, 0, 0, 0, 0x40, 0, 0x4D, 0, 0x0F, 0})});
  const Sections s = Split(f);
  EXPECT_EQ(s.code, code);
  EXPECT_TRUE(s.calls.empty());
  // The length word counts itself and the closing zero: 2 + 2 + 1 = 5. The three UTF-8 bytes of
  // the source have become the two bytes of code page 932.
  EXPECT_EQ(s.strings, Cat({Of({5, 0}), Of({0x82, 0xA0, 0})}));

  // The header: zero where the game reads nothing, sections from 64 on.
  EXPECT_EQ(Slice(f, 0, 8), Bytes(8, 0));
  EXPECT_EQ(Slice(f, 16, 12), Bytes(12, 0));
  EXPECT_EQ(U32(f, 8), 1u);
  EXPECT_EQ(static_cast<std::int32_t>(U32(f, 12)), r.output.scripts[0].stamp);
  EXPECT_EQ(U32(f, 28), 64u);
  EXPECT_EQ(U32(f, 36), 1u);
  EXPECT_EQ(U32(f, 48), 0u);
  EXPECT_EQ(U32(f, 60), 1u);
  // Header, one 32-byte block and one 5-byte text add up to the full size, so there is no padding
  // between sections or at the end.
  EXPECT_EQ(f.size(), 64u + 32u + 5u);

  // The record's own size comes first: 6 + 4 + 4 + 8 + 10 = 32. The eight zero bytes before the
  // name are the date fields of a scene that gives no dates.
  const Bytes record = Cat({Of({0x20, 0, 1, 0, 0, 0}), Bytes(4, 0), Bytes(4, 0), Bytes(8, 0),
                            Str("GameStart"), Of({0})});
  const Bytes& t = r.output.sceneTable;
  EXPECT_EQ(Slice(t, 0, 4), Str("VLNX"));
  // The size of all records together, which equals one record here because there is one scene. The
  // records start after the table's 28-byte header.
  EXPECT_EQ(U32(t, 4), record.size());
  EXPECT_EQ(U32(t, 8), 1u);
  EXPECT_EQ(U32(t, 12), 32u);  // the maxima of the one script
  EXPECT_EQ(U32(t, 16), 0u);
  EXPECT_EQ(U32(t, 20), 5u);
  EXPECT_EQ(U32(t, 24), 1u);
  EXPECT_EQ(Slice(t, 28, t.size() - 28), record);
}

// Script 3 is the one examined. Scripts 4 and 5 supply the block and the scene it refers to,
// without which the far call and SCNCHG would draw warnings.
TEST(Scrasm, LayoutOfBlocksJumpsCallsAndTexts) {
  const auto r =
      Asm(".script 3\n"
          ".block ab\n"  // name area 3 -> 4
          "top: PUSH -2\n"
          "  JZ out\n"
          "  JMP top\n"
          "out: CALL sub\n"
          "  CALL \"scr00004::x\"\n"
          "  CALL sub\n"
          "  SCNCHG \"Next\"\n"
          ".block sub\n"
          "  Text \"a\\nb\\p\\\"\\\\\"\n"
          "  Text \"a\\nb\\p\\\"\\\\\"\n"
          "  SETV 5, \"c\"\n"
          "  Select \"c\" 0 0x80000003 -1\n"
          "  RET\n"
          ".scene Start ab 0402 1000 1224 2359\n"
          ".script 4\n.block x\n  RET\n"
          ".script 5\n.block y\n  EXIT\n.scene Next y\n");
  ASSERT_TRUE(r.ok) << Messages(r);
  // Silence here also shows that SCNCHG and RET close a block as EXIT does: block "ab" ends in the
  // one and "sub" in the other, with no warning about running past the end.
  EXPECT_TRUE(r.diagnostics.empty()) << Messages(r);
  ASSERT_EQ(r.output.scripts.size(), 3u);
  const Sections s = Split(r.output.scripts[0].bytes);

  // Block "ab": 10 + 4 + code; the jumps count from their own instruction.
  const Bytes first = Cat({
      Of({0x01, 0, 0xFE, 0xFF, 0xFF, 0xFF}),  // 0: PUSH -2
      Of({0x04, 0, 12, 0, 0, 0}),             // 6: JZ out (18)
      Of({0x03, 0, 0xF4, 0xFF, 0xFF, 0xFF}),  // 12: JMP top (0)
      Of({0x01, 0, 0, 0, 0, 0, 0x06, 0}),     // 18: CALL sub: entry 0
      Of({0x01, 0, 8, 0, 0, 0, 0x06, 0}),     // CALL far: entry 8
      Of({0x01, 0, 0, 0, 0, 0, 0x06, 0}),     // the same entry again
      Of({0x01, 0, 24, 0, 0, 0, 0x30, 0}),    // SCNCHG: entry 8 + 4 + 12
  });
  // The code is 6 + 6 + 6 + 8 + 8 + 8 + 8 = 50 bytes, so the block takes 64 and the next one
  // starts at 64. That offset is needed again for the call entry of "sub".
  const std::uint32_t firstSize = 10 + 4 + static_cast<std::uint32_t>(first.size());
  EXPECT_EQ(Slice(s.code, 0, 14), Cat({Of({static_cast<int>(firstSize), 0, 0, 0, 4, 0, 0, 0, 0, 0}),
                                       Str("ab"), Of({0, 0})}));
  // Jump distances are signed: from 6 to 18 is 12, from 12 back to 0 is -12, stored as 0xF4 0xFF
  // 0xFF 0xFF. A call pushes the byte offset of its entry in the call section, not an index, so
  // the second CALL sub pushes 0 again.
  EXPECT_EQ(Slice(s.code, 14, first.size()), first);

  // Block "sub" at firstSize: name area 4; one text entry for two uses, the
  // markers kept as backslash and letter.
  const Bytes second = Cat({
      Of({0x01, 0, 1, 0, 0, 0, 0x40, 0}),
      Of({0x01, 0, 1, 0, 0, 0, 0x40, 0}),
      Of({0x01, 0, 5, 0, 0, 0, 0x01, 0, 2, 0, 0, 0, 0x24, 0}),
      Of({0x01, 0, 2, 0, 0,    0,    0x01, 0,    0,    0,    0,    0,    0x01,
          0,    3, 0, 0, 0x80, 0x01, 0,    0xFF, 0xFF, 0xFF, 0xFF, 0x51, 0}),
      Of({0x0E, 0}),
  });
  // This block is 14 + 58 = 72 bytes. "sub" and its zero already fill 4 bytes, so unlike "ab" it
  // gets no extra padding byte.
  EXPECT_EQ(Slice(s.code, firstSize, 14),
            Cat({Of({static_cast<int>(14 + second.size()), 0, 0, 0, 4, 0, 0, 0, 0, 0}), Str("sub"),
                 Of({0})}));
  // Arguments are pushed in source order, each 6 bytes, before the 2-byte instruction. The text
  // "c" has number 2 in both SETV and Select. A number may use the full unsigned range or be
  // negative: 0x80000003 and -1 are both stored as their 32 bits.
  EXPECT_EQ(Slice(s.code, firstSize + 14, second.size()), second);

  // The entry of a local call holds the block's offset in the code section, here 64. Far calls and
  // scene changes hold a zero-ended name instead. Entry sizes are 8, 16 and 9, which puts them at
  // 0, 8 and 24.
  EXPECT_EQ(s.calls, Cat({Of({0, 0, 1, 0, static_cast<int>(firstSize), 0, 0, 0}), Of({0, 0, 2, 0}),
                          Str("scr00004::x"), Of({0}), Of({0, 0, 2, 0}), Str("Next"), Of({0})}));
  // The escapes for quote and backslash are resolved to one character each, while the n and p
  // markers stay two characters. That leaves 8 bytes, so the length is 2 + 8 + 1 = 11.
  EXPECT_EQ(s.strings,
            Cat({Of({11, 0}), Str("a\\nb\\p\"\\"), Of({0}), Of({4, 0}), Str("c"), Of({0})}));

  // Dates in the record; the maxima over all three scripts.
  const Bytes& t = r.output.sceneTable;
  EXPECT_EQ(U32(t, 8), 2u);
  // The four dates are 16-bit numbers read as decimal, leading zero or not: 0402 is stored as 402,
  // that is 0x0192, and 2359 as 0x0937.
  EXPECT_EQ(Slice(t, 28 + 10, 12),
            Cat({Of({0, 0, 0, 0}), Of({0x92, 0x01, 0xE8, 0x03, 0xC8, 0x04, 0x37, 0x09})}));
  // Script 3 has the largest section of each kind, so its own sizes are the maxima.
  EXPECT_EQ(U32(t, 12), s.code.size());
  EXPECT_EQ(U32(t, 16), s.calls.size());
  EXPECT_EQ(U32(t, 20), s.strings.size());
  EXPECT_EQ(U32(t, 24), 2u);
}

// The stamp depends on the script's number and its code. A comment line does not change it,
// although it shifts the line numbers.
TEST(Scrasm, StampFollowsTheContentUnlessGiven) {
  const std::string body = ".block b\n PUSH 1\n EXIT\n";
  const auto a = Asm(".script 1\n" + body);
  const auto again = Asm("; the same script\n.script 1\n" + body);
  const auto changed = Asm(".script 1\n.block b\n PUSH 2\n EXIT\n");
  const auto other = Asm(".script 2\n" + body);
  const auto given = Asm(".script 1 stamp 77\n" + body);
  // Must come before the stamps are read: a failed assembly has no scripts, and scripts[0] would
  // then be out of range.
  for (const auto* r : {&a, &again, &changed, &other, &given}) ASSERT_TRUE(r->ok) << Messages(*r);
  const auto stamp = [](const scrasm::Result& r) { return r.output.scripts[0].stamp; };
  EXPECT_EQ(stamp(a), stamp(again));
  EXPECT_NE(stamp(a), stamp(changed));
  EXPECT_NE(stamp(a), stamp(other));
  // A derived stamp is never negative as a signed 32-bit value here, even though it comes from the
  // content.
  EXPECT_GE(stamp(a), 0);
  EXPECT_EQ(stamp(given), 77);
}

// The rows come out ordered by graphic number, not in source order: 120 is written first and
// listed after 7. A speaker of -1 is accepted, lines end in CR LF, and a line with "!" closes the
// table.
TEST(Scrasm, SpeakerRowsMakeTheMarkedTable) {
  const auto r = Asm(".speaker 120 3\n.speaker 7 -1\n.script 1\n.block b\n EXIT\n");
  ASSERT_TRUE(r.ok) << Messages(r);
  EXPECT_EQ(r.output.speakTable, "Speaker,#Graphic,#Speaker\r\n#,7,-1\r\n#,120,3\r\n!\r\n");
}

TEST(Scrasm, Warnings) {
  // 27 characters make 54 bytes in the game's encoding and draw the warning, while 26 make 52 and
  // pass. In UTF-8 they would be 81 and 78, so a count of source bytes would warn about both.
  std::string fullWidth27;
  for (int i = 0; i < 27; ++i) fullWidth27 += "\xE3\x81\x82";  // あ, 2 bytes each in the game
  std::string fullWidth26;
  for (int i = 0; i < 26; ++i) fullWidth26 += "\xE3\x81\x82";
  struct Case {
    const char* what;
    std::string body;  // inside a block
    // Part of the expected messages. Empty means that no diagnostic at all may appear.
    std::string expect;
  };
  // Rows come in pairs around a limit where that matters: a slot text passes with 127 bytes and
  // warns with 128. With its five spaces counted, the 52-byte line would reach 57, so silence
  // shows they are left out. In "message" five lines give 5 * 52 = 260 bytes, and the markers and
  // %v1 account for the rest of the 290. An upper-case SCR prefix is still understood, and an
  // empty prefix before "::" means the script itself.
  const std::vector<Case> cases = {
      {"page line", " Text \"" + fullWidth27 + "\"\n EXIT\n",
       "w.vs:4: warning: a page line of up to 54 bytes"},
      {"page lines split at markers",
       " Text \"" + fullWidth26 + "\\n" + fullWidth26 + "\"\n EXIT\n", ""},
      {"spaces vanish", " Text \"" + fullWidth26 + "     \"\n EXIT\n", ""},
      {"message",
       " Text \"" + fullWidth26 + "\\n" + fullWidth26 + "\\n" + fullWidth26 + "\\n" + fullWidth26 +
           "\\n" + fullWidth26 + "%v1\"\n EXIT\n",
       "warning: a message of up to 290 bytes"},
      {"choice", " Select \"" + fullWidth27 + "\" 0 0 0\n EXIT\n",
       "warning: a choice of up to 54 bytes"},
      {"slot text", " SETSTR 1 \"" + std::string(128, 'x') + "\"\n EXIT\n",
       "warning: a slot text of 128"},
      {"slot text that fits", " SETSTR 1 \"" + std::string(127, 'x') + "\"\n EXIT\n", ""},
      {"scene name", " SCNCHG \"" + std::string(64, 'n') + "\"\n", "has 64 bytes"},
      {"falls through", " PUSH 1\n", "w.vs:3: warning: block \"b\" can run past its end"},
      {"empty block", "", "can run past its end"},
      {"far call prefix", " CALL \"scr12a::x\"\n EXIT\n", "names no script the game can load"},
      {"far call short prefix", " CALL \"sc1::x\"\n EXIT\n", "names no script"},
      {"far call past 65535", " CALL \"scr70000::x\"\n EXIT\n", "names no script"},
      {"far call to a missing block", " CALL \"SCR00001::nothing\"\n EXIT\n",
       "has no block \"nothing\""},
      {"far call to a missing script", " CALL \"scr00009::b\"\n EXIT\n", "script 9 is not among"},
      {"far call to this script", " CALL \"::b\"\n EXIT\n", ""},
      {"unknown scene", " SCNCHG Nowhere\n", "no scene \"Nowhere\""},
  };
  for (const Case& c : cases) {
    const auto full = Asm(".script 1\n.scene S b\n.block b\n" + c.body, "w.vs");
    ASSERT_TRUE(full.ok) << c.what << "\n" << Messages(full);
    const std::string all = Messages(full);
    if (c.expect.empty()) {
      EXPECT_EQ(all, "") << c.what;
    } else {
      // Only a part is looked for, because one body can draw several warnings. A warning must not
      // hold back the output either.
      EXPECT_NE(all.find(c.expect), std::string::npos) << c.what << "\n" << all;
      EXPECT_EQ(full.output.scripts.size(), 1u) << c.what;
    }
  }
}

TEST(Scrasm, ErrorsNameTheLineAndProduceNothing) {
  // Here the text is a whole source, since many errors concern directives outside a block. The
  // expected part must not be empty: an empty string is found in any message.
  struct Case {
    const char* what;
    std::string text;
    std::string expect;
  };
  std::string scenes = ".script 1\n.block b\n EXIT\n";
  for (int i = 0; i < 1025; ++i) scenes += ".scene s" + std::to_string(i) + " b\n";
  // An unresolved name is reported where it is used, a duplicate at its second definition. Labels
  // belong to their block, so L in block a is unknown in b. 4294967296 is 2 to the 32nd, the first
  // number too large for 32 bits.
  const std::vector<Case> cases = {
      {"unknown op", ".script 1\n.block b\n JUMP x\n",
       "e.vs:3: unknown instruction or command \"JUMP\""},
      {"arity", ".script 1\n.block b\n Locate 1\n", "e.vs:3: Locate takes 2 arguments"},
      {"no arguments", ".script 1\n.block b\n EXIT 1\n", "e.vs:3: EXIT takes no arguments"},
      {"word argument", ".script 1\n.block b\n Wait soon\n EXIT\n",
       "\"soon\" is neither a number nor a text"},
      {"missing label", ".script 1\n.block b\n JMP nowhere\n",
       "e.vs:3: no label \"nowhere\" in block \"b\""},
      {"label of another block", ".script 1\n.block a\nL: EXIT\n.block b\n JMP L\n",
       "e.vs:5: no label \"L\""},
      {"duplicate label", ".script 1\n.block b\nL: NOP\nL: EXIT\n",
       "e.vs:4: label \"L\" is already defined"},
      {"duplicate block", ".script 1\n.block b\n EXIT\n.block b\n EXIT\n",
       "e.vs:4: block \"b\" is already defined"},
      {"duplicate scene", ".script 1\n.block b\n EXIT\n.scene S b\n.scene S b\n",
       "e.vs:5: scene \"S\" is already defined at e.vs:4"},
      {"scene of no block", ".script 1\n.block b\n EXIT\n.scene S c\n",
       "e.vs:4: no block \"c\" in script 1"},
      {"call of no block", ".script 1\n.block b\n CALL c\n EXIT\n",
       "e.vs:3: no block \"c\" in script 1"},
      {"outside a block", ".script 1\n EXIT\n", "e.vs:2: an instruction outside a block"},
      {"outside a script", ".block b\n", "e.vs:1: .block outside a script"},
      {"no code page form", ".script 1\n.block b\n Text \"\xF0\x9F\x98\x80\"\n EXIT\n",
       "e.vs:3: \"\xF0\x9F\x98\x80\" (U+1F600) has no code page 932 form"},
      {"bad UTF-8", ".script 1\n.block b\n Text \"\xC3\"\n EXIT\n",
       "e.vs:3: the text is not valid UTF-8"},
      {"open text", ".script 1\n.block b\n Text \"abc\n", "e.vs:3: a text is not closed"},
      {"unknown escape", ".script 1\n.block b\n Text \"a\\tb\"\n", "e.vs:3: unknown escape \\t"},
      {"bare non-ASCII", ".script 1\n.block b\n Text \xE3\x81\x82\n",
       "e.vs:3: unexpected \"\xE3\x81\x82\""},
      {"number too big", ".script 1\n.block b\n PUSH 4294967296\n",
       "e.vs:3: number 4294967296 does not fit"},
      {"malformed number", ".script 1\n.block b\n PUSH 12ab\n", "e.vs:3: malformed number"},
      {"script number", ".script 65536\n", "e.vs:1: a script number lies in 0..65535"},
      {"duplicate script", ".script 1\n.block b\n EXIT\n.script 1\n",
       "e.vs:4: script 1 is already defined at e.vs:1"},
      {"1025 scenes", scenes, "e.vs:1028: more than 1024 scenes"},
      {"speaker range", ".speaker 1000 1\n", "e.vs:1: a graphic number lies in 0..999"},
      {"speaker twice", ".speaker 5 1\n.speaker 5 2\n", "e.vs:2: graphic 5 already has a speaker"},
      {"unknown directive", ".label x\n", "e.vs:1: unknown directive \".label\""},
  };
  for (const Case& c : cases) {
    const auto r = Asm(c.text, "e.vs");
    EXPECT_FALSE(r.ok) << c.what;
    // A failed assembly hands back neither scripts nor a scene table, not even the parts that were
    // correct.
    EXPECT_TRUE(r.output.scripts.empty() && r.output.sceneTable.empty()) << c.what;
    const std::string all = Messages(r);
    EXPECT_NE(all.find(c.expect), std::string::npos) << c.what << "\n" << all;
  }
}

TEST(Scrasm, SourcesShareOneSceneTable) {
  const auto r = scrasm::Assemble({{"a.vs", ".script 2\n.block b\n SCNCHG Other\n.scene First b\n"},
                                   {"b.vs", ".script 1\n.block c\n EXIT\n.scene Other c\n"}});
  ASSERT_TRUE(r.ok) << Messages(r);
  ASSERT_EQ(r.output.scripts.size(), 2u);
  EXPECT_EQ(r.output.scripts[0].number, 1);  // by number, whatever the order of the files
  // One scene comes from each source, so a count of 2 shows that the table is built over all of
  // them together.
  EXPECT_EQ(U32(r.output.sceneTable, 8), 2u);
  // A source's script ends with its file.
  const auto lost = scrasm::Assemble({{"a.vs", ".script 2\n"}, {"b.vs", ".block c\n"}});
  EXPECT_FALSE(lost.ok);
}

// The test framework makes a new fixture object for each test, so each starts with a temporary
// folder of its own and finds no output of another.
class ScrasmTool : public testing::Test {
 protected:
  // The arguments travel as one string, so callers pass every path through Quote to keep it a
  // single argument.
  testsupport::ToolOutcome Run(const std::string& args) {
    return testsupport::RunTool("scrasm", args, dir.path());
  }
  testsupport::Tempfolder dir;
};

TEST_F(ScrasmTool, WritesTheGameFoldersAndListsAScript) {
  const std::string src =
      dir.Write("story.vs",
                ".speaker 3 9\n.script 7\n.block Start\n Text \"\xE3\x81\x82\"\n"
                " JMP end\nend: EXIT\n.scene Start Start\n");
  const std::string out = dir.path() + "/out";
  // The output folder does not exist yet; the tool has to create it and both folders inside.
  auto r = Run("-o " + testsupport::Quote(out) + " " + testsupport::Quote(src));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  namespace fs = std::filesystem;
  EXPECT_TRUE(fs::is_regular_file(out + "/TrScr_Pak/scr00007.jvx"));
  EXPECT_TRUE(fs::is_regular_file(out + "/TrScr_Pak/Scene.tbl"));
  EXPECT_EQ(testsupport::ReadText(out + "/Trial_Pak/SpeakTbl.csv"),
            "Speaker,#Graphic,#Speaker\r\n#,3,9\r\n!\r\n");

  r = Run("dump " + testsupport::Quote(out + "/TrScr_Pak/scr00007.jvx"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("script 7, stamp "), std::string::npos) << r.out;
  // 10 bytes of head, 6 of name area for "Start" and its zero, and 16 of code give 32. The code
  // therefore starts at 0010 in the listing, and offsets count from the start of the block.
  EXPECT_NE(r.out.find("block 0000 \"Start\", 32 bytes"), std::string::npos) << r.out;
  // The listing shows the push behind Text as an instruction of its own. The jump at 0018 lands on
  // 001E, 6 bytes on, and the text is turned back into UTF-8.
  EXPECT_NE(r.out.find("  0010  PUSH 1\n  0016  Text\n  0018  JMP 001E (+6)\n  001E  EXIT\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  1  \"\xE3\x81\x82\""), std::string::npos) << r.out;
}

// The correct source comes first, so a tool that wrote each script as soon as it was assembled
// would fail here. Nothing may be written until all sources are known to be correct.
TEST_F(ScrasmTool, AnErrorWritesNothing) {
  const std::string good = dir.Write("good.vs", ".script 1\n.block b\n EXIT\n");
  const std::string bad = dir.Write("bad.vs", ".script 2\n.block b\n Frobnicate\n EXIT\n");
  const std::string out = dir.path() + "/out";
  const auto r = Run("-o " + testsupport::Quote(out) + " " + testsupport::Quote(good) + " " +
                     testsupport::Quote(bad));
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find(bad + ":3: unknown instruction or command \"Frobnicate\""),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(ScrasmTool, DumpReportsDamage) {
  // 40 bytes end inside the 64-byte header. The report belongs to the listing on standard output,
  // while the exit status carries the failure.
  const std::string file = dir.Write("cut.jvx", std::string(40, '\0'));
  const auto r = Run("dump " + testsupport::Quote(file));
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("damaged: shorter than its 64-byte header"), std::string::npos) << r.out;
}

// The script has a text, a call by name and a local call, so the cuts fall into each section as
// well as the header. Having no spare bytes at the end, it misses something needed at any shorter
// length.
TEST(ScrasmDump, SurvivesEveryCutOfAScript) {
  const auto r = Asm(".script 1\n.block b\n Text \"x\"\n CALL \"::b\"\n CALL b\n EXIT\n");
  ASSERT_TRUE(r.ok);
  const Bytes& whole = r.output.scripts[0].bytes;
  std::string listing;
  // The whole script must be accepted first; otherwise the refusals below would prove nothing
  // about the cuts.
  EXPECT_TRUE(scrasm::DumpScript(whole, listing));
  for (std::size_t n = 0; n < whole.size(); ++n) {
    std::string cut;
    EXPECT_FALSE(
        scrasm::DumpScript(Bytes(whole.begin(), whole.begin() + static_cast<long>(n)), cut))
        << n;
  }
}

}  // namespace
