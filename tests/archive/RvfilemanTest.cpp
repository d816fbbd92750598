// The file manager over one data set, once as a folder and once as a pack:
// both bindings must answer alike.
#include "archive/Rvfileman.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/Codepage.h"
#include "platform/Fileops.h"
#include "support/CodecData.h"
#include "support/Files.h"
#include "support/Tempfolder.h"

namespace {

using Bytes = std::vector<unsigned char>;
namespace fs = std::filesystem;

// Given to each source file, so that the time answered by either binding can be compared exactly.
// The low half comes first.
const FILETIME kTime{0x01020300u, 0x01D80000u};

// "表示.txt": the first character's second byte is 0x5C.
const char kKanjiName[] = "\x95\x5C\x8E\xA6.txt";
// The same name as it lies on disk. In code page 932 the byte 0x5C is also '\', so splitting a
// path byte by byte would cut this name inside its first character.
const char kKanjiUtf8[] = "\xE8\xA1\xA8\xE7\xA4\xBA.txt";

// The two names may differ in case as well as in separator: "sub\inner.txt" is asked for,
// "Sub/Inner.TXT" is on disk. Lookups must bridge both.
struct Item {
  const char* name;  // as the game asks for it (code page 932, '\')
  const char* disk;  // as it lies in the folder (UTF-8, '/')
  Bytes content;
};

// A report with each eight-digit hexadecimal address as "########".
std::string Masked(const std::string& s) {
  // Runs of digits and lower-case a to f are measured from each position. A run that is not eight
  // long gives up one character and is measured again, so "123456789" becomes "1########".
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t j = i;
    while (j < s.size() && std::isxdigit(static_cast<unsigned char>(s[j])) &&
           !std::isupper(static_cast<unsigned char>(s[j])))
      ++j;
    if (j - i == 8) {
      out += "########";
      i = j;
    } else {
      out += s[i++];
    }
  }
  return out;
}

// Gathers the manager's error lines. The callback holds a pointer to this object, so a Collector
// must be declared before the manager that reports to it, whose last reports come when it is
// destroyed.
class Collector {
 public:
  void Note(void*, RvString text) { lines.push_back(text.c_str()); }
  RvBaseCallback2<void, void*, RvString> Callback() {
    return RvMethodCallback2<Collector, void, void*, RvString>(this, &Collector::Note);
  }
  std::vector<std::string> lines;
};

// Builds the folder and the pack for each test, then binds the manager to one of them: true means
// the pack, false the folder. Tests may therefore change files without affecting one another.
class FileManModes : public testing::TestWithParam<bool> {
 protected:
  // Uses EXPECT throughout, because the ASSERT macros return and cannot stand in a constructor.
  FileManModes() {
    items = {
        {"Title.PNG", "Title.PNG", codecdata::GradientPixels(30000)},
        {"script.dat", "script.dat", codecdata::Cp932Text(9000)},
        {"Empty.txt", "Empty.txt", {}},
        {kKanjiName, kKanjiUtf8, codecdata::EnglishText(700)},
        {"sub\\inner.txt", "Sub/Inner.TXT", codecdata::Random(100)},
    };
    root = dir.Mkdir("Data_Pak");
    for (const Item& i : items) {
      const std::string path = dir.Write(std::string("Data_Pak/") + i.disk,
                                         std::string(i.content.begin(), i.content.end()));
      // Must come before the pack is built below, since its entries have to answer with this same
      // time.
      platform::SetLastWriteTime(path, kTime);
    }
    dir.Mkdir("Data_Pak/folder.txt");  // matches *.txt, but is a folder
    // Lies beside Data_Pak and not in it: a real file for the escaping names to aim at.
    dir.Write("outside.txt", "secret");
    // Two levels down and never packed. It makes "deeper" a folder that a search of Sub has to
    // pass over.
    dir.Write("Data_Pak/Sub/deeper/x.txt", "x");

    RvPack pack;
    pack.SetReadOnly(false);
    packPath = dir.path() + "/Data.pak";
    EXPECT_TRUE(pack.NewPack(packPath.c_str()));
    for (const Item& i : items) {
      // The program's own paths are code page 932 too.
      const std::string source = *platform::Utf8ToCp932(root + "/" + i.disk);
      // The entry is stored under the name the game asks for, not the one on disk, so the pack
      // holds "sub\inner.txt" in lower case.
      EXPECT_TRUE(pack.AddFile(i.name, source.c_str(), 2, true)) << i.name;
    }
    // The archive has to be finished before InitPack can read it.
    EXPECT_TRUE(pack.EndPack());

    if (GetParam()) {
      EXPECT_TRUE(fm.InitPack(RvString(packPath.c_str())));
    } else {
      EXPECT_TRUE(fm.InitDir(RvString(root.c_str())));
    }
  }

