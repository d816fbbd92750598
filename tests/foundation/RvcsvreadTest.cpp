#include "foundation/Rvcsvread.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/Rvstream.h"
#include "support/Files.h"

namespace {

std::string ReadFixture(const std::string& name) {
  return testsupport::ReadText(std::string(VN_TEST_DATA_DIR) + "/csv/" + name);
}

bool ReadTable(RvCsvRead& csv, const std::string& text) {
  RvMemoryStream stream(text.data(), static_cast<int>(text.size()));
  return csv.Read(&stream);
}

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
      // A comma or quote byte behind a lead byte is part of that character.
      {"\x82,\x82,", 3, "\x82,"},
      {"\x82,\x82,", 1, "\x82,\x82,"},
      {"x,\x82,", 3, "\x82,"},
      {"\"\x82\"", 1, "\"\x82\""},
      {"\"\x82\"\"", 1, "\x82\""},
      {"\"a\",", 1, "a"},
      {"\"\x82\xA0\",", 1, "\x82\xA0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RvCsvRead::CutCell(RvString(c.line.data(), static_cast<unsigned>(c.line.size())), c.from)
                  .GetConstStr(),
              c.cell)
        << testing::PrintToString(c.line) << " from " << c.from;
  }
}

}  // namespace

TEST(RvCsvReadTest, ReadsTheMarkedExampleTable) {
  const std::string text = ReadFixture("example.csv");
  ASSERT_FALSE(text.empty());
  RvCsvRead csv;
  ASSERT_TRUE(ReadTable(csv, text));
  EXPECT_EQ(csv.GetSizeX(), 3);  // Id, File, Size
  EXPECT_EQ(csv.GetSizeY(), 2);  // rows 1 and 4; ";draft" is skipped, "!" ends
  EXPECT_EQ(csv.GetValue(0, 0), 1);
  EXPECT_EQ(csv.GetRvString(1, 0).GetConstStr(), "a,b.png");
  EXPECT_EQ(csv.GetValue(2, 0), 10);
  EXPECT_EQ(csv.GetValue(0, 1), 3);
  EXPECT_EQ(csv.GetRvString(1, 1).GetConstStr(), "e.png");
  EXPECT_EQ(csv.GetValue(2, 1), 0);  // missing
  EXPECT_EQ(csv.GetRvString(2, 1).GetConstStr(), "");
  char buffer[8] = "canary";
  EXPECT_FALSE(csv.GetText(2, 1, buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "canary");
  for (auto [x, y] : {std::pair{-1, 0}, {3, 0}, {0, -1}, {0, 2}, {INT_MIN, INT_MAX}}) {
    EXPECT_EQ(csv.GetValue(x, y), 0);
    EXPECT_EQ(csv.GetRvString(x, y).GetConstStr(), "");
    EXPECT_FALSE(csv.GetText(x, y, buffer, sizeof buffer));
  }
}

TEST(RvCsvReadTest, CursorReadsARowAndThenStandsOutside) {
  RvCsvRead csv;
  ASSERT_TRUE(ReadTable(csv, ReadFixture("example.csv")));
  csv.SetPos(0, 0);
  std::vector<int> values;
  for (int i = 0; i <= csv.GetSizeX(); ++i) values.push_back(csv.GetValue());
  EXPECT_EQ(values, (std::vector<int>{1, 0, 10, 0}));  // "a,b.png" reads as 0
  csv.SetPos(1, 1);
  EXPECT_EQ(csv.GetRvString().GetConstStr(), "e.png");
  char buffer[4];
  EXPECT_FALSE(csv.GetText(buffer, sizeof buffer));  // the missing Size
  EXPECT_EQ(csv.GetRvString().GetConstStr(), "");    // outside now
  csv.SetPos(INT_MAX, 0);
  EXPECT_EQ(csv.GetValue(), 0);
  EXPECT_EQ(csv.GetValue(), 0);  // the cursor does not wrap round
}

TEST(RvCsvReadTest, GetTextCutsToTheBufferAndRefusesSizesBelowOne) {
  RvCsvRead csv;
  ASSERT_TRUE(ReadTable(csv, "h,#a\n#,abcdef\n"));
  char buffer[8];
  std::memset(buffer, 'z', sizeof buffer);
  ASSERT_TRUE(csv.GetText(0, 0, buffer, 4));
  EXPECT_EQ(std::string(buffer, 5), std::string("abc\0z", 5));
  ASSERT_TRUE(csv.GetText(0, 0, buffer, 1));
  EXPECT_EQ(buffer[0], '\0');
  std::memset(buffer, 'z', sizeof buffer);
  EXPECT_FALSE(csv.GetText(0, 0, buffer + 4, 0));
  EXPECT_FALSE(csv.GetText(0, 0, buffer + 4, -1));
  EXPECT_FALSE(csv.GetText(0, 0, nullptr, 8));
  EXPECT_EQ(std::string(buffer, 8), "zzzzzzzz");
}

TEST(RvCsvReadTest, ValuesReadAsAtolDoes) {
  RvCsvRead csv;
  ASSERT_TRUE(ReadTable(csv,
                        "h,#,#,#,#,#,#,#\n"
                        "#, 42,-7x,+3,abc,\"12\",99999999999,-99999999999\n"));
  std::vector<int> values;
  for (int x = 0; x < csv.GetSizeX(); ++x) values.push_back(csv.GetValue(x, 0));
  EXPECT_EQ(values, (std::vector<int>{42, -7, 3, 0, 12, INT_MAX, INT_MIN}));
}

TEST(RvCsvReadTest, MarksHeadersAndRowsAsTheAuthorWrote) {
  RvCsvRead csv;
  // A quoted mark, a cell at the end of the header, and rows shorter and
  // longer than the header.
  ASSERT_TRUE(ReadTable(csv, "x,\"#a\",b,#c\r\n\"#\",1,2,3,4\r\n#\r\n#,5\r\n"));
  EXPECT_EQ(csv.GetSizeX(), 2);
  EXPECT_EQ(csv.GetSizeY(), 3);
  EXPECT_EQ(csv.GetValue(0, 0), 1);
  EXPECT_EQ(csv.GetValue(1, 0), 3);
  EXPECT_EQ(csv.GetRvString(0, 1).GetConstStr(), "");
  EXPECT_EQ(csv.GetValue(0, 2), 5);
  EXPECT_EQ(csv.GetRvString(1, 2).GetConstStr(), "");
}

TEST(RvCsvReadTest, TablesThatAreNoTablesFailAndLeaveNothing) {
  const char* bad[] = {
      "",                     // no line
      "h,#a",                 // one line
      "h\n#,1",               // the header has one cell
      "h,a,b\n#,1,2",         // no data column
      "h,!,#a\n#,1,2",        // the column lies after the '!'
      "h,#a\n;x,1\n\n",      // no data row
      "h,#a\n!\n#,1",         // the table ends first
  };
  for (const char* text : bad) {
    RvCsvRead csv;
    ASSERT_TRUE(ReadTable(csv, "h,#a\n#,1\n"));
    EXPECT_FALSE(ReadTable(csv, text)) << testing::PrintToString(std::string(text));
    EXPECT_EQ(csv.GetSizeX(), 0);
    EXPECT_EQ(csv.GetSizeY(), 0);
    EXPECT_EQ(csv.GetValue(0, 0), 0);
  }
  RvCsvRead csv;
  EXPECT_FALSE(csv.Read(nullptr));
}

TEST(RvCsvReadTest, TableFromTheMiddleOfAStream) {
  const std::string text = "junk\nh,#a\n#,7\n";
  RvMemoryStream stream(text.data(), static_cast<int>(text.size()));
  ASSERT_TRUE(stream.SetPosition(5));
  RvCsvRead csv;
  ASSERT_TRUE(csv.Read(&stream));
  EXPECT_EQ(csv.GetValue(0, 0), 7);
}
