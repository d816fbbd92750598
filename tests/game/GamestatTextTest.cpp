// The text side of the game-state record: the pending message and its cut,
// the message page with its sizes and rubies, the backlog ring with its
// voice ids, and the read mark through the read-message table.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "game/Gamedata.h"

namespace {

RvString R(const std::string& s) {
  return RvString(s.data(), static_cast<unsigned>(s.size()));
}

const std::string kSpace = "\x81\x40";  // the full-width space
const std::string kA = "\x82\xa0";      // a full-width character

TEST(GameStatMessageTest, LongMessagesAreCutWithoutSplittingACharacter) {
  struct Case {
    const char* what;
    std::string text;
    int stored;
  };
  const Case cases[] = {
      {"255 bytes stay whole", std::string(255, 'a'), 255},
      {"256 single bytes", std::string(256, 'a'), 255},
      {"lead byte at 255", std::string(254, 'a') + kA + std::string(44, 'b'), 254},
      {"single byte at 255", std::string(255, 'a') + kA + std::string(43, 'b'), 255},
      // The 255th byte is a trail byte whose value lies in the lead range: a
      // test by value would cut the pair in half.
      {"trail byte that looks like a lead",
       std::string(253, 'a') + "\x82\x9f" + std::string(50, 'c'), 255},
  };
  for (const Case& c : cases) {
    auto s = std::make_unique<TGameStat>();
    s->SetMessageText(R(c.text));
    EXPECT_EQ(s->GetMessageText().Length(), c.stored) << c.what;
    EXPECT_EQ(std::string(s->GetMessageText().c_str()), c.text.substr(0, c.stored)) << c.what;
  }
  auto s = std::make_unique<TGameStat>();
  s->SetMessageText(R(std::string(300, 'x')));
  s->SetMessageText("short");
  EXPECT_EQ(s->GetMessageText(), RvString("short"));
  EXPECT_EQ(s->FMessage[6], 0);  // the longer text left nothing behind
  EXPECT_FALSE(s->IsMessageEmpty());
}

TEST(GameStatMessageTest, ReadMarksGoThroughTheTable) {
  auto s = std::make_unique<TGameStat>();
  s->FScript = 12;
  ReadMesTable.SelectScript(12, 1);
  s->SetMessage(7, "first");
  EXPECT_FALSE(s->FMessageRead);
  s->MarkMessageRead();
  EXPECT_EQ(s->FMessageId, -1);
  EXPECT_TRUE(ReadMesTable.IsRead(ReadMesKey(12, 7)));
  s->SetMessage(7, "again");
  EXPECT_TRUE(s->FMessageRead);
  s->MarkMessageRead();  // already read: the id stays
  EXPECT_EQ(s->FMessageId, 7);

  // Ids outside 1..65535 and scripts outside 0..65535 are never looked up.
  for (int id : {0, -3, 0x10000}) {
    s->SetMessage(id, "x");
    EXPECT_FALSE(s->FMessageRead) << id;
  }
  s->SetMessage(0x10009, "x");  // not taken as id 9
  s->MarkMessageRead();
  EXPECT_EQ(s->FMessageId, -1);
  EXPECT_FALSE(ReadMesTable.IsRead(ReadMesKey(12, 9)));
  s->FScript = 0x10000;
  s->SetMessage(7, "x");
  EXPECT_FALSE(s->FMessageRead);
}

TEST(GameStatPageTest, AppendingWritesSizesForTheColumnsItFills) {
  auto s = std::make_unique<TGameStat>();
  s->FTextSize = 3;
  s->AppendPageText(R(std::string(40, 'a')));  // columns 0..19
  s->FTextSize = 5;
  s->AppendPageText(R(std::string(20, 'b')));  // columns 20..29, of which 26..29 do not exist
  EXPECT_EQ(std::string(s->GetPageLine(0).c_str()), std::string(40, 'a') + std::string(12, 'b'));
  for (int k = 0; k < 20; ++k) EXPECT_EQ(s->FPageAttr[0][k], 3) << k;
  for (int k = 20; k < 26; ++k) EXPECT_EQ(s->FPageAttr[0][k], 5) << k;
  EXPECT_EQ(s->FPageAttr[1][0], 0);  // the next line's sizes are untouched
  EXPECT_EQ(std::string(s->GetBacklogLine(0).c_str()), std::string(s->GetPageLine(0).c_str()));

  s->NewPageLine();
  s->AppendPageText("cd");
  EXPECT_EQ(s->GetPageLine(1), RvString("cd"));
  EXPECT_EQ(s->GetBacklogCount(), 2);
  EXPECT_EQ(s->GetBacklogLine(1), RvString("cd"));

  // Below the page the text still reaches the backlog.
  for (int i = 0; i < 8; ++i) s->NewPageLine();
  s->AppendPageText("ef");
  EXPECT_EQ(s->FPageLine, 9);
  EXPECT_EQ(s->GetPageLine(9).Length(), 0);
  EXPECT_EQ(s->GetBacklogLine(s->GetBacklogCount() - 1), RvString("ef"));
}

TEST(GameStatPageTest, LocatePage) {
  // On an empty page: five full-width spaces on line 2, no backlog line.
  {
    auto s = std::make_unique<TGameStat>();
    s->FTextSize = 4;
    s->LocatePage(5, 2);
    std::string spaces;
    for (int i = 0; i < 5; ++i) spaces += kSpace;
    EXPECT_EQ(s->FPageLine, 2);
    EXPECT_EQ(std::string(s->GetPageLine(2).c_str()), spaces);
    EXPECT_EQ(s->GetBacklogCount(), 1);
    EXPECT_EQ(std::string(s->GetBacklogLine(0).c_str()), spaces);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(s->FPageAttr[2][k], 4);
    EXPECT_EQ(s->FPageAttr[2][5], 0);
  }
  // Further down a page with text: the backlog moves to a new block.
  {
    auto s = std::make_unique<TGameStat>();
    s->AppendPageText("ab");
    s->LocatePage(0, 3);
    EXPECT_EQ(s->GetPageLine(0), RvString("ab"));
    EXPECT_EQ(s->FPageLine, 3);
    EXPECT_EQ(s->GetBacklogCount(), 5);
    EXPECT_EQ(s->FBacklogTail, 4);
  }
  // Back up the page, or left of the text on the same line: a new page.
  const int back[][2] = {{0, 0}, {1, 1}};
  for (const auto& b : back) {
    auto s = std::make_unique<TGameStat>();
    s->NewPageLine();
    s->AppendPageText(R(kA + kA));  // two columns on line 1
    s->AddRuby("r", 1);
    s->LocatePage(b[0], b[1]);
    EXPECT_EQ(s->GetPageLine(1).Length(), b[1] == 1 ? 2 * b[0] : 0) << b[1];  // spaces only
    EXPECT_EQ(s->GetRubyCount(), 0);
    EXPECT_EQ(s->FPageLine, b[1]);
    EXPECT_EQ(s->FBacklogTail % 4, 0);
  }
  // Out of range: nothing.
  auto s = std::make_unique<TGameStat>();
  const auto before = std::make_unique<TGameStat>(*s);
  for (const auto& p : {std::pair{26, 0}, std::pair{-1, 0}, std::pair{0, 16}, std::pair{0, -1}})
    s->LocatePage(p.first, p.second);
  EXPECT_EQ(std::memcmp(s.get(), before.get(), sizeof(TGameStat)), 0);
  // Lines 9..15 are allowed: the text goes only to the backlog.
  s->LocatePage(2, 12);
  EXPECT_EQ(s->FPageLine, 12);
  EXPECT_EQ(s->GetBacklogLine(0), R(kSpace + kSpace));
}

TEST(GameStatPageTest, RubiesSitOverTheEndOfTheLine) {
  auto s = std::make_unique<TGameStat>();
  s->AppendPageText(R(kA + kA + kA));
  EXPECT_EQ(s->AddRuby("abc", 2), 0);
  EXPECT_EQ(s->GetRubyPos(0), 1);
  EXPECT_EQ(s->GetRubyLength(0), 2);
  EXPECT_EQ(s->GetRubyLine(0), 0);
  EXPECT_EQ(s->AddRuby(R(std::string(40, 'r')), 9), 1);
  EXPECT_EQ(s->GetRubyPos(1), 0);  // never left of the line's start
  EXPECT_EQ(s->GetRubyText(1).Length(), 32);
  for (int i = 2; i < 16; ++i) EXPECT_EQ(s->AddRuby("x", 1), i);
  EXPECT_EQ(s->AddRuby("seventeenth", 1), -1);
  EXPECT_EQ(s->GetRubyCount(), 16);
  EXPECT_EQ(s->GetRubyText(16).Length(), 0);
  EXPECT_EQ(s->GetRubyPos(-1), 0);
  s->ClearPage();
  EXPECT_EQ(s->GetRubyCount(), 0);
  EXPECT_EQ(s->AddRuby("again", 1), 0);
}

TEST(GameStatBacklogTest, TheRingDropsFourLinesWhenFull) {
  auto s = std::make_unique<TGameStat>();
  s->AppendPageText("line0");
  for (int i = 1; i < 1000; ++i) {
    s->NewPageLine();
    s->AppendPageText(R("line" + std::to_string(i)));
  }
  EXPECT_EQ(s->GetBacklogCount(), 1000);
  EXPECT_EQ(s->GetBacklogLine(0), RvString("line0"));
  s->AddBacklogLine();
  EXPECT_EQ(s->GetBacklogCount(), 997);
  EXPECT_EQ(s->GetBacklogLine(0), RvString("line4"));
  EXPECT_EQ(s->GetBacklogLine(995), RvString("line999"));
  EXPECT_EQ(s->GetBacklogLine(996).Length(), 0);
  EXPECT_EQ(s->GetBacklogLine(997).Length(), 0);
  EXPECT_EQ(s->FBacklogHead, 4);
  EXPECT_EQ(s->FBacklogTail, 0);
  // Texts are cut at 52 bytes.
  s->AppendPageText(R(std::string(60, 'z')));
  EXPECT_EQ(s->GetBacklogLine(996).Length(), 52);
  s->ClearBacklog();
  EXPECT_EQ(s->GetBacklogCount(), 1);
  EXPECT_EQ(s->GetBacklogVoice(0), -1);
}

TEST(GameStatBacklogTest, EachBlockOfFourCarriesOneVoice) {
  auto s = std::make_unique<TGameStat>();
  s->SetBacklogVoice(70);
  for (int i = 0; i < 3; ++i) s->AddBacklogLine();
  s->SetBacklogVoice(71);  // still block 0: the later id wins for all four
  s->AddBacklogLine();     // line 4 starts block 1
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s->GetBacklogVoice(i), 71) << i;
  EXPECT_EQ(s->GetBacklogVoice(4), -1);
  s->SetBacklogVoice(72);
  s->AddBacklogLine();
  s->AlignBacklog();  // to line 8, block 2
  EXPECT_EQ(s->GetBacklogCount(), 9);
  for (int i = 4; i < 8; ++i) EXPECT_EQ(s->GetBacklogVoice(i), 72) << i;
  EXPECT_EQ(s->GetBacklogVoice(8), -1);
  EXPECT_EQ(s->GetBacklogVoice(9), -1);  // past the newest line
  EXPECT_EQ(s->GetBacklogVoice(-1), -1);

