// The character stage planner: each case is a pending stage (written as in
// Stagetext.h), one operation and the pending stage it leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Stagetext.h"
#include "script/Scrchar.h"

namespace {

using stagetext::Describe;
using stagetext::Parse;
using stagetext::Stage;

using Operation = std::function<bool(TAvgCharPlan&)>;

// One row of a planner table. The stages are texts, so a failure prints both in readable form.
struct PlanCase {
  const char* what;
  std::string in;
  // Calls one or more planner methods and returns whether they were accepted.
  Operation op;
  std::string out;  // the same as in when refused
  // Rows that expect success leave this out.
  bool accepted = true;
};

// Parses the stage, builds a plan from it, runs the operation and, if that was accepted, applies
// the plan and compares the stage as text. A refused plan is never applied; its moves are compared
// with those of a new plan built from the same stage.
void RunCases(const std::vector<PlanCase>& cases) {
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.what);
    Stage s = Parse(c.in);
    // The result is compared as text, so the input has to be in the one form Describe writes. A
    // failure here leaves the function at once, and the remaining rows do not run.
    ASSERT_EQ(Describe(s), c.in) << "the case's stage is not written in its canonical form";
    TAvgCharPlan plan(s.table, s.speak);
    const bool accepted = c.op(plan);
    EXPECT_EQ(accepted, c.accepted);
    if (!accepted) {
      // A refused operation leaves the list as it was built.
      EXPECT_EQ(plan.Moves(), TAvgCharPlan(s.table, s.speak).Moves());
      continue;
    }
    // The plan only collects moves; the stage takes its new state here.
    plan.Apply(s.table, s.speak);
    EXPECT_EQ(Describe(s), c.out);
  }
}

constexpr int kRelayout = avgchar::kModeRelayout;
constexpr int kFixed = avgchar::kModeFixed;
// Leaves the side to the planner: a newcomer at 6 comes from 7, one at 1 from -1. Show takes it,
// while Hide, Move and MoveAll refuse it.
constexpr int kAutoEnter = 0x260;
// The counterpart for leaving, taken by Hide and MoveAll and refused by Show. The way out depends
// on the slot: 0 leaves to -1, 6 to 7, and 3 vanishes in place.
constexpr int kAutoLeave = 0x270;

