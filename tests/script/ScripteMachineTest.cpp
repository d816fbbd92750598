// The script engine's stack machine: the 43 instructions, jumps and the
// program counter, calls and returns, string references and text expansion.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Storyfixture.h"

namespace {

using storyfixture::Bytes;
using storyfixture::Get32;
using storyfixture::Put16;
using storyfixture::Put32;

// Tests call Build() to write the script files and then Engine(), which must come before
// RunScene() because that works on the `engine` member. Many scenes can then run on one engine,
// even after one of them has raised an error.
class Machine : public storyfixture::StoryTest {
 protected:
  // Runs scene `name` to its end; false when it raised EGameErr.
  bool RunScene(const std::string& name) {
    EXPECT_TRUE(engine->StartScene(name.c_str())) << name;
    try {
      // Run() returns false when the script stops at a wait, so a scene that hangs on a wait is
      // reported here although RunScene() still returns true.
      EXPECT_TRUE(engine->Run()) << name;
      return true;
    } catch (const EGameErr&) {
      return false;
    }
  }
};

struct OpCase {
  const char* what;
  // Operands written after an arithmetic or stack instruction are pushed from left to right before
  // it, so "SUB 3 5" computes 3 - 5 and leaves -2.
  std::string code;
  // Bottom first: "PUSH 1\nPUSH 2" is {1, 2}. It is compared only when the run raised no error.
  std::vector<int> stack;  // after the run
  bool error = false;
};

// Every case becomes a block and a scene of its own in one script, and all run in table order on
// one engine and one game state. The stack starts empty for each scene, but strings, flags and
// variables carry over, which the checks after the loop depend on.
TEST_F(Machine, EveryInstruction) {
  const std::vector<OpCase> cases = {
      {"NOP", "NOP", {}},
      {"PUSH", "PUSH -5\nPUSH 0x80000000", {-5, INT_MIN}},
      {"POP", "PUSH 1\nPUSH 2\nPOP", {1}},
      {"POP on an empty stack", "POP", {}, true},
      {"JMP", "JMP L\nPUSH 1\nL: PUSH 2", {2}},
      {"JZ taken", "PUSH 0\nJZ L\nPUSH 1\nL: PUSH 2", {2}},
      {"JZ not taken", "PUSH 3\nJZ L\nPUSH 1\nL: PUSH 2", {1, 2}},
      {"JNZ taken", "PUSH -1\nJNZ L\nPUSH 1\nL: PUSH 2", {2}},
      {"JNZ not taken", "PUSH 0\nJNZ L\nPUSH 1\nL: PUSH 2", {1, 2}},
      {"JZ on an empty stack", "JZ L\nL: NOP", {}, true},
      {"DUP", "PUSH 7\nDUP", {7, 7}},
      {"DUP on an empty stack", "DUP", {}, true},
      {"SWAP", "SWAP 1 2", {2, 1}},
      {"DUP2", "DUP2 1 2", {1, 1, 2}},
      {"SWAP2", "SWAP2 1 2 3", {2, 1, 3}},
      {"SWAP2 short of values", "PUSH 1\nPUSH 2\nSWAP2", {}, true},
      {"EXIT", "EXIT\nPUSH 1", {}},
      {"LNOT", "LNOT 0\nLNOT 5", {1, 0}},
      {"MUL wraps", "MUL 65536 65536\nMUL -3 4\nMUL 2147483647 2", {0, -12, -2}},
      {"DIV", "DIV 7 0\nDIV -7 0\nDIV 0 0\nDIV -2147483648 -1\nDIV -7 2", {-1, 0, -1, INT_MIN, -3}},
      {"REM", "REM 7 0\nREM -7 2\nREM -2147483648 -1\nREM 7 -3", {0, -1, 0, 1}},
      {"ADD wraps", "ADD 2147483647 1\nADD -5 3", {INT_MIN, -2}},
      {"SUB wraps", "SUB -2147483648 1\nSUB 3 5", {INT_MAX, -2}},
      {"LT", "LT 1 2\nLT 2 2\nLT -1 1", {1, 0, 1}},
      {"LE", "LE 2 2\nLE 3 2", {1, 0}},
      {"GT", "GT 3 2\nGT 2 2", {1, 0}},
      {"GE", "GE 2 2\nGE 1 2", {1, 0}},
      {"EQ", "EQ 2 2\nEQ 1 2", {1, 0}},
      {"NE", "NE 2 2\nNE 1 2", {0, 1}},
      {"LAND", "LAND 2 3\nLAND 2 0", {1, 0}},
      {"LOR", "LOR 0 3\nLOR 0 0", {1, 0}},
      {"SETF and GETF",
       "SETF 511 9\nGETF 511\nSETF 511 0\nGETF 511\nSETF 512 1\nGETF 512\nGETF -1",
       {1, 0, 0, 0}},
      {"SETSF and GETSF", "SETSF 63 1\nGETSF 63\nSETSF 64 1\nGETSF 64", {1, 0}},
      {"SETV and GETV", "SETV 63 -12\nGETV 63\nSETV 64 5\nGETV 64", {-12, 0}},
      {"SETSV and INCSV (which only reads)", "SETSV 7 40\nINCSV 7\nINCSV 7\nINCSV 8", {40, 40, 0}},
      {"SETSTR and GETSTR", "SETSTR 3 \"abc\"\nSETSTR 4 0x80000003\nGETSTR 3", {INT_MIN | 3}},
      {"SETSTR of 128 bytes", "SETSTR 3 \"" + std::string(128, 'x') + "\"", {}, true},
      {"SETSTR of a text the script lacks", "SETSTR 3 99", {}, true},
      {"SETRES and GETRES", "SETRES 9\nGETRES", {9}},
      {"GETCF", "GETCF 2\nGETCF 3\nGETCF 64", {1, 0, 0}},
      {"GETCV", "GETCV 1\nGETCV 8", {33, 0}},
      {"GETARG", "GETARG", {0}},
      {"stack overflow", "L: PUSH 1\nJMP L", {}, true},
  };
  // Opcodes with no instruction behind them. The range 0x00 to 0x30 has 49 numbers, and without
  // these six it leaves the 43 instructions.
  std::vector<int> emptySlots = {0x07, 0x0C, 0x0D, 0x11, 0x12, 0x2F};
  for (int op = 0x31; op <= 0x3F; ++op) emptySlots.push_back(op);
  for (int op : {0xC0, 0xFF, 0xFFFF}) emptySlots.push_back(op);

  std::string source = ".script 1\n";
  // One name serves as both block and scene. The added EXIT keeps a case such as "NOP" from
  // running on past its own block.
  const auto add = [&](const std::string& name, const std::string& code) {
    source += ".block " + name + "\n" + code + "\nEXIT\n.scene " + name + " " + name + "\n";
  };
  for (std::size_t i = 0; i < cases.size(); ++i) add("c" + std::to_string(i), cases[i].code);
  // No mnemonic exists for an empty slot, so .word puts the bare number into the code.
  for (int op : emptySlots) add("slot" + std::to_string(op), ".word " + std::to_string(op));
  Build({source});
  Engine();
  // 0x04 is bit 2, so GETCF 2 gives 1 and GETCF 3 gives 0. Both values are set before the first
  // scene and have to survive each StartScene().
  game->FSysFlags[0] = 0x04;  // the game's copy of system flag 2
  game->FSysVars[1] = 33;

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const OpCase& c = cases[i];
    const bool ran = RunScene("c" + std::to_string(i));
    EXPECT_EQ(ran, !c.error) << c.what << ": " << engine->GetErrorDetail();
    if (ran) {
      EXPECT_EQ(Stack(), c.stack) << c.what;
    }
  }
  // Slot 3 still holds "abc" although two later cases tried to overwrite it: a SETSTR that raises
  // leaves the slot as it was.
  EXPECT_EQ(game->GetString(3), RvString("abc"));
  // Slot 4 was set from 0x80000003, a reference to slot 3, and so received that slot's text.
  EXPECT_EQ(game->GetString(4), RvString("abc"));
  // Flag 510 shows that SETF 511 left its neighbour alone. SETSF and SETSV write to the system
  // data, not to the game's copy that GETCF and GETCV read.
  EXPECT_TRUE(game->GetFlag(510) == false && system.GetFlag(63) && system.GetVar(7) == 40);
  for (int op : emptySlots) {
    EXPECT_FALSE(RunScene("slot" + std::to_string(op))) << std::hex << op;
    EXPECT_NE(engine->GetErrorDetail().find("no instruction or command"), std::string::npos);
  }
}