  bool IsPack() const { return GetParam(); }

  // Reads GetSize() bytes from the current position, so the stream must stand at its start. A null
  // stream gives nullopt, which keeps a failed open apart from a file with no content.
  static std::optional<Bytes> Bytes_(RvStream* s) {
    if (s == nullptr) return std::nullopt;
    Bytes b(static_cast<std::size_t>(s->GetSize()));
    if (!b.empty()) s->Read(b.data(), static_cast<int>(b.size()));
    return b;
  }

  // Members are destroyed in reverse order, so the manager below ends before the folder its files
  // lie in.
  testsupport::Tempfolder dir;
  std::string root;
  std::string packPath;
  std::vector<Item> items;
  RvFileMan fm;
};

TEST_P(FileManModes, EveryNameAnswersAlike) {
  EXPECT_EQ(fm.ChkIsPack(), IsPack());
  for (const Item& i : items) {
    // Upper-casing must change the letters but leave the 0x5C inside the kanji name as it is.
    for (const std::string& asked :
         {std::string(i.name), std::string(RvString(i.name).UpperCase().c_str())}) {
      EXPECT_TRUE(fm.FileIsExist(asked.c_str())) << asked;
      RvMemoryStream* m = fm.Load(asked.c_str());
      ASSERT_NE(m, nullptr) << asked;
      EXPECT_EQ(m->GetPosition(), 0);
      EXPECT_EQ(Bytes_(m), i.content) << asked;
      fm.Release(m);

      RvStream* s = fm.Open(asked.c_str());
      if (i.content.empty() && IsPack()) {
        // An empty entry's memory stream holds no block and counts as not open.
        EXPECT_EQ(s, nullptr);
      } else {
        ASSERT_NE(s, nullptr) << asked;
        EXPECT_EQ(Bytes_(s), i.content);
        fm.Close(s);
        // Close takes the pointer by reference and sets it to null.
        EXPECT_EQ(s, nullptr);
      }
      // Starts at zero, so a call that returned true without filling it in would fail the
      // comparison.
      FILETIME t{};
      EXPECT_TRUE(fm.GetFileTime(asked.c_str(), &t));
      EXPECT_EQ(t.dwLowDateTime, kTime.dwLowDateTime);
      EXPECT_EQ(t.dwHighDateTime, kTime.dwHighDateTime);
    }
  }
  // Each stream went back through Release or Close, so none may still be listed.
  EXPECT_EQ(fm.GetPointerCount(), 0);
  // "sub" and "folder.txt" exist, but as folders. The last name is only the first character of the
  // kanji name, which must not match as a prefix.
  for (const char* missing : {"missing.png", "sub", "folder.txt", "", "Title.PNG.", "\x95\x5C"}) {
    EXPECT_FALSE(fm.FileIsExist(missing)) << missing;
    EXPECT_EQ(fm.Load(missing), nullptr) << missing;
    EXPECT_EQ(fm.Open(missing), nullptr) << missing;
    EXPECT_FALSE(fm.GetFileTime(missing, nullptr)) << missing;
  }
}

TEST_P(FileManModes, NamesFromDataNeverLeaveTheFolder) {
  // Climbing paths, rooted paths and drive names. "sub\..\..\outside.txt" goes down one level and
  // up two, which would reach the real file beside the folder.
  for (const char* escape :
       {"..\\outside.txt", "../outside.txt", "sub\\..\\..\\outside.txt", "\\outside.txt",
        "/etc/passwd", "C:outside.txt", "C:\\outside.txt", "\x95\x5C\\..\\..\\outside.txt"}) {
    EXPECT_FALSE(fm.FileIsExist(escape)) << escape;
    EXPECT_EQ(fm.Load(escape), nullptr) << escape;
    EXPECT_EQ(fm.Create(escape), nullptr) << escape;
  }
  // The file began with "secret". Had a Create above reached it, it would be empty and get() would
  // give end of file.
  EXPECT_EQ(std::ifstream(dir.path() + "/outside.txt").get(), 's');
}

TEST_P(FileManModes, CreateWritesOnlyIntoAFolder) {
  RvStream* s = fm.Create("new.txt");
  if (IsPack()) {
    EXPECT_EQ(s, nullptr);
    return;
  }
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Write("abc", 3), 3);
  fm.Close(s);
  EXPECT_TRUE(fm.FileIsExist("NEW.TXT"));
  // An existing file, found whatever its case, is emptied.
  s = fm.Create("TITLE.png");
  ASSERT_NE(s, nullptr);
  fm.Close(s);
  // The picture written by the fixture is gone, and no second file named "TITLE.png" took the data
  // instead.
  EXPECT_EQ(fs::file_size(root + "/Title.PNG"), 0u);
  // Create does not make a missing folder.
  EXPECT_EQ(fm.Create("nofolder\\new.txt"), nullptr);
  s = fm.Create("SUB\\made.txt");  // into the folder that exists, whatever its case
  ASSERT_NE(s, nullptr);
  fm.Close(s);
  EXPECT_TRUE(fs::exists(root + "/Sub/made.txt"));
}

