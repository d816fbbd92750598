// The scene's sub-units and overlay screens that have only their least form:
// each is made, initialised over any data, attached and detached, and
// answers idle, twice over, without a picture of its own.
#include <gtest/gtest.h>

#include <memory>

#include "archive/Rvfileman.h"
#include "screens/Uconfigmenu.h"
#include "screens/Udict.h"
#include "screens/Uexsel.h"
#include "support/Tempfolder.h"
#include "widgets/Lurgbpanel.h"

namespace {

template <class Screen>
void Cycle(Screen& s, TLuRGBPanel* root, TLuRGBPanel* parent, RvFileMan* files) {
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(s.Init(files));
    EXPECT_TRUE(s.IsMade());
    EXPECT_FALSE(s.IsBusy());
    s.Attach(parent);
    EXPECT_EQ(root->GetParent(), parent);
    s.Detach();
    EXPECT_EQ(root->GetParent(), nullptr);
    s.Release();
    EXPECT_FALSE(s.IsMade());
  }
}

TEST(AvgSubUnits, LeastFormsLiveThroughTheirLifeCycle) {
  testsupport::Tempfolder empty;
  RvFileMan files;
  files.InitDir(empty.path().c_str());
  TLuRGBPanel parent(nullptr);

  TExSelUnit exSel(nullptr);
  Cycle(exSel, exSel.ExSelWin, &parent, &files);
  ASSERT_TRUE(exSel.Init(&files));
  exSel.SetKind(3);
  exSel.Open(true);
  exSel.UpdateProc(1, false);
  EXPECT_FALSE(exSel.IsBusy());
  EXPECT_EQ(exSel.GetResult(), 0);

  TDictUnit dict(nullptr);
  Cycle(dict, dict.DictWin, &parent, &files);
  TConfigMenu config(nullptr);
  Cycle(config, config.ConfigPanel, &parent, &files);
}

}  // namespace