TEST_F(Machine, AFailingInstructionLeavesThePcPastItAndSaysWhere) {
  Build({".script 4\n.block b\n NOP\n PUSH 1\n POP\n POP\n EXIT\n.scene S b\n"});
  Engine().StartScene("S");
  const int first = game->FPc;
  EXPECT_THROW(engine->Run(), EGameErr);
  // NOP, PUSH and the two POPs take 2, 6, 2 and 2 bytes. The block's code starts at 12, so the
  // second POP, which finds the stack empty, is at 22 and the pc ends at 24.
  EXPECT_EQ(game->FPc, first + 2 + 6 + 2 + 2);
  // The message gives the start of the failing instruction, 22 or 0x16, and not the pc that has
  // already moved on to 24.
  EXPECT_NE(engine->GetErrorDetail().find("script 4, pc 0x0016, opcode 0x02: "), std::string::npos)
      << engine->GetErrorDetail();
}

TEST_F(Machine, ProgramCounterAndJumpTargets) {
  Build(
      {".script 1\n"
       ".block back\n JMP -1000\n.scene back back\n"
       ".block far\n JMP 100000\n.scene far far\n"
       ".block huge\n NOP\n JMP 0x7FFFFFFF\n.scene huge huge\n"
       ".block end\n NOP\n NOP\n.scene end end\n"});
  Engine();
  EXPECT_TRUE(engine->StartScene("back"));
  // Jumps are relative, and this is the first block, so -1000 leads to a negative pc. That raises,
  // unlike a target past the end.
  EXPECT_THROW(engine->Run(), EGameErr);
  // Past the end of the code the script simply ends, even when the target
  // would not fit 32 bits.
  for (const char* scene : {"far", "huge"}) {
    EXPECT_TRUE(engine->StartScene(scene));
    EXPECT_TRUE(engine->Run()) << scene;
  }
  // The last block runs into the code's end: the script ends there.
  EXPECT_TRUE(engine->StartScene("end"));
  EXPECT_TRUE(engine->Run());
  // A negative pc, as a damaged save can hold.
  EXPECT_TRUE(engine->StartScene("end"));
  // Set after StartScene(), which would otherwise replace it with the start of the block.
  game->FPc = -2;
  EXPECT_THROW(engine->Run(), EGameErr);
  // No new StartScene() here: the failure before must leave the script unfinished, or Run() would
  // not look at this pc.
  game->FPc = INT_MIN;
  EXPECT_THROW(engine->Run(), EGameErr);
}