TEST_P(FileManModes, SearchListsEveryMatchOnceAndSkipsFolders) {
  fm.FindSet("*.txt");
  std::set<std::string> found;
  RvString name;
  while (fm.FindFile(name)) EXPECT_TRUE(found.insert(name.c_str()).second) << name.c_str();
  // In a pack the pattern runs over whole stored names, so "sub\inner.txt" matches "*.txt". In a
  // folder only one level is listed.
  const std::set<std::string> expected =
      IsPack() ? std::set<std::string>{"Empty.txt", kKanjiName, "sub\\inner.txt"}
               : std::set<std::string>{"Empty.txt", kKanjiName};
  EXPECT_EQ(found, expected);
  EXPECT_FALSE(fm.FindFile(name));  // until the next FindSet
  // '?' stands for one character, and the match ignores case. A new FindSet also restarts a search
  // that had run out.
  fm.FindSet("T?TLE.*");
  ASSERT_TRUE(fm.FindFile(name));
  EXPECT_STREQ(name.c_str(), "Title.PNG");
  EXPECT_FALSE(fm.FindFile(name));
  if (!IsPack()) {
    // A pattern may name a sub-folder; the names come without it.
    fm.FindSet("SUB\\*");
    ASSERT_TRUE(fm.FindFile(name));
    EXPECT_STREQ(name.c_str(), "Inner.TXT");
    EXPECT_FALSE(fm.FindFile(name));
    // The parent does hold files, so an empty result means the pattern was refused.
    fm.FindSet("..\\*");
    EXPECT_FALSE(fm.FindFile(name));
  }
}

TEST_P(FileManModes, StreamsAreListedUntilGivenBackAndReportedWhenForgotten) {
  Collector errors;
  // Streams the manager still lists at its end are reported, not deleted.
  std::unique_ptr<RvStream> forgotten[2];
  {
    RvFileMan m;
    m.OnError = errors.Callback();
    // Set before the first Open, since the reports at the end name each stream by the file it was
    // asked for.
    m.KeepFileName = true;
    if (IsPack()) {
      ASSERT_TRUE(m.InitPack(RvString(packPath.c_str())));
    } else {
      ASSERT_TRUE(m.InitDir(RvString(root.c_str())));
    }
    RvStream* a = m.Open("script.dat");
    RvStream* b = m.Open("script.dat");
    RvMemoryStream* c = m.Load("title.png");
    ASSERT_TRUE(a && b && c);
    // The manager will not delete these two, so the test owns them. They are declared outside the
    // block and are still alive when the manager reports them.
    forgotten[0].reset(b);
    forgotten[1].reset(c);
    EXPECT_EQ(m.GetPointerCount(), 3);
    m.Close(a);
    EXPECT_EQ(m.GetPointerCount(), 2);
    RvFilePointer other;
    // Close has set a to null, so this record carries no stream and the list of two stays as it
    // is.
    other.stream = a;  // already gone: no record matches
    EXPECT_FALSE(m.DelPointerList(other));

    EXPECT_EQ(m.Open("missing.bin"), nullptr);
    EXPECT_EQ(m.Load("gone.bin"), nullptr);
    // One line for each failed call, written at the time of the call.
    ASSERT_EQ(errors.lines.size(), 2u);
    EXPECT_EQ(Masked(errors.lines[0]), "FileOpenErr Call(########) [missing.bin]")
        << errors.lines[0];
    EXPECT_EQ(Masked(errors.lines[1]), "FileLoadErr Call(########) [gone.bin]") << errors.lines[1];
    // Cleared so that the count after the block covers only what the manager's end reports.
    errors.lines.clear();
    // Rebinding keeps the list.
    m.Finish();
    EXPECT_EQ(m.GetPointerCount(), 2);
    // Null is accepted by both calls and adds no error line, or the count of two below would not
    // hold.
    m.Release(nullptr);
    RvStream* none = nullptr;
    m.Close(none);
  }
  // Opened as b, then c, and reported as c, then b. The name appears as it was asked for,
  // "title.png", not as it is on disk.
  ASSERT_EQ(errors.lines.size(), 2u);
  // The later stream first.
  EXPECT_EQ(Masked(errors.lines[0]), "NotClose[title.png] ########:Call(########)")
      << errors.lines[0];
  EXPECT_EQ(Masked(errors.lines[1]), "NotClose[script.dat] ########:Call(########)")
      << errors.lines[1];
}