// In the stages "s3=9<7*" is character 9 in slot 3 coming from place 7, and "l1=1>-1*" is
// character 1 leaving slot 1 for place -1. Places -1 and 7 lie off the left and right edge.
// Appearing or vanishing in place is 20 plus the slot, so slot 3 gives 23; the upward and downward
// manners use 40 plus the slot. Slots 7 and 8 are the in-between places 51 and 52, with 50 and 53
// beyond them.
TEST(Planner, TheStageRules) {
  // A selector 0x10n means slot n, 0x11n and 0x12n count from the left and right starting at 0,
  // and 0x130 is the middle one. With characters in 0, 2 and 4, 0x121 is therefore the one in 2.
  // Of the motions, 0x200 goes leftward and 0x210 rightward, with the low digit as a distance:
  // 0x201 from slot 3 ends at 2, hence 22. The ending 8, as in 0x208, goes right off the stage.
  RunCases({
      {"hiding the middle of three vanishes in place; the others keep row 2", "s1=1 s3=2 s5=3",
       [](TAvgCharPlan& p) { return p.Hide(0x130, kAutoLeave, kRelayout); }, "s1=1 s5=3 l3=2>23*"},
      {"hiding the left one sends it off and closes up", "s1=1 s3=2 s5=3",
       [](TAvgCharPlan& p) { return p.Hide(0x110, kAutoLeave, kRelayout); },
       "s1=2<3 s5=3 l1=1>-1*"},
      {"a newcomer at 6 beside 1 and 5 pushes the one at 1 to 0", "s1=1 s5=2",
       [](TAvgCharPlan& p) { return p.Show(9, 6, kRelayout, kAutoEnter); }, "s0=1<1 s5=2 s6=9<7*"},
      {"appearing in place over a standing character", "s3=1",
       [](TAvgCharPlan& p) { return p.Show(9, 3, kRelayout, 0x220); }, "s3=9<23* l3=1>23*"},
      {"appearing in place, fixed", "s3=1",
       [](TAvgCharPlan& p) { return p.Show(9, 3, kFixed, 0x220); }, "s3=9<23* l3=1>23*"},
      {"a fixed move onto a standing character exchanges the two", "s2=1 s4=2",
       [](TAvgCharPlan& p) { return p.Move(0x102, 4, kFixed); }, "s2=2<4 s4=1<2"},
      {"all leftward off: the in-between slot goes to 50, one still entering from off is dropped",
       "s2=1 s5=2<7* s7=3", [](TAvgCharPlan& p) { return p.MoveAll(0x208); }, "l2=1>-1* l7=3>50*"},
      {"Change keeps the moving and speaking flags", "s3=1<7* speak:000100000",
       [](TAvgCharPlan& p) { return p.Change(0x103, 8); }, "s3=8<7* speak:000100000"},
      // The one at 3 makes way to 4, where another stands: the later record
      // keeps the slot.
      {"Apply keeps the later of two records aimed at one slot", "s3=1 s4=2",
       [](TAvgCharPlan& p) { return p.Show(9, 3, kFixed, 0x201); }, "s3=9<4* s4=2"},
      {"a newcomer from the left at 1 pushes the right side two slots", "s1=1 s2=2 s3=3",
       [](TAvgCharPlan& p) { return p.Show(9, 1, kRelayout, kAutoEnter); },
       "s1=9<-1* s4=2<2 s5=3<3 l1=1>-1*"},
      {"a newcomer from the right at an occupied 5 pushes the left side two slots", "s3=1 s5=2",
       [](TAvgCharPlan& p) { return p.Show(9, 5, kRelayout, kAutoEnter); },
       "s1=1<3 s5=9<7* l5=2>7*"},
      {"pushed past the edge goes off with the move flag", "s0=1 s1=2 s2=3",
       [](TAvgCharPlan& p) { return p.Show(9, 2, kRelayout, 0x200); },
       "s2=9<7* l0=1>-1* l1=2>-1* l2=3>7*"},
      {"a re-layout move into a slot between two others", "s0=1 s3=2 s5=3",
       [](TAvgCharPlan& p) { return p.Move(0x100, 4, kRelayout); }, "s3=2 s4=1<0 s5=3"},
      {"a re-layout move off the stage closes up", "s1=1 s3=2 s5=3",
       [](TAvgCharPlan& p) { return p.Move(0x120, 0x218, kRelayout); }, "s1=1 s5=2<3 l5=3>7*"},
      {"the in-between slots exchange on a rightward move, always fixed", "s7=1 s8=2",
       [](TAvgCharPlan& p) { return p.Move(0x107, 0x210, kRelayout); }, "s7=2<52 s8=1<51"},
      {"entering 51 is fixed and comes from 50", "s1=1 s2=2",
       [](TAvgCharPlan& p) { return p.Show(9, 7, kRelayout, kAutoEnter); }, "s1=1 s2=2 s7=9<50*"},
      {"HideAll leaves each by the automatic motion", "s0=1 s3=2 s6=3 s7=4 s8=5",
       [](TAvgCharPlan& p) { return p.HideAll(); }, "l0=1>-1* l3=2>23* l6=3>7* l7=4>50* l8=5>53*"},
      {"HideAll of an empty stage", "", [](TAvgCharPlan& p) { return p.HideAll(); }, ""},
      {"an automatic MoveAll keeps the in-between slots", "s0=1 s3=2 s6=3 s7=4",
       [](TAvgCharPlan& p) { return p.MoveAll(kAutoLeave); }, "s7=4 l0=1>-1* l3=2>23* l6=3>7*"},
      {"Hide of 52 leftward vanishes there", "s8=1",
       [](TAvgCharPlan& p) { return p.Hide(0x108, 0x200, kRelayout); }, "l8=1>55*"},
      {"a hide that ends on a slot vanishes there", "s3=1",
       [](TAvgCharPlan& p) { return p.Hide(0x103, 0x201, kFixed); }, "l3=1>22*"},
      {"the upward and downward manners", "s2=1 s4=2",
       [](TAvgCharPlan& p) {
         // Both operations go into one plan, and the second runs only if the first was accepted.
         // Their moves are applied together, so the character at 2 leaves while the newcomer takes
         // its slot.
         return p.Show(9, 2, kRelayout, 0x240) && p.Hide(0x104, 0x250, kFixed);
       },
       "s2=9<42* l2=1>42* l4=2>44*"},
      {"speak flags no record reaches are kept", "s3=1 speak:000100100",
       [](TAvgCharPlan& p) { return p.Hide(0x103, 0x230, kFixed); }, "l3=1>23* speak:000100100"},
      {"a selector by place from the right", "s0=1 s2=2 s4=3",
       [](TAvgCharPlan& p) { return p.Change(0x121, 7); }, "s0=1 s2=7 s4=3"},
      // 51 stands left of slot 2.
      {"the middle of two is the left one", "s2=1 s7=2",
       [](TAvgCharPlan& p) { return p.Change(0x130, 7); }, "s2=1 s7=7"},
  });
}