TEST_F(Machine, AnInstructionOnTheLastByteOfTheCode) {
  Build({".script 1\n.block b\n NOP\n NOP\n.scene S b\n"});
  // The code and its one block lose their last byte: the second NOP starts
  // on the last byte.
  Bytes f = ReadBytes(ScriptPath(1));
  // Bytes 32 and 64 hold the size of the code and of its first block. Both must shrink together,
  // because a block larger than the code makes the load fail. The block goes from 16 bytes to 15,
  // which leaves the second NOP one byte at offset 14.
  Put32(f, 32, Get32(f, 32) - 1);
  Put32(f, 64, Get32(f, 64) - 1);
  WriteBytes(ScriptPath(1), f);
  ASSERT_TRUE(Engine().StartScene("S"));
  // Half an instruction is an error, whereas a pc at or past the end just ends the script.
  EXPECT_THROW(engine->Run(), EGameErr);
}

TEST_F(Machine, TheStepBudgetEndsAHungScript) {
  Build({".script 1\n.block b\nL: JMP L\n.scene S b\n"});
  // A jump to itself never waits or ends, so only the budget stops it. The smaller number keeps
  // the test short.
  Engine().SetStepBudget(100000);
  ASSERT_TRUE(engine->StartScene("S"));
  EXPECT_THROW(engine->Run(), EGameErr);
  EXPECT_NE(engine->GetErrorDetail().find("100000 steps"), std::string::npos)
      << engine->GetErrorDetail();
  EXPECT_EQ(TScriptEngine::kDefaultStepBudget, 10000000);
}