INSTANTIATE_TEST_SUITE_P(Bindings, FileManModes, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           // Becomes the last part of each test's name, where GoogleTest allows no
                           // spaces or punctuation.
                           return info.param ? "Pack" : "Folder";
                         });

// How the game binds an archive: NAME.pak, else the folder NAME_Pak.
TEST(RvFileMan, APackElseItsFolder) {
  testsupport::Tempfolder dir;
  dir.Write("Trial_Pak/SpeakTbl.csv", "a,b");
  const std::string base = dir.path() + "/Trial";
  RvFileMan fm;
  // No Trial.pak exists yet, so this fails, and the same manager can then be bound to the folder.
  ASSERT_FALSE(fm.InitPack(RvString((base + ".pak").c_str())));
  ASSERT_TRUE(fm.InitDir(RvString((base + "_Pak").c_str())));
  EXPECT_TRUE(fm.FileIsExist("speaktbl.CSV"));

  RvPack pack;
  pack.SetReadOnly(false);
  ASSERT_TRUE(pack.NewPack((base + ".pak").c_str()));
  ASSERT_TRUE(pack.AddFile("SpeakTbl.csv", (base + "_Pak/SpeakTbl.csv").c_str(), 0, false));
  ASSERT_TRUE(pack.EndPack());
  // Now that the pack exists, the manager moves over from the folder without a call to Finish in
  // between.
  ASSERT_TRUE(fm.InitPack(RvString((base + ".pak").c_str())));
  EXPECT_TRUE(fm.ChkIsPack());
  EXPECT_TRUE(fm.FileIsExist("speaktbl.CSV"));
}

TEST(RvFileMan, Binding) {
  testsupport::Tempfolder dir;
  RvFileMan fm;
  // With nothing bound, lookups, opens and searches fail quietly.
  EXPECT_FALSE(fm.FileIsExist("x"));
  EXPECT_EQ(fm.Open("x"), nullptr);
  EXPECT_EQ(fm.Load("x"), nullptr);
  fm.FindSet("*");
  RvString name;
  EXPECT_FALSE(fm.FindFile(name));

  EXPECT_TRUE(fm.InitDir("data"));
  EXPECT_STREQ(fm.GetDir().c_str(), "data");
  // A closing separator is dropped, so both spellings give the same folder name.
  EXPECT_TRUE(fm.InitDir("data\\"));
  EXPECT_STREQ(fm.GetDir().c_str(), "data");
  EXPECT_TRUE(fm.InitDir("\x95\x5C"));  // ends in a double-byte character, not in a separator
  EXPECT_STREQ(fm.GetDir().c_str(), "\x95\x5C");
  EXPECT_TRUE(fm.InitDir(""));
  EXPECT_STREQ(fm.GetDir().c_str(), "");
  EXPECT_FALSE(fm.ChkIsPack());

  EXPECT_FALSE(fm.InitPack(RvString((dir.path() + "/missing.pak").c_str())));
  EXPECT_FALSE(fm.ChkIsPack());
  EXPECT_FALSE(fm.FileIsExist("x"));  // unbound again
  const std::string notPack = dir.Write("bad.pak", "LuPack\x02\x03 nothing more");
  EXPECT_FALSE(fm.InitPack(RvString(notPack.c_str())));
  // The cast picks the overload; a bare nullptr would fit both pointer forms.
  EXPECT_FALSE(fm.InitPack(static_cast<RvPack*>(nullptr)));

  // A pack of the caller's, and one over the caller's stream.
  RvPack pack;
  pack.SetReadOnly(false);
  const std::string packPath = dir.path() + "/p.pak";
  ASSERT_TRUE(pack.NewPack(packPath.c_str()));
  ASSERT_TRUE(pack.AddFile("one.txt", dir.Write("one.txt", "1").c_str(), 0, false));
  ASSERT_TRUE(pack.EndPack());
  // The same object that wrote the archive now opens it for reading, after EndPack has completed
  // the file.
  ASSERT_TRUE(pack.OpenPack(packPath.c_str()));
  ASSERT_TRUE(fm.SetPack(&pack));
  EXPECT_EQ(fm.GetPack(), &pack);
  EXPECT_TRUE(fm.FileIsExist("ONE.TXT"));
  fm.Finish();
  EXPECT_TRUE(pack.IsOpen());  // not the manager's to close

  const std::string bytes = testsupport::ReadText(packPath);
  RvMemoryStream stream(bytes.data(), static_cast<int>(bytes.size()));
  // The third way to bind: the pack is read from a stream, here the whole archive file held in
  // memory.
  ASSERT_TRUE(fm.InitPack(static_cast<RvStream*>(&stream)));
  RvMemoryStream* m = fm.Load("one.txt");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetSize(), 1);
  fm.Release(m);
}

}  // namespace
