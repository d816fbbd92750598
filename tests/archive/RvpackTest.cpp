// The archive reader against archives assembled from the format alone.
#include "archive/Rvpack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "archive/Rvpavolin.h"
#include "archive/Rvtessary.h"
#include "support/CodecData.h"
#include "support/CodecIO.h"
#include "support/Packfixture.h"
#include "support/Tempfolder.h"

namespace {

using packfixture::Archive;
using packfixture::Bytes;
using packfixture::Entry;
using packfixture::ToBytes;

// A pack over bytes in memory; the stream outlives the pack.
struct Loaded {
  // Declared before the pack because members are destroyed in reverse order. Both are on the heap,
  // so the pointer the pack was given stays valid when a Loaded is moved.
  std::unique_ptr<RvMemoryStream> stream;
  std::unique_ptr<RvPack> pack;
  bool ok = false;
};

// CrcMode has to be set before the load, since mode 1 checks the archive's CRC during it. A
// refused load still returns its objects; look at ok first.
Loaded Load(const Bytes& bytes, unsigned char crcMode = 0) {
  Loaded l;
  l.stream = std::make_unique<RvMemoryStream>(bytes.data(), static_cast<int>(bytes.size()));
  l.pack = std::make_unique<RvPack>();
  l.pack->CrcMode = crcMode;
  l.ok = l.pack->LoadPackStream(l.stream.get());
  return l;
}

// A refused entry gives nullopt, an entry without content gives empty bytes, so a test can tell
// them apart. The stream belongs to the caller and is freed here.
std::optional<Bytes> Content(RvPack& pack, const char* name) {
  std::unique_ptr<RvMemoryStream> s(pack.RvMakeStream(name));
  if (!s) return std::nullopt;
  Bytes b(static_cast<std::size_t>(s->GetSize()));
  if (!b.empty()) {
    EXPECT_EQ(s->Read(b.data(), static_cast<int>(b.size())), static_cast<int>(b.size()));
  }
  return b;
}

// Makes the stored bytes of a kind 1 entry. The encoder pulls its input from in and pushes its
// output to out. The result does not mark its own end, so the entry has to carry the plain size
// separately.
Bytes TessaryOf(const Bytes& plain) {
  codecio::Source in(plain);
  codecio::Sink out;
  RvTessaryEncode enc;
  EXPECT_TRUE(enc.Encode(static_cast<int>(plain.size()), static_cast<int>(plain.size()) * 2 + 64,
                         in.Callback(), out.Callback(), {}));
  return out.data;
}

// The same for a kind 2 entry. The decoder depends on the exact plain size: the damage cases below
// expect one byte more or less to be refused.
Bytes PavolinOf(const Bytes& plain) {
  codecio::Source in(plain);
  codecio::Sink out;
  RvPavolinEncode enc;
  EXPECT_TRUE(enc.Encode(static_cast<int>(plain.size()), static_cast<int>(plain.size()) * 2 + 64,
                         in.Callback(), out.Callback(), {}));
  return out.data;
}

// Makes the stored bytes of a kind 3 entry and is its own inverse: 0xFF becomes 0x00 and back. The
// cast is needed because ~ works on int.
Bytes Complement(Bytes b) {
  for (auto& c : b) c = static_cast<unsigned char>(~c);
  return b;
}

// What the pack must write to standard error, byte for byte, when a CRC check fails.
const char kBroken[] =
    "Pack\xEF\xBE\x8C\xEF\xBD\xA7\xEF\xBD\xB2\xEF\xBE\x99\xE3\x81\x8C\xE5\xA3\x8A\xE3\x82\x8C"
    "\xE3\x81\xA6\xE3\x81\x84\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82\n";

// Four entries, one of each kind, over mixed data.
struct Mixed {
  // The plain contents are kept beside the archive, so that a test can damage the archive and
  // still know what each entry should give.
  Bytes text = codecdata::EnglishText(5000);
  Bytes pixels = codecdata::GradientPixels(7000);
  Bytes cp932 = codecdata::Cp932Text(3000);
  Bytes plain = codecdata::Random(300);
  // Builds a new archive on each call, so a change made to one copy does not reach the next.
  Archive archive() const {
    Archive a;
    a.entries.push_back(packfixture::Make("story", "txt", TessaryOf(text), 1,
                                          static_cast<std::uint32_t>(text.size())));
    a.entries.push_back(packfixture::Make("pixels", "raw", PavolinOf(pixels), 2,
                                          static_cast<std::uint32_t>(pixels.size())));
    // No plain size is passed here or for the next entry: neither kind changes the length.
    a.entries.push_back(packfixture::Make("lines", "csv", Complement(cp932), 3));
    a.entries.push_back(packfixture::Make("noise", "", plain));
    return a;
  }
  // Asks for the names in mixed case on purpose, so this covers the lookup as well as the
  // decoders.
  void Expect(RvPack& pack) const {
    EXPECT_EQ(Content(pack, "story.txt"), text);
    EXPECT_EQ(Content(pack, "PIXELS.RAW"), pixels);
    EXPECT_EQ(Content(pack, "Lines.Csv"), cp932);
    EXPECT_EQ(Content(pack, "noise"), plain);
  }
};

TEST(RvCrcCheck, CheckValueAndEightByteStepsAgreeWithTheBitwiseForm) {
  RvCrcCheck crc;
  // The digits 1 to 9 are the customary check input for a CRC.
  EXPECT_EQ(crc.Crc(reinterpret_cast<const unsigned char*>("123456789"), 9), 0x6F91);
  const Bytes data = codecdata::Random(300, 9);
  // Lengths 0 to 39 leave every possible remainder after steps of eight; 13, for example, is one
  // step and five single bytes.
  for (int n = 0; n < 40; ++n) {
    EXPECT_EQ(crc.Crc(data.data(), n), packfixture::Crc16(data.data(), n)) << n;
    // Split anywhere, the update carries on.
    EXPECT_EQ(crc.UpDateCrc(crc.Crc(data.data(), n), data.data() + n, 260 - n),
              packfixture::Crc16(data.data(), 260));
  }
  // Switches the same object to another polynomial; the reference is given 0xC001 to match.
  crc.SetCrcType(RvCrcC001);
  EXPECT_EQ(crc.Crc(data.data(), 77), packfixture::Crc16(data.data(), 77, 0xC001));
}

TEST(RvPackRead, OldVersionsAreWidened) {
  Archive a;
  a.version = 0x100;
  a.entries.push_back(packfixture::Make("first", "dat", ToBytes("hello")));
  a.entries.push_back(packfixture::Make("second", "", ToBytes("world!")));
  Loaded l = Load(packfixture::Build(a));
  ASSERT_TRUE(l.ok);
  // The table is converted while loading, so callers see one record form whatever the file's
  // version.
  EXPECT_EQ(l.pack->GetHeader().version, 0x301);
  // Version 0x100 entries come out as plain: stored size equal to size, kind 0 and no CRC. Each
  // gets the same fixed file time.
  for (int i = 0; i < 2; ++i) {
    const RvFileTable3* e = l.pack->GetFileEntry(i);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->storedSize, e->size);
    EXPECT_EQ(e->kind, 0);
    EXPECT_EQ(e->hasCrc, 0);
    EXPECT_EQ(e->crc, 0);
    EXPECT_EQ(e->timeHigh, 0x01B41DDEu);
    EXPECT_EQ(e->timeLow, 0xA8EE9800u);
  }
  EXPECT_EQ(Content(*l.pack, "second"), ToBytes("world!"));