  // A block used again after the ring wraps starts without a voice.
  for (int i = 0; i < 2000; ++i) {
    if (s->FBacklogTail % 4 == 0) s->SetBacklogVoice(i);
    s->AddBacklogLine();
  }
  EXPECT_EQ(s->FBacklogTail % 4, 0);
  EXPECT_EQ(s->GetBacklogVoice(s->GetBacklogCount() - 1), -1);
  EXPECT_NE(s->GetBacklogVoice(0), -1);
}

TEST(GameStatTextTest, ChoicesAndGlossary) {
  auto s = std::make_unique<TGameStat>();
  s->SetSelectText(3, R(std::string(60, 'q')));
  EXPECT_EQ(s->GetSelectText(3).Length(), 52);
  s->ClearSelectTexts();
  EXPECT_EQ(s->GetSelectText(3).Length(), 0);

  s->SetDictEntry(5);
  s->SetDictEntry(5);  // the same entry keeps the previous one
  s->SetDictEntry(-2);
  EXPECT_EQ(s->FDictEntry, 5);
  EXPECT_EQ(s->FDictPrev, -1);
  s->SetDictEntry(0);
  EXPECT_EQ(s->FDictEntry, 0);
  EXPECT_EQ(s->FDictPrev, 5);
}

}  // namespace
