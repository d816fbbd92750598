#include "foundation/Rvcsvread.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RvCsvReadTest, NextCellSkipsQuotedStretchesAndDoubleByteCharacters) {
  struct Case {
    std::string line;
    int from;
    int next;
  };
  const Case cases[] = {
      {"a,b,", 1, 3},
      {"a,b,", 3, 0},  // a comma at the very end starts no cell
      {"\"x,y\",z", 1, 7},
      {"ab\"c,d\"e,f", 1, 10},  // a quote opens a stretch anywhere in a cell
      {"\"unclosed,a,b", 1, 0},   // an open stretch runs to the end of the line
      {"\x81,,x", 1, 4},          // 0x81 0x2C is one character
      {"a\x82", 1, 0},            // a lead byte at the end stops the scan
      {"\"\x82", 1, 0},
      {"a,b", 0, 0},
      {"a,b", -5, 0},
      {"a,b", 99, 0},
      {"", 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RvCsvRead::NextCell(RvString(c.line.data(), static_cast<unsigned>(c.line.size())), c.from),
              c.next)
        << testing::PrintToString(c.line) << " from " << c.from;
  }
}

TEST(RvCsvReadTest, CutCellRemovesOnePairOfEnclosingQuotes) {
  struct Case {
    std::string line;
    int from;
    std::string cell;
  };
  const Case cases[] = {
      {"\"\"", 1, ""},
      {"\"a\"b", 1, "\"a\"b"},
      {"\"a,b.png\",x", 1, "a,b.png"},
      {"\"\"q\"\"", 1, "\"q\""},  // only one pair goes
      {"a,b,", 1, "a"},
      {"a,b,", 3, "b"},
      {"a,b", 3, "b"},
      {"a,,b", 3, ""},
      {"\"", 1, ""},
      {" 12 ,x", 1, " 12 "},  // nothing is trimmed
      {"a,b", 0, ""},
      {"a,b", 4, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RvCsvRead::CutCell(RvString(c.line.data(), static_cast<unsigned>(c.line.size())), c.from)
                  .GetConstStr(),
              c.cell)
        << testing::PrintToString(c.line) << " from " << c.from;
  }
}

}  // namespace