  Archive b;
  // Version 0x200 entries do keep their kind, so the compressed one must still be decoded after
  // widening.
  b.version = 0x200;
  const Bytes text = codecdata::EnglishText(2000);
  b.entries.push_back(packfixture::Make("tale", "txt", TessaryOf(text), 1,
                                        static_cast<std::uint32_t>(text.size())));
  Loaded m = Load(packfixture::Build(b));
  ASSERT_TRUE(m.ok);
  EXPECT_EQ(m.pack->GetFileComp(0), 1);
  EXPECT_EQ(Content(*m.pack, "tale.txt"), text);
}

TEST(RvPackRead, VersionsAndCounts) {
  Archive a;
  a.entries.push_back(packfixture::Make("a", "b", ToBytes("x")));
  // 0x101 and 0x302 lie one above versions that load, so only exact matches are accepted.
  for (unsigned short v : {0x000, 0x101, 0x302, 0xFFFF}) {
    a.version = v;
    EXPECT_FALSE(Load(packfixture::Build(a)).ok) << v;
  }
  // An archive with no entries is valid and loads.
  Archive empty;
  Loaded l = Load(packfixture::Build(empty));
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(l.pack->GetFileNum(), 0);
  // A negative count is no entries.
  Archive negative;
  negative.count = -5;
  Loaded n = Load(packfixture::Build(negative));
  ASSERT_TRUE(n.ok);
  EXPECT_EQ(n.pack->GetFileNum(), 0);
}

