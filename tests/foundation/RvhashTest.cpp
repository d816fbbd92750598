/*
 * Checks the string hashes and RvHashTable, which gives names small integer ids with a 32-bit
 * parameter and finds an id by its name. AddData() takes the lowest free id, SetData() fills a
 * given one, ClrData() frees it and Alloc() raises the number of ids. Entries are packed in one
 * buffer, so a removal closes the gap while the other ids stay valid. Fixed cases come first; the
 * last test runs random operations on the table and on a simple model and compares them after
 * every step.
 */
#include "foundation/Rvhash.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <stdexcept>
#include <string>

namespace {

TEST(RvHash, Functions) {
  EXPECT_EQ(RvCalcHashMul8(""), 0);
  EXPECT_EQ(RvCalcHashMul8("a"), 97);
  // Each step multiplies by 137 and adds the byte, and the remainder is taken at the end: 97 * 137
  // + 98 = 13387 = 53 * 251 + 84.
  EXPECT_EQ(RvCalcHashMul8("ab"), (97 * 137 + 98) % 251);
  EXPECT_EQ(RvCalcHashMul8("ab"), 84);
  // The sum is kept to 8 bits: 255 + 2 = 257 leaves 1.
  EXPECT_EQ(RvCalcHashSum8("\xFF\x02"), 1);
  EXPECT_EQ(RvCalcHashSum8("abc", 2), ('a' + 'b') % 256);
  // Bytes count as unsigned; the product wraps at 32 bits.
  std::uint32_t h = 0;
  const std::string text = "\x82\xA0\x82\xA2scene_0123456789";
  for (unsigned char c : text) h = h * 137u + c;
  EXPECT_EQ(RvCalcHashMul8(text.c_str()), h % 251);
  EXPECT_EQ(RvCalcHashMul16(text.c_str()), h % 65521);
  EXPECT_EQ(RvCalcHashMul16(text.data(), 3), RvCalcHashMul16(text.substr(0, 3).c_str()));
  // A negative length hashes no bytes and gives the same 0 as an empty text.
  EXPECT_EQ(RvCalcHashMul8(text.data(), -4), 0);
}

TEST(RvHashTable, SizeAndIds) {
  RvHashTable t;
  EXPECT_EQ(t.GetSize(), 0);
  EXPECT_EQ(t.AddData("x"), -1);
  EXPECT_FALSE(t.SetData(0, "x"));
  // The size is capped at 65535, and a smaller Alloc() afterwards does not shrink the table.
  t.Alloc(70000);
  EXPECT_EQ(t.GetSize(), 65535);
  t.Alloc(10);
  EXPECT_EQ(t.GetSize(), 65535);
  RvHashTable small(2);
  EXPECT_EQ(small.AddData("a", 1), 0);
  EXPECT_EQ(small.AddData("b", 2), 1);
  EXPECT_EQ(small.AddData("c", 3), -1);
  for (int bad : {-1, 2, 100}) {
    EXPECT_EQ(small.GetString(bad), nullptr);
    EXPECT_EQ(small.GetParam(bad), 0u);
    EXPECT_FALSE(small.SetParam(bad, 1));
    EXPECT_FALSE(small.IsValid(bad));
    small.ClrData(bad);
  }
}

TEST(RvHashTable, RemovalCompactsAndFreesTheId) {
  RvHashTable t(8);
  ASSERT_EQ(t.AddData("first", 10), 0);
  ASSERT_EQ(t.AddData("second", 20), 1);
  ASSERT_EQ(t.AddData("third", 30), 2);
  t.ClrData(1);
  EXPECT_FALSE(t.IsValid(1));
  EXPECT_EQ(t.Search("second"), -1);
  EXPECT_STREQ(t.GetString(2), "third");
  EXPECT_EQ(t.GetParam(2), 30u);
  // The freed id 1 is lower than the unused id 3, so it is handed out first.
  EXPECT_EQ(t.AddData("fourth", 40), 1);
  EXPECT_EQ(t.Search("fourth"), 1);
  EXPECT_EQ(t.Search("third"), 2);
}

TEST(RvHashTable, SetDataReplaces) {
  RvHashTable t(4);
  ASSERT_TRUE(t.SetData(3, "old", 7));
  ASSERT_TRUE(t.SetData(3, "new"));
  EXPECT_EQ(t.Search("old"), -1);
  EXPECT_EQ(t.Search("new"), 3);
  // Leaving the parameter out stores 0; the 7 of the replaced entry is not kept.
  EXPECT_EQ(t.GetParam(3), 0u);
  // A name taken from the table itself.
  ASSERT_TRUE(t.SetData(0, "copied", 1));
  // The argument points into the entry that is being replaced, so the name has to survive the
  // removal of its own storage.
  ASSERT_TRUE(t.SetData(0, t.GetString(0), 2));
  ASSERT_TRUE(t.SetData(1, t.GetString(0)));
  EXPECT_STREQ(t.GetString(0), "copied");
  EXPECT_STREQ(t.GetString(1), "copied");
  EXPECT_EQ(t.Search("copied"), 0);  // the one that entered the chain first
  EXPECT_TRUE(t.SetParam(0, 0xFFFFFFFFul));
  EXPECT_EQ(t.GetParam(0), 0xFFFFFFFFul);
}

TEST(RvHashTable, BufferGrowsInStepsOf256) {
  RvHashTable t(100);
  EXPECT_EQ(t.GetCapacity(), 256);
  // Each entry of a 10-byte name takes 10 + 11 bytes, padded to 24.
  std::vector<int> capacities;
  for (int i = 0; i < 30; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "scene%05d", i);
    ASSERT_EQ(t.AddData(name, i), i);
    EXPECT_EQ(t.GetUsed(), 24 * (i + 1));
    if (capacities.empty() || capacities.back() != t.GetCapacity()) capacities.push_back(t.GetCapacity());
  }
  // Ten entries take 240 bytes and fit into 256; the eleventh needs 264 and brings 512, and the
  // twenty-second needs 528 and brings 768.
  EXPECT_EQ(capacities, (std::vector<int>{256, 512, 768}));
  t.AllClear();
  // AllClear() gives the grown buffer back but keeps the number of ids.
  EXPECT_EQ(t.GetCapacity(), 256);
  EXPECT_EQ(t.GetUsed(), 0);
  EXPECT_EQ(t.GetSize(), 100);
  EXPECT_EQ(t.Search("scene00001"), -1);
  EXPECT_EQ(t.AddData("again"), 0);
}

