// The scene's sub-units and overlay screens: each is made, initialised,
// attached and detached, and answers idle, twice over.
#include <gtest/gtest.h>

#include <memory>

#include "archive/Rvfileman.h"
#include "screens/Uconfigmenu.h"
#include "screens/Udict.h"
#include "screens/Uexsel.h"
#include "support/ExtrasData.h"
#include "support/OwnMemMan.h"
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
  // Opened at once it decides 0 and waits for the scene to close it.
  EXPECT_TRUE(exSel.Open(true));
  EXPECT_TRUE(exSel.UpdateProc(1, false));
  EXPECT_EQ(exSel.GetResult(), 0);
  EXPECT_FALSE(exSel.Close(true));
  EXPECT_FALSE(exSel.IsBusy());

  // The glossary needs its pictures, made through a memory manager.
  testsupport::OwnMemMan mem;
  mem.Begin();
  testsupport::Tempfolder data;
  extrasdata::WriteDictPictures(data.path());
  RvFileMan dictFiles;
  dictFiles.InitDir(data.path().c_str());
  TDictUnit dict(nullptr);
  Cycle(dict, dict.DictWin, &parent, &dictFiles);
  EXPECT_TRUE(mem.End().empty());
  TConfigMenu config(nullptr);
  Cycle(config, config.ConfigPanel, &parent, &files);
}

}  // namespace