TEST(RvPackRead, LookupIgnoresCaseAndFindsTheFirstInTableOrder) {
  Archive a;
  // An entry with a blank name keeps its place, so the next one has index 1, but no lookup finds
  // it.
  a.entries.push_back(packfixture::Make("", "", ToBytes("deleted")));
  a.entries.push_back(packfixture::Make("abc", "TXT", ToBytes("one")));
  // Differs from the entry before only in case. Lookups stop at index 1, so this one cannot be
  // reached by name.
  a.entries.push_back(packfixture::Make("ABC", "txt", ToBytes("two")));
  a.entries.push_back(packfixture::Make("noext", "", ToBytes("three")));
  a.entries.push_back(
      packfixture::Make("\x95\x5C"
                        "a",
                        "", ToBytes("four")));  // a double-byte character ending in 0x5C
  a.entries.push_back(packfixture::Make("123456789012345678901", "abc",
                                        ToBytes("five")));  // fields without terminators
  Loaded l = Load(packfixture::Build(a));
  ASSERT_TRUE(l.ok);
  RvPack& p = *l.pack;
  for (const char* name : {"abc.TXT", "ABC.txt", "Abc.Txt"})
    EXPECT_EQ(p.CheckFileName(name), 1) << name;
  EXPECT_EQ(p.CheckFileName("noext"), 3);
  // The dot belongs to a name only if there is an extension, so a trailing dot is a different
  // name.
  EXPECT_EQ(p.CheckFileName("noext."), -1);
  EXPECT_EQ(p.CheckFileName(""), -1);
  EXPECT_EQ(p.CheckFileName(nullptr), -1);
  EXPECT_EQ(p.CheckFileName("\x95\x5C"
                            "A"),
            4);
  // 0x7C is 0x5C with the bit set that separates upper from lower case in ASCII.
  EXPECT_EQ(p.CheckFileName("\x95\x7C"
                            "a"),
            -1);  // upper-casing never touches a trail byte
  // 21 bytes, a dot and 3 more make 25, the longest name the two fields can hold.
  EXPECT_EQ(p.CheckFileName("123456789012345678901.ABC"), 5);
  EXPECT_EQ(p.CheckFileName("123456789012345678901.ABCD"), -1);  // 26 bytes
  // Room for the longest name of 25 bytes and its terminator.
  char name[26];
  ASSERT_TRUE(p.GetFileName(0, name));
  EXPECT_STREQ(name, "");
  // Seven bytes are stored for the deleted entry, yet it reports size 0 and no time.
  EXPECT_EQ(p.GetFileSize(0), 0);
  EXPECT_FALSE(p.GetFileTime(0, nullptr));
  // Six entries are numbered 0 to 5, so 6 is the first index past the end.
  EXPECT_FALSE(p.GetFileName(6, name));
  EXPECT_FALSE(p.GetFileName(-1, name));
  EXPECT_EQ(Content(p, "abc.txt"), ToBytes("one"));
}

TEST(RvPackRead, EveryKindComesBackWhole) {
  const Mixed m;
  Loaded l = Load(packfixture::Build(m.archive()));
  ASSERT_TRUE(l.ok);
  m.Expect(*l.pack);
  // The stream handed out outlives the pack.
  std::unique_ptr<RvMemoryStream> s(l.pack->RvMakeStream("story.txt"));
  l.pack->EndPack();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->GetSize(), static_cast<std::int64_t>(m.text.size()));

  Archive a;
  a.entries.push_back(packfixture::Make("inv", "", Bytes{0xFF, 0x00}, 3));
  Loaded k = Load(packfixture::Build(a));
  EXPECT_EQ(Content(*k.pack, "inv"), (Bytes{0x00, 0xFF}));
}