TEST(RvHashTable, RefusesNamesTooLongForAnEntry) {
  RvHashTable t(3);
  // 65534 characters and the terminator make 65535, the most that 16 bits can hold. 70000 is tried
  // as well because, cut to 16 bits, it would pass for a length of 4464.
  const std::string longest(65534, 'n'), too_long(65535, 'n'), far_too_long(70000, 'n');
  EXPECT_FALSE(t.SetData(0, too_long.c_str()));
  EXPECT_EQ(t.AddData(far_too_long.c_str()), -1);
  EXPECT_EQ(t.AddData(nullptr), -1);
  EXPECT_EQ(t.GetUsed(), 0);
  ASSERT_EQ(t.AddData(longest.c_str(), 5), 0);
  ASSERT_EQ(t.AddData("short", 6), 1);
  t.ClrData(0);
  // Removing the huge first entry moves this one far down the buffer, and its chain link and
  // parameter have to follow.
  EXPECT_EQ(t.Search("short"), 1);
  EXPECT_EQ(t.GetParam(1), 6u);
  EXPECT_EQ(t.Search(longest.c_str()), -1);
}

// Random operations against a model: id -> (name, parameter), and for each
// name its ids in the order they entered the table (Search finds the first).
TEST(RvHashTable, MatchesAModel) {
  // The fixed seed repeats the same sequence in every run, so a failing step can be reached again.
  std::mt19937 rng(12345);
  RvHashTable t(16);
  std::map<int, std::pair<std::string, std::uint32_t>> ids;
  std::multimap<std::string, int> order;
  int size = 16;
  auto name_of = [&] {
    // Few distinct names, so that names repeat and chains share buckets.
    std::string s = "n" + std::to_string(rng() % 40);
    if (rng() % 8 == 0) s += std::string(rng() % 300, 'x');
    return s;
  };
  // Removes only the pair with this id, since erasing by name would also drop the other ids that
  // share it. An id that is not in use is ignored.
  auto forget = [&](int id) {
    auto it = ids.find(id);
    if (it == ids.end()) return;
    auto range = order.equal_range(it->second.first);
    for (auto o = range.first; o != range.second; ++o) {
      if (o->second == id) {
        order.erase(o);
        break;
      }
    }
    ids.erase(it);
  };
  for (int step = 0; step < 20000; ++step) {
    int op = static_cast<int>(rng() % 100);
    // Runs from -2 to size + 1, so two ids on either side of the valid range are tried too.
    int id = static_cast<int>(rng() % (size + 4)) - 2;
    if (op < 35) {
      std::string name = name_of();
      std::uint32_t param = rng();
      int got = t.AddData(name.c_str(), param);
      int want = -1;
      for (int i = 0; i < size; ++i) {
        if (!ids.count(i)) {
          want = i;
          break;
        }
      }
      ASSERT_EQ(got, want);
      if (want >= 0) {
        ids[want] = {name, param};
        order.emplace(name, want);
      }
    } else if (op < 55) {
      std::string name = name_of();
      bool ok = t.SetData(id, name.c_str(), 99);
      ASSERT_EQ(ok, id >= 0 && id < size);
      if (ok) {
        // A replaced id loses its old place in the order and enters again at the end, even if the
        // name stays the same.
        forget(id);
        ids[id] = {name, 99};
        order.emplace(name, id);
      }
    } else if (op < 85) {
      t.ClrData(id);
      forget(id);
    } else if (op < 95) {
      bool ok = t.SetParam(id, static_cast<unsigned long>(step));
      ASSERT_EQ(ok, ids.count(id) == 1);
      if (ok) ids[id].second = static_cast<std::uint32_t>(step);
    } else if (op < 98) {
      // The size only grows, up to 64, so the model never has to drop ids.
      size = std::min(size + static_cast<int>(rng() % 8), 64);
      t.Alloc(size);
    } else if (op == 99 && rng() % 10 == 0) {
      // Happens in about one step of a thousand, which lets the table fill up between two
      // clearings.
      t.AllClear();
      ids.clear();
      order.clear();
    }
    ASSERT_EQ(t.GetSize(), size);
    int used = 0;
    for (int i = -1; i <= size; ++i) {
      auto it = ids.find(i);
      ASSERT_EQ(t.IsValid(i), it != ids.end()) << step;
      if (it == ids.end()) {
        ASSERT_EQ(t.GetString(i), nullptr);
        continue;
      }
      ASSERT_STREQ(t.GetString(i), it->second.first.c_str());
      ASSERT_EQ(t.GetParam(i), it->second.second);
      // An entry takes 10 bytes plus the name and its terminator, rounded up to a multiple of 4: a
      // 3-letter name needs 14 and takes 16.
      used += (10 + static_cast<int>(it->second.first.size()) + 1 + 3) / 4 * 4;
    }
    ASSERT_EQ(t.GetUsed(), used);
    ASSERT_GE(t.GetCapacity(), used);
    ASSERT_EQ(t.GetCapacity() % 256, 0);
    std::string probe = name_of();
    auto first = order.find(probe);
    ASSERT_EQ(t.Search(probe.c_str()), first == order.end() ? -1 : first->second) << probe;
  }
}

}  // namespace