// Each row must return false and leave the plan's moves as they were, so a script's bad argument
// cannot half change a stage.
TEST(Planner, RefusedArguments) {
  // Slots 1, 3 and 5 are taken, so 0x104 and 0x100 are valid selectors that find nobody, and 0x113
  // asks for a fourth of three.
  const std::string three = "s1=1 s3=2 s5=3";
  // Builds a row whose result equals its input and which expects a refusal, so the rows below give
  // only a name and a call.
  const auto refused = [&](const char* what, Operation op) {
    return PlanCase{what, three, std::move(op), three, false};
  };
  // The kinds of argument may not be swapped: Show wants a plain slot and a motion that enters,
  // Hide a selector and a motion that leaves. Move takes a slot or a motion as its target, but no
  // selector and no appearing or entering. A mode other than the two named constants is refused,
  // as 0 and 0x1002 show.
  RunCases({
      refused("Show of a negative id",
              [](TAvgCharPlan& p) { return p.Show(-1, 0, kRelayout, kAutoEnter); }),
      refused("Show to a selector",
              [](TAvgCharPlan& p) { return p.Show(9, 0x103, kRelayout, kAutoEnter); }),
      refused("Show to slot 9",
              [](TAvgCharPlan& p) { return p.Show(9, 9, kRelayout, kAutoEnter); }),
      refused("Show to slot 15", [](TAvgCharPlan& p) { return p.Show(9, 0xF, kFixed, 0x220); }),
      refused("Show leftward off", [](TAvgCharPlan& p) { return p.Show(9, 0, kRelayout, 0x208); }),
      refused("Show rightward off", [](TAvgCharPlan& p) { return p.Show(9, 0, kRelayout, 0x218); }),
      refused("Show vanishing", [](TAvgCharPlan& p) { return p.Show(9, 0, kRelayout, 0x230); }),
      refused("Show leaving", [](TAvgCharPlan& p) { return p.Show(9, 0, kRelayout, kAutoLeave); }),
      refused("Show with a selector for a motion",
              [](TAvgCharPlan& p) { return p.Show(9, 0, kRelayout, 0x120); }),
      refused("Show with mode 0x1002",
              [](TAvgCharPlan& p) { return p.Show(9, 0, 0x1002, kAutoEnter); }),
      refused("Hide appearing", [](TAvgCharPlan& p) { return p.Hide(0x130, 0x220, kRelayout); }),
      refused("Hide entering",
              [](TAvgCharPlan& p) { return p.Hide(0x130, kAutoEnter, kRelayout); }),
      refused("Hide with a motion for a selector",
              [](TAvgCharPlan& p) { return p.Hide(0x230, kAutoLeave, kRelayout); }),
      refused("Hide with mode 0", [](TAvgCharPlan& p) { return p.Hide(0x130, kAutoLeave, 0); }),
      refused("Hide of an empty slot",
              [](TAvgCharPlan& p) { return p.Hide(0x104, kAutoLeave, kRelayout); }),
      refused("Hide of slot 9",
              [](TAvgCharPlan& p) { return p.Hide(0x109, kAutoLeave, kRelayout); }),
      refused("Hide of the fourth from the left of three",
              [](TAvgCharPlan& p) { return p.Hide(0x113, kAutoLeave, kRelayout); }),
      refused("Hide by 0x131",
              [](TAvgCharPlan& p) { return p.Hide(0x131, kAutoLeave, kRelayout); }),
      refused("Move appearing", [](TAvgCharPlan& p) { return p.Move(0x130, 0x220, kRelayout); }),
      refused("Move entering",
              [](TAvgCharPlan& p) { return p.Move(0x130, kAutoEnter, kRelayout); }),
      refused("Move to a selector",
              [](TAvgCharPlan& p) { return p.Move(0x130, 0x105, kRelayout); }),
      refused("Move to slot 14", [](TAvgCharPlan& p) { return p.Move(0x130, 0xE, kRelayout); }),
      refused("Move of nobody", [](TAvgCharPlan& p) { return p.Move(0x100, 4, kFixed); }),
      refused("MoveAll appearing", [](TAvgCharPlan& p) { return p.MoveAll(0x220); }),
      refused("MoveAll entering", [](TAvgCharPlan& p) { return p.MoveAll(kAutoEnter); }),
      refused("MoveAll by a selector", [](TAvgCharPlan& p) { return p.MoveAll(0x100); }),
      refused("Change to a negative id", [](TAvgCharPlan& p) { return p.Change(0x103, -1); }),
      refused("Change of nobody", [](TAvgCharPlan& p) { return p.Change(0x104, 5); }),
      refused("Change by a motion", [](TAvgCharPlan& p) { return p.Change(0x230, 5); }),
  });
  // Four characters: the sixth from the left is nobody.
  RunCases({{"a selector 0x115 with four characters", "s0=1 s2=2 s4=3 s6=4",
             [](TAvgCharPlan& p) { return p.Hide(0x115, kAutoLeave, kRelayout); },
             "s0=1 s2=2 s4=3 s6=4", false}});
}

}  // namespace