TEST(RvPackRead, EntryViewsSeeksAndElementReads) {
  const Mixed m;
  Loaded l = Load(packfixture::Build(m.archive()));
  ASSERT_TRUE(l.ok);
  RvPack& p = *l.pack;

  // With false the entry opens undecoded, so reads deliver the stored bytes.
  RvFILE* raw = p.RvfopenComp("story.txt", false);
  ASSERT_NE(raw, nullptr);
  const Bytes coded = m.archive().entries[0].stored;
  Bytes view(coded.size());
  EXPECT_EQ(p.Rvfread(view.data(), 1, static_cast<unsigned>(view.size()), raw),
            static_cast<int>(view.size()));
  EXPECT_EQ(view, coded);
  // Rvdsize is the stored length and Rvfsize the plain one, even on a raw view.
  EXPECT_EQ(p.Rvdsize(raw), static_cast<int>(coded.size()));
  EXPECT_EQ(p.Rvfsize(raw), static_cast<int>(m.text.size()));
  EXPECT_EQ(p.RvIsComp(raw), 1);
  EXPECT_TRUE(p.RvIsCrc(raw));
  // The CRC covers the stored bytes, so it can be checked without decoding.
  EXPECT_EQ(p.RvGetCrc(raw), packfixture::Crc16(coded));
  FILETIME t{};
  EXPECT_TRUE(p.RvGetFileTime(raw, &t));
  EXPECT_EQ(t.dwLowDateTime, 0x11223344u);
  EXPECT_TRUE(p.Rvfclose(raw));
  EXPECT_FALSE(p.Rvfclose(nullptr));

  RvFILE* f = p.Rvfopen("noise");
  ASSERT_NE(f, nullptr);
  // Starts at -1, so a position that was never written could not pass for 0.
  int pos = -1;
  // Origin 0 counts from the start and 2 from the end. A target outside the entry is clamped: -5
  // becomes 0, and 10 past the end becomes 300.
  EXPECT_TRUE(p.Rvfseek(f, -5, 0));
  EXPECT_TRUE(p.Rvfgetpos(f, &pos));
  EXPECT_EQ(pos, 0);
  EXPECT_TRUE(p.Rvfseek(f, 10, 2));
  p.Rvfgetpos(f, &pos);
  EXPECT_EQ(pos, 300);
  unsigned char buf[16];
  EXPECT_TRUE(p.Rvfseek(f, -10, 2));
  EXPECT_EQ(p.Rvfread(buf, 4, 3, f), 2);  // 10 bytes left: two elements of 4
  EXPECT_EQ(std::memcmp(buf, m.plain.data() + 290, 8), 0);
  // Three bytes are left, less than one element of four, so none is delivered.
  EXPECT_TRUE(p.Rvfseek(f, -3, 2));
  EXPECT_EQ(p.Rvfread(buf, 4, 3, f), 0);
  // A product past 32 bits does not wrap past the clamp.
  EXPECT_TRUE(p.Rvfseek(f, 0, 0));
  // The product is 0x100010000, which in 32 bits would wrap to 0x10000. The 300 bytes left do not
  // fill one element of 65536, so the answer is 0.
  EXPECT_EQ(p.Rvfread(buf, 0x10000, 0x10001, f), 0);
  const int at = 7;
  EXPECT_TRUE(p.Rvfsetpos(f, &at));
  EXPECT_EQ(p.Rvfread(buf, 1, 2, f), 2);
  EXPECT_EQ(buf[0], m.plain[7]);
  EXPECT_TRUE(p.Rvfclose(f));
}