// ---- Calls and returns ---------------------------------------------------------------

struct CallCase {
  const char* what;
  std::string code;  // the caller's block, which pushes 10 first
  std::vector<int> stack;
  // A far call that finds no target ends the script without an error and leaves its frame in
  // place, hence 1 in those rows.
  int frames = 0;  // left when the script ends
  // A malformed script name is turned down before anything is loaded, so script 1 stays. A
  // well-formed name without a file leaves no script, -1, and a missing label leaves the script
  // that was loaded to look for it.
  int script = 1;  // the script running at the end
};

TEST_F(Machine, CallsAndReturns) {
  const std::vector<CallCase> cases = {
      {"local, a value returned", "CALL pushes7", {10, 7}},
      {"local, nothing pushed returns 0", "CALL nothing", {10, 0}},
      {"local, two pushed: the top one returns", "CALL pushes2", {10, 2}},
      // The callee pops its caller's value and pushes one: the stack is no
      // higher than at the call, so 0 returns above what it left.
      {"local, popping callee returns 0", "CALL popper", {3, 0}},
      {"far", "CALL \"scr00002::x\"", {10, 4}},
      {"far, capital prefix", "CALL \"SCR00002::x\"", {10, 4}},
      {"far into this script", "CALL \"::pushes7\"", {10, 7}},
      {"far, a letter after the digits", "CALL \"scr12a::x\"", {10}, 1},
      {"far, prefix too short", "CALL \"sc1::x\"", {10}, 1},
      {"far, number past 65535", "CALL \"scr70000::x\"", {10}, 1},
      {"far, a number past 32 bits", "CALL \"scr99999999999::x\"", {10}, 1},
      {"far, no such script", "CALL \"scr00009::x\"", {10}, 1, -1},
      {"far, no such label", "CALL \"scr00002::y\"", {10}, 1, 2},
      {"nested far calls", "CALL \"scr00002::deep\"", {10, 5}},
      {"RET with no frame ends", "RET\nPUSH 1", {10}},
  };
  std::string one = ".script 1\n";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string name = "c" + std::to_string(i);
    // The 10 lies under whatever the call leaves, so each expected stack also shows what became of
    // the caller's own values.
    one += ".block " + name + "\n PUSH 10\n" + cases[i].code + "\n EXIT\n.scene " + name + " " +
           name + "\n";
  }
  one +=
      ".block pushes7\n PUSH 7\n RET\n"
      ".block nothing\n RET\n"
      ".block pushes2\n PUSH 1\n PUSH 2\n RET\n"
      ".block popper\n POP\n PUSH 3\n RET\n";
  // "deep" passes on what "z" returned: 5 goes from script 3 to 2 and then to 1, with the calling
  // script loaded again at each return.
  Build({one,
         ".script 2\n.block x\n PUSH 4\n RET\n"
         ".block deep\n CALL \"scr00003::z\"\n RET\n",
         ".script 3\n.block z\n PUSH 5\n RET\n"});
  Engine();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const CallCase& c = cases[i];
    ASSERT_TRUE(RunScene("c" + std::to_string(i))) << c.what << ": " << engine->GetErrorDetail();
    EXPECT_EQ(Stack(), c.stack) << c.what;
    EXPECT_EQ(game->FFrameCount, c.frames) << c.what;
    EXPECT_EQ(engine->GetCurrentScript(), c.script) << c.what;
    // After a return from another script the game state must carry the caller's number and stamp
    // again, since a saved game is resumed by comparing stamps.
    if (c.script == 1) {
      EXPECT_EQ(game->FScript, 1) << c.what;
      EXPECT_EQ(game->FStamp, engine->GetScriptStamp(1)) << c.what;
    }
  }
}

