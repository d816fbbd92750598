// A game-state record from outside (a save, a jump snapshot), then every
// operation on it: a record that passes Validate stays inside its fields
// whatever the script asks, raises only EGameErr, and passes Validate again
// after each step.
//
// Input: a whole stored record (61,868 bytes) followed by the operations, or,
// when shorter, only operations on a new record.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "fuzz/support/FuzzInput.h"
#include "game/Gamedata.h"

using fuzzsupport::Check;

namespace {

RvString Text(fuzzsupport::Input& in, int maxLength) {
  const int n = in.Byte() % (maxLength + 1);
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(in.Byte()));
  return RvString(s.data(), static_cast<unsigned>(s.size()));
}

void Step(TGameStat& s, fuzzsupport::Input& in) {
  switch (in.Byte() % 36) {
    case 0: {
      const int n = in.Int();
      s.SetFlag(n, in.Byte() & 1);
      s.GetFlag(in.Int());
      break;
    }
    case 1: {
      const int n = in.Int();
      s.SetVar(n, in.Int());
      s.GetVar(in.Int());
      s.GetSystemVar(in.Int());
      break;
    }
    case 2: {
      const int slot = in.Int();
      s.SetString(slot, Text(in, 140));
      s.GetString(in.Int());
      break;
    }
    case 3:
      s.SetSceneName(Text(in, 70));
      s.GetSceneName();
      break;
    case 4:
      s.Push(in.Int());
      break;
    case 5:
      s.Pop();
      break;
    case 6:
      s.Peek();
      break;
    case 7: {
      // A call as the script engine makes one: the caller's state, then a
      // fresh stack frame above its values.
      s.PushFrame({s.FScript, s.FStamp, s.FPc, s.FStackBase, s.FStackTop, s.FResult, s.FArg});
      s.FStackBase = s.FStackTop;
      break;
    }
    case 8: {
      const TScriptCallFrame f = s.PopFrame();
      s.FStackBase = f.FStackBase;
      s.FStackTop = f.FStackTop;
      break;
    }
    case 9:
      s.ClearStack();
      s.ClearCallFrames();
      break;
    case 10:
      s.SetDate(in.Int());
      break;
    case 11:
      s.SetTime(in.Int());
      break;
    case 12:
      s.SetLimitDate(in.Int());
      break;
    case 13:
      s.SetLimitTime(in.Int());
      break;
    case 14:
      s.AddDays(in.Int());
      break;
    case 15:
      s.AddMinutes(in.Int());
      break;
    case 16:
      Check(s.GetWeekday() >= 0 && s.GetWeekday() < 7);
      break;
    case 17:
      s.SetWeather(in.Int());
      s.SetRainPower(in.Int());
      Check(s.GetRainLevel() >= 0 && s.GetRainLevel() <= 4);
      break;
    case 18: {
      const int id = in.Int();
      s.SetMessage(id, Text(in, 255));
      break;
    }
    case 19: {
      std::string long_text(static_cast<size_t>(250 + in.Byte() % 20), 'a');
      long_text += std::string(Text(in, 40).c_str());
      s.SetMessageText(RvString(long_text.c_str()));
      Check(s.GetMessageText().Length() <= 255);
      break;
    }
    case 20:
      s.MarkMessageRead();
      break;
    case 21:
      s.AppendPageText(Text(in, 60));
      break;
    case 22:
      s.NewPageLine();
      break;
    case 23:
      s.ClearPage();
      break;
    case 24: {
      const int column = in.Int();
      s.LocatePage(column, in.Int());
      break;
    }
    case 25: {
      const RvString ruby = Text(in, 40);
      s.AddRuby(ruby, in.Int());
      const int i = in.Int();
      s.GetRubyText(i);
      s.GetRubyPos(i);
      s.GetRubyLine(i);
      s.GetRubyLength(i);
      break;
    }
    case 26:
      s.AddBacklogLine();
      break;
    case 27:
      s.AlignBacklog();
      break;
    case 28:
      s.ClearBacklog();
      break;
    case 29: {
      s.SetBacklogVoice(in.Int());
      const int i = in.Int();
      s.GetBacklogVoice(i);
      s.GetBacklogLine(i);
      Check(s.GetBacklogCount() >= 1 && s.GetBacklogCount() <= TGameStat::BacklogSize);
      break;
    }
    case 30: {
      const int i = in.Int();
      s.SetSelectText(i, Text(in, 60));
      s.GetSelectText(in.Int());
      break;
    }
    case 31:
      s.SetDictEntry(in.Int());
      break;
    case 32:
      s.Reset();
      break;
    case 33:
      s.ResetStage();
      break;
    case 34: {
      TSystemStat system;
      system.SetFlag(in.Int(), true);
      const int n = in.Int();
      system.SetVar(n, in.Int());
      s.CopySystemFlags(system);
      s.CopySystemVars(system);
      s.GetSystemFlag(in.Int());
      break;
    }
    default:
      ReadMesTable.SelectScript(s.FScript, in.Byte() % 2);
      for (int i = 0; i < TGameStat::PageLines + 8; ++i) s.GetPageLine(i - 4);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Input in{data, size};
  // Exactly the record's bytes on the heap, so a step outside it is caught.
  auto record = std::make_unique<unsigned char[]>(sizeof(TGameStat));
  TGameStat* s = new (record.get()) TGameStat;
  if (size >= sizeof(TGameStat)) {
    std::memcpy(record.get(), data, sizeof(TGameStat));
    in.p += sizeof(TGameStat);
    in.n -= sizeof(TGameStat);
    if (!s->Validate()) return 0;
  }
  for (int step = 0; in.n > 0 && step < 300; ++step) {
    try {
      Step(*s, in);
    } catch (const EGameErr&) {
      // The guards' own error: the record is as whole as before.
    }
    Check(s->Validate());
  }
  return 0;
}