TEST(RvPackRead, ArchiveCrcIsCheckedInModeOneAndEntryCrcsInModeTwo) {
  const Mixed m;
  Bytes bytes = packfixture::Build(m.archive());
  // 16 bytes of header, then 20 into the data, which falls inside the first entry.
  const std::size_t inData = 16 + 20;
  bytes[inData] ^= 0x01;
  // Mode 0 loads the changed archive without checking any CRC.
  EXPECT_TRUE(Load(bytes, 0).ok);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Load(bytes, 1).ok);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), kBroken);

  // Mode 2 accepts the archive and checks an entry when it is opened, so only the changed one is
  // refused and the others still read.
  Loaded two = Load(bytes, 2);
  ASSERT_TRUE(two.ok);
  testing::internal::CaptureStderr();
  EXPECT_EQ(two.pack->Rvfopen("story.txt"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), kBroken);
  EXPECT_EQ(Content(*two.pack, "noise"), m.plain);
}

// What a damaged table or entry must give: a refused load or a refused
// entry, never a crash and never wrong bytes passed off as the entry.
TEST(RvPackRead, DamagedTablesAndEntriesAreRefused) {
  const Mixed m;
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*damage)(Archive&);
    bool loads;
    const char* refused;  // the entry that must give null
  };
  // Sizes are moved by as little as one byte: 5001 for 5000, 7001 and 6999 for 7000. The block
  // case takes off 32768 / 8 = 4096 and leaves 2904. Tessary has no case for a size too small,
  // because such an entry decodes to a prefix.
  const Case cases[] = {
      {"count past the file", [](Archive& a) { a.count = 0x7FFFFFFF; }, false, nullptr},
      {"one record too many", [](Archive& a) { a.count = 5; }, false, nullptr},
      {"data size past the file", [](Archive& a) { a.dataSize = 0xFFFFFFF0u; }, false, nullptr},
      {"no archive CRC", [](Archive& a) { a.archiveCrc = false; }, false, nullptr},
      {"offset past the table", [](Archive& a) { a.entries[3].offset = 0xFFFFFFF0u; }, true,
       "noise"},
      {"stored bytes into the table", [](Archive& a) { a.entries[0].storedSize = 50000; }, true,
       "story.txt"},
      {"size of 2^31", [](Archive& a) { a.entries[1].size = 0x80000000u; }, true, "pixels.raw"},
      {"stored size of 2^31", [](Archive& a) { a.entries[1].storedSize = 0x80000000u; }, true,
       "pixels.raw"},
      {"plain entry of two sizes", [](Archive& a) { a.entries[3].size = 200; }, true, "noise"},
      {"unknown kind", [](Archive& a) { a.entries[0].kind = 7; }, true, "story.txt"},
      {"Tessary size too large", [](Archive& a) { a.entries[0].size = 5001; }, true, "story.txt"},
      {"Pavolin size too large", [](Archive& a) { a.entries[1].size = 7001; }, true, "pixels.raw"},
      {"Pavolin size too small", [](Archive& a) { a.entries[1].size = 6999; }, true, "pixels.raw"},
      {"Pavolin size a block too small", [](Archive& a) { a.entries[1].size = 7000 - 32768 / 8; },
       true, "pixels.raw"},
      {"Pavolin bytes cut short",
       [](Archive& a) { a.entries[1].storedSize = *a.entries[1].storedSize - 9; }, true,
       "pixels.raw"},
      {"stored entry of zero bytes claiming content",
       [](Archive& a) {
         a.entries[0].storedSize = 0;
         a.entries[0].size = 100;
       },
       true, "story.txt"},
  };
  for (const Case& c : cases) {
    Archive a = m.archive();
    // Writes the true stored sizes in first. A case may then replace one or subtract from it,
    // which needs the optional to hold a value.
    for (Entry& e : a.entries) e.storedSize = static_cast<std::uint32_t>(e.stored.size());
    c.damage(a);
    Loaded l = Load(packfixture::Build(a));
    EXPECT_EQ(l.ok, c.loads) << c.what;
    // After a refused load there is no entry to try.
    if (!l.ok || c.refused == nullptr) continue;
    EXPECT_EQ(l.pack->RvMakeStream(c.refused), nullptr) << c.what;
    // Both routes to decoded content, a new stream and the caller's own, must refuse the entry.
    RvMemoryStream out;
    EXPECT_FALSE(l.pack->RvfopenToStream(&out, c.refused, true)) << c.what;
  }
  // An unknown kind still opens raw, as its stored bytes.
  Archive a = m.archive();
  a.entries[0].kind = 200;
  Loaded l = Load(packfixture::Build(a));
  RvFILE* f = l.pack->RvfopenComp("story.txt", false);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(l.pack->Rvfsize(f), 5000);
  l.pack->Rvfclose(f);
}