TEST_F(Machine, BrokenCallsRaise) {
  Build(
      {".script 1\n"
       ".block outside\n PUSH 1000\n CALL\n EXIT\n.scene outside outside\n"
       ".block negative\n PUSH -4\n CALL\n EXIT\n.scene negative negative\n"
       ".block midblock\n CALL target\n EXIT\n.scene midblock midblock\n"
       ".block target\n RET\n"
       ".block deep\n CALL deep\n EXIT\n.scene deep deep\n"
       ".block noscene\n SCNCHG \"Nowhere\"\n.scene noscene noscene\n"});
  // The kind-1 entry of "target" (the first one) is moved off the block's
  // start.
  Bytes f = ReadBytes(ScriptPath(1));
  const std::uint32_t calls = Get32(f, 40);
  // An entry keeps its target at byte 4. Two bytes further on is no block start, and the call must
  // raise instead of running from there. The load does not notice: StartScene() still succeeds
  // below.
  Put32(f, calls + 4, Get32(f, calls + 4) + 2);
  WriteBytes(ScriptPath(1), f);
  Engine();
  // "outside" and "negative" push numbers that are no entry of the call table, and "deep" calls
  // itself until there is no room for another frame.
  for (const char* scene : {"outside", "negative", "midblock", "deep"}) {
    ASSERT_TRUE(engine->StartScene(scene)) << scene;
    EXPECT_THROW(engine->Run(), EGameErr) << scene;
  }
  // A scene change to no scene ends the script.
  ASSERT_TRUE(engine->StartScene("noscene"));
  EXPECT_TRUE(engine->Run());
}

TEST_F(Machine, CallEntriesMustEndInsideTheTable) {
  Build({".script 1\n.block b\n CALL \"::b2\"\n EXIT\n.block b2\n RET\n.scene S b\n"});
  // The far name's NUL, the table's last byte, is overwritten; so is the
  // kind of an entry for a second file.
  Bytes f = ReadBytes(ScriptPath(1));
  // The header holds the call table's offset at 40 and its size at 44.
  const std::uint32_t end = Get32(f, 40) + Get32(f, 44);
  Bytes noNul = f;
  noNul[end - 1] = 'x';
  WriteBytes(ScriptPath(1), noNul);
  // The table's contents are checked when a call uses them, so the scene still starts and only
  // Run() fails.
  ASSERT_TRUE(Engine().StartScene("S"));
  EXPECT_THROW(engine->Run(), EGameErr);

  Bytes badKind = f;
  // The kind is the 16-bit value at byte 2 of an entry, and 3 is none that a call accepts. The
  // copy comes from the unchanged file, so this is its only damage.
  Put16(badKind, Get32(f, 40) + 2, 3);
  WriteBytes(ScriptPath(1), badKind);
  ASSERT_TRUE(Engine().StartScene("S"));
  EXPECT_THROW(engine->Run(), EGameErr);
}

TEST_F(Machine, TooManyFramesAndBrokenFramesRaise) {
  Build({".script 1\n.block b\n CALL sub\n EXIT\n.block sub\n RET\n.scene S b\n"});
  Engine().StartScene("S");
  // A save with a frame whose stack is broken.
  engine->Step();
  // The first step pushed the call's entry and this one makes the call, so "sub" has yet to run
  // its RET, the first instruction to use the frame.
  engine->Step();
  ASSERT_EQ(game->FFrameCount, 1);
  game->FFrames[0].FStackTop = 300;
  EXPECT_THROW(engine->Run(), EGameErr);
}

TEST_F(Machine, ReturnIntoAScriptThatNoLongerLoadsEnds) {
  Build({".script 1\n.block b\n CALL \"scr00002::x\"\n PUSH 1\n EXIT\n.scene S b\n",
         ".script 2\n.block x\n NOP\n RET\n"});
  Engine().StartScene("S");
  while (game->FScript != 2) engine->Step();
  // Script 2 is running, so the RET has to load script 1 again and finds no file. That ends the
  // script without an error.
  std::filesystem::remove(ScriptPath(1));
  EXPECT_TRUE(engine->Run());
  // Neither the 0 that a callee without a value returns nor the caller's PUSH 1 has reached the
  // stack.
  EXPECT_TRUE(Stack().empty());
  EXPECT_EQ(engine->GetCurrentScript(), -1);
}

