// The adventure scene's sub-window unit over generated data, for the tests
// of its windows: every picture and animation it loads in a temporary
// folder standing in for the main archive, a memory manager of the test's
// own that must hold nothing when the test ends, 32-bit pictures, and stub
// glyph makers in place of the fonts (a box of coverage 255 per character,
// so that a column's ink tells whether its character is there).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/Rvfileman.h"
#include "foundation/Rvmemman.h"
#include "game/Gamedef.h"
#include "graphics/Lurgbbits.h"
#include "screens/Usubwin.h"
#include "support/GlyphStub.h"
#include "support/OwnMemMan.h"
#include "support/SubwinData.h"
#include "support/Tempfolder.h"

namespace subwintest {

// Coverage anywhere in the box (x, y, w, h) of the plane.
inline bool HasInk(const TLuAlpha* plane, int x, int y, int w, int h) {
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i)
      if (plane->PGet(i, j) != 0) return true;
  return false;
}

// Columns of a text line (32 pixels each) from the left that hold ink,
// counted up to the first empty one.
inline int InkedColumns(const TLuAlpha* plane, int y, int size = 32) {
  int n = 0;
  while (n < 26 && HasInk(plane, n * size, y, size, size)) ++n;
  return n;
}

class SubwinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memory_.Begin();
    subwindata::Write(Folder());
    files.InitDir(Folder().string().c_str());
  }

  void TearDown() override {
    unit_.reset();
    const auto& left = EndMemory();
    EXPECT_TRUE(left.empty()) << left.size() << " blocks left";
  }

  std::filesystem::path Folder() const { return std::filesystem::path(temp.path()) / "Trial_Pak"; }

  // The unit made (not initialised).
  TSubWinUnit& Made() {
    if (!unit_) unit_ = std::make_unique<TSubWinUnit>(nullptr);
    return *unit_;
  }
  // The unit made and initialised on the data, drawing with the stubs.
  TSubWinUnit& Unit() {
    TSubWinUnit& u = Made();
    if (!u.IsMade()) {
      EXPECT_TRUE(u.Init(&files));
      u.SetGlyphMakersForTesting(glyphs.Makers());
    }
    return u;
  }
  void DropUnit() { unit_.reset(); }

  // Ends the memory manager (once): the blocks it still held.
  const std::vector<RvMemPointer>& EndMemory() { return memory_.End(); }

  testsupport::Tempfolder temp;
  RvFileMan files;
  glyphtest::StubGlyphSet glyphs;

 private:
  testsupport::OwnMemMan memory_;
  std::unique_ptr<TSubWinUnit> unit_;
};

}  // namespace subwintest
