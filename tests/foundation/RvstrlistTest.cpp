#include "foundation/Rvstrlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Lines(const RvStringList& list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list.GetCount(); ++i) lines.push_back(list.GetString(i).GetConstStr());
  return lines;
}

using Strings = std::vector<std::string>;

TEST(RvStringListTest, SetTextSplitsAtEveryKindOfLineEnd) {
  struct Case {
    std::string text;
    Strings lines;
  };
  const Case cases[] = {
      {"a\r\nb\re\nd", {"a", "b", "e", "d"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"", {}},
      {"\n", {""}},
      {"\r", {""}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR: an empty line between them
      {"a\r\r\nb\r\n\r\n", {"a", "", "b", ""}},
      {std::string("a\nb\0c\nd", 7), {"a", "b"}},  // a NUL ends the text
      {"\x82\xa0\r\n\x95\\\n", {"\x82\xa0", "\x95\\"}},  // double-byte characters pass through
  };
  for (const Case& c : cases) {
    RvStringList list;
    list.SetText(c.text.c_str());
    EXPECT_EQ(Lines(list), c.lines) << testing::PrintToString(c.text);
    std::string joined;
    for (const auto& line : c.lines) joined += line + "\n";
    EXPECT_EQ(list.GetText(), joined);
  }
}

TEST(RvStringListTest, GetStringPosAndGetStringOutsideTheList) {
  RvStringList list;
  list.SetText("ab\ncde\n");
  int start = -1;
  int length = -1;
  ASSERT_TRUE(list.GetStringPos(1, start, length));
  EXPECT_EQ(start, 3);
  EXPECT_EQ(length, 3);
  EXPECT_FALSE(list.GetStringPos(2, start, length));
  EXPECT_FALSE(list.GetStringPos(-1, start, length));
  EXPECT_EQ(list.GetString(-1).GetConstStr(), "");
  EXPECT_EQ(list.GetString(2).GetConstStr(), "");
}

TEST(RvStringListTest, AddInsertAndDelete) {
  RvStringList list;
  EXPECT_EQ(list.Add("one"), 1);
  EXPECT_EQ(list.Add(""), 2);
  EXPECT_EQ(list.Add("p\nq"), 4);        // line feeds make several lines
  EXPECT_EQ(list.Add("r\n"), 5);         // an ending line feed is not doubled
  EXPECT_EQ(list.Add("s\rt"), 6);        // a CR stays an ordinary byte
  EXPECT_EQ(Lines(list), (Strings{"one", "", "p", "q", "r", "s\rt"}));

  list.Insert(99, "end");
  list.Insert(-3, "first");
  list.Insert(2, "mid");
  EXPECT_EQ(Lines(list), (Strings{"first", "one", "mid", "", "p", "q", "r", "s\rt", "end"}));

  list.Delete(list.GetCount() - 1);
  list.Delete(0);
  list.Delete(99);
  list.Delete(-1);
  EXPECT_EQ(Lines(list), (Strings{"one", "mid", "", "p", "q", "r", "s\rt"}));
  EXPECT_EQ(list.GetText(), std::string("one\nmid\n\np\nq\nr\ns\rt\n"));
}

TEST(RvStringListTest, AddStringsCopiesEveryLine) {
  RvStringList a;
  RvStringList b;
  EXPECT_EQ(a.AddStrings(&b), 0);
  a.SetText("x\ny\n");
  b.SetText("z\n\n");
  EXPECT_EQ(a.AddStrings(&b), 4);
  EXPECT_EQ(a.AddStrings(&a), 8);  // its own lines, once
  EXPECT_EQ(Lines(a), (Strings{"x", "y", "z", "", "x", "y", "z", ""}));
}

TEST(RvStringListTest, ClearAndReserveKeepTheListConsistent) {
  RvStringList list;
  list.Reserve(1000, 50);
  EXPECT_EQ(list.GetCount(), 0);
  list.SetText("a\nb");
  list.Reserve(-1, -1);
  EXPECT_EQ(list.GetCount(), 2);
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_STREQ(list.GetText(), "");
  EXPECT_EQ(list.Add("c"), 1);
}

}  // namespace