// ---- Strings and text expansion ----------------------------------------------------------

TEST_F(Machine, StringReferences) {
  Build({".script 1\n.block b\n PUSH \"one\"\n PUSH \"two\"\n EXIT\n.scene S b\n"});
  Engine().StartScene("S");
  game->SetString(3, "slot");
  // Texts of the script count from 1, in the order the source uses them, and 0 stands for the
  // empty text.
  EXPECT_EQ(engine->GetStringRef(0), RvString());
  EXPECT_EQ(engine->GetStringRef(1), RvString("one"));
  EXPECT_EQ(engine->GetStringRef(2), RvString("two"));
  EXPECT_EQ(engine->GetStringRef(0x80000003u), RvString("slot"));
  // With the top bit set the rest is a string slot. A slot out of range reads as empty, while a
  // text number the script lacks raises.
  EXPECT_EQ(engine->GetStringRef(0x80000000u | 99), RvString());
  EXPECT_THROW(engine->GetStringRef(3), EGameErr);
  EXPECT_THROW(engine->GetStringRef(0x7FFFFFFF), EGameErr);
}

TEST_F(Machine, ExpandText) {
  Build({".script 1\n.block b\n EXIT\n.scene S b\n"});
  Engine();
  game->SetVar(3, -12);
  game->SetVar(0, 5);
  game->SetResult(7);
  // Looks like a marker on purpose: if inserted text were expanded again, "%s2" would give the
  // result 7 instead of "%r".
  game->SetString(2, "%r");
  game->SetString(0, "\x96\xBC");  // 名
  struct Pair {
    const char* in;
    const char* out;
  };
  // Spaces, tabs and line ends are dropped, and numbers come out as full-width Shift_JIS digits,
  // where 0 is 82 4F and so 7 is 82 56. A "%" with no known marker after it vanishes alone, so in
  // "%%r" the second one still starts "%r". An index too large for a variable reads as 0.
  const Pair pairs[] = {
      {"a b\tc\r\nd", "abcd"},
      {"%v3", "\x81\x7C\x82\x50\x82\x51"},  // －１２
      {"[%r]", "[\x82\x56]"},               // ７
      {"%s2%s0", "%r\x96\xBC"},             // an inserted text is not scanned again
      {"%v0%v", "\x82\x54v"},               // "%v" as the last two bytes loses the "%"
      {"%s", "s"},
      {"%vx%sy", "xy"},  // no digit: both bytes go
      {"100%", "100"},
      {"%x%", "x"},
      {"%%r", "\x82\x56"},
      {"%v99999999999", "\x82\x4F"},              // ０: the index saturates
      {"\x82\xA0 \x82\xA2", "\x82\xA0\x82\xA2"},  // あ い
      {"\x95\x5C\\n", "\x95\x5C\\n"},             // 表 keeps its trail byte; the marker stays
      {"a\x82", "a"},                             // a lone lead byte at the end
      {"", ""},
  };
  for (const Pair& p : pairs) {
    EXPECT_EQ(engine->ExpandText(p.in).GetConstStr(), std::string(p.out)) << p.in;
  }
}

TEST_F(Machine, SetResultOnlyWhileWaiting) {
  Build({".script 1\n.block b\n EXIT\n.scene S b\n"});
  Engine().StartScene("S");
  // No instruction is waiting for a value, so this one is dropped and must not turn up on the
  // stack.
  engine->SetResult(5);
  EXPECT_TRUE(Stack().empty());
  game->FWaitResult = 1;
  EXPECT_FALSE(engine->Run());  // waiting: nothing runs
  EXPECT_EQ(game->FPc, engine->LabelToPc(0));
  // Now the value is pushed and the wait is cleared, which lets the next Run() reach EXIT.
  engine->SetResult(5);
  EXPECT_EQ(Stack(), std::vector<int>{5});
  EXPECT_EQ(game->FWaitResult, 0);
  EXPECT_TRUE(engine->Run());
}

}  // namespace