TEST(RvPackRead, CutAtEveryKibibyteAndFlippedBytesNeverPassForTheEntry) {
  const Mixed m;
  const Bytes whole = packfixture::Build(m.archive());
  // The two arrays run in parallel: contents[i] is the plain form of names[i].
  const char* names[] = {"story.txt", "pixels.raw", "lines.csv", "noise"};
  const Bytes* contents[] = {&m.text, &m.pixels, &m.cp932, &m.plain};
  for (std::size_t cut = 0; cut < whole.size(); cut += 1024) {
    // A cut file has no archive CRC and no table: it never loads.
    EXPECT_FALSE(Load(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut))).ok)
        << cut;
  }
  // One byte less takes away half of the CRC at the end of the file.
  EXPECT_FALSE(Load(Bytes(whole.begin(), whole.end() - 1)).ok);
  // Counted back from the end: 2 bytes of archive CRC and four records of 48 bytes.
  const std::size_t tableStart = whole.size() - 2 - 4 * 48;
  // 7 and 8 share no factor, so at % 8 runs through 0, 7, 6, 5 and on, and every bit position gets
  // its turn.
  for (std::size_t at = 0; at < whole.size(); at += 7) {
    Bytes flipped = whole;
    flipped[at] ^= static_cast<unsigned char>(1u << (at % 8));
    // With the archive CRC checked, every flip is caught at load.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Load(flipped, 1).ok) << at;
    // GoogleTest allows one capture of standard error at a time, so each has to be collected
    // before the next begins.
    testing::internal::GetCapturedStderr();
    // With entry CRCs, a flip in the header or the data gives an entry its
    // own bytes or nothing. (A Tessary entry whose size in the table shrank
    // decodes to a prefix: the stream has no end mark. Only the archive CRC
    // catches that.)
    Loaded l = Load(flipped, 2);
    // A flip may also make the load itself fail, which is an accepted outcome.
    if (!l.ok) continue;
    for (int i = 0; i < 4; ++i) {
      testing::internal::CaptureStderr();
      std::optional<Bytes> got = Content(*l.pack, names[i]);
      testing::internal::GetCapturedStderr();
      // A refused entry is accepted wherever the flip lies. For flips in the table or after it,
      // the loop only requires that the calls return.
      if (got && at < tableStart) {
        EXPECT_EQ(*got, *contents[i]) << names[i] << " flipped at " << at;
      }
    }
  }
}

TEST(RvPackRead, ArchiveFilesOpenByPathAndCloseCleanly) {
  testsupport::Tempfolder dir;
  const Mixed m;
  const Bytes bytes = packfixture::Build(m.archive());
  const std::string path = dir.Write("Data.pak", std::string(bytes.begin(), bytes.end()));
  RvPack pack;
  EXPECT_FALSE(pack.OpenPack((dir.path() + "/missing.pak").c_str()));
  // A failed open leaves the pack closed, and the same object can try again.
  EXPECT_FALSE(pack.IsOpen());
  ASSERT_TRUE(pack.OpenPack(path.c_str()));
  EXPECT_EQ(pack.GetPackName(), RvString(path.c_str()));
  m.Expect(pack);
  // A read-only pack shares its file with other readers.
  RvPack second;
  ASSERT_TRUE(second.LoadPack(path.c_str()));
  // A null path closes the pack and counts as success; afterwards it has no entries and finds no
  // names.
  EXPECT_TRUE(pack.OpenPack(nullptr));
  EXPECT_FALSE(pack.IsOpen());
  EXPECT_EQ(pack.GetFileNum(), 0);
  EXPECT_EQ(pack.CheckFileName("noise"), -1);
  // The stream form needs a read-only pack.
  RvMemoryStream s(bytes.data(), static_cast<int>(bytes.size()));
  RvPack writable;
  writable.SetReadOnly(false);
  EXPECT_FALSE(writable.LoadPackStream(&s));
  EXPECT_FALSE(writable.LoadPackStream(nullptr));
}

}  // namespace
