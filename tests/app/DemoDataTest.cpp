// The demo game that the `demo` target makes: every picture, animation and
// table that a screen's definition or the game's code names is in its
// archives, so that no screen of the demo shows an empty panel; and its
// story, tables and sounds are where the game looks for them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "archive/Rvfileman.h"
#include "foundation/Rvcsvread.h"
#include "support/Files.h"

namespace {

namespace fs = std::filesystem;

const fs::path kDemo = VN_DEMO_DIR;
const fs::path kSource = VN_SOURCE_DIR;

// The demo's archives, searched in turn.
class DemoFiles {
 public:
  DemoFiles() {
    for (const char* pack : {"Trial.pak", "EvBG.pak", "EvCG.pak", "EvSE.pak", "TrScr.pak"}) {
      files_.emplace_back(std::make_unique<RvFileMan>());
      opened_ = files_.back()->InitPack(RvString((kDemo / pack).c_str())) && opened_;
    }
  }
  bool Opened() const { return opened_; }
  bool Has(const std::string& name) {
    for (auto& f : files_)
      if (f->FileIsExist(RvString(name.c_str()))) return true;
    return false;
  }
  RvFileMan& Main() { return *files_.front(); }

 private:
  std::vector<std::unique_ptr<RvFileMan>> files_;
  bool opened_ = true;
};

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The names the screens' definitions load: the Text of every panel class
// that shows a picture; a name without an extension is a program button
// (its strip and its animation).
std::set<std::string> FormNames() {
  static const std::set<std::string> pictureClasses = {"TLuRGBPanel", "TLuRGBSimple",  "TLuRGBSBtn",
                                                       "TLuRGBPBtn",  "TLuRGBProgram", "TLuRGBNum"};
  const std::regex object(R"(^\s*object\s+\w+\s*:\s*(\w+))");
  const std::regex text(R"(^\s*Text\s*=\s*'([^']*)')");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(kSource / "screens")) {
    if (entry.path().extension() != ".form") continue;
    std::istringstream lines(Read(entry.path()));
    std::string line, kind;
    std::smatch m;
    while (std::getline(lines, line)) {
      if (std::regex_search(line, m, object)) kind = m[1];
      if (!std::regex_search(line, m, text) || !pictureClasses.count(kind)) continue;
      const std::string name = m[1];
      if (name.empty()) continue;
      if (name.find('.') != std::string::npos) {
        names.insert(name);
      } else {
        names.insert(name + ".png");
        names.insert(name + ".anm");
      }
    }
  }
  return names;
}

// The data file names written out in the game's code.
std::set<std::string> CodeNames() {
  const std::regex literal(R"re("([A-Za-z0-9_]+\.(png|bmp|anm|csv|txt|bin|ogg|tbl))")re");
  // A suffix that the stage joins to a background's name, not a file.
  static const std::set<std::string> notFiles = {"a.bmp"};
  std::set<std::string> names;
  for (const char* layer : {"game", "script", "screens"}) {
    for (const auto& entry : fs::directory_iterator(kSource / layer)) {
      if (entry.path().extension() != ".cpp") continue;
      const std::string code = Read(entry.path());
      for (std::sregex_iterator it(code.begin(), code.end(), literal), end; it != end; ++it)
        if (!notFiles.count((*it)[1])) names.insert((*it)[1]);
    }
  }
  return names;
}

TEST(DemoData, HoldsEveryPictureAndFileTheScreensAndTheCodeName) {
  DemoFiles demo;
  ASSERT_TRUE(demo.Opened()) << "no demo archives in " << kDemo;
  const std::set<std::string> forms = FormNames();
  // The scan itself works: the title's and the dialog's pictures are named.
  ASSERT_TRUE(forms.count("TitleBG.png") && forms.count("DlgBtnYes.anm"));
  for (const std::string& name : forms) EXPECT_TRUE(demo.Has(name)) << name << " (a form)";
  const std::set<std::string> code = CodeNames();
  ASSERT_TRUE(code.count("Cursor.png"));
  for (const std::string& name : code) EXPECT_TRUE(demo.Has(name)) << name << " (the code)";
}

TEST(DemoData, TheStorySoundsAndTablesAreWhereTheGameLooksForThem) {
  DemoFiles demo;
  ASSERT_TRUE(demo.Opened());
  std::vector<std::string> names = {
      "Scene.tbl",      "scr00001.jvx", "scr00002.jvx",       "scr00003.jvx", "SpeakTbl.csv",
      "AlbumTbl.csv",   "SoundTbl.csv", "Dict.txt",           "DictSort.txt", "Logo01.png",
      "album_ev64.png", "bg010.png",    "bg010a.bmp",         "bg500.png",    "chr101.ini",
      "chr202.png",     "se001.ogg",    "TitleVoice00004.ogg"};
  for (int set = 0; set < 2; ++set)
    for (int j = 1; j <= 8; ++j)
      names.push_back("SysSE_0" + std::to_string(set) + "_0" + std::to_string(j) + ".ogg");
  for (const std::string& name : names) EXPECT_TRUE(demo.Has(name)) << name;
  for (const char* track : {"02", "03", "13", "21", "22", "23", "24", "25", "26", "27"})
    EXPECT_TRUE(fs::exists(kDemo / "BGM" / (std::string("Track") + track + ".bgm"))) << track;
  EXPECT_TRUE(fs::exists(kDemo / "Movie" / "VeldaOP.mpg"));
  RvFileMan voices;
  ASSERT_TRUE(voices.InitPack(RvString((kDemo / "Voice" / "ev00000.pak").c_str())));
  EXPECT_TRUE(voices.FileIsExist("0000001001.ogg"));
  EXPECT_TRUE(voices.FileIsExist("0000002004.ogg"));

  // The sound room's table lists the music, as a marked table.
  RvMemoryStream* table = demo.Main().Load("SoundTbl.csv");
  ASSERT_NE(table, nullptr);
  RvCsvRead csv;
  const bool read = csv.Read(table);
  demo.Main().Release(table);
  ASSERT_TRUE(read);
  ASSERT_EQ(csv.GetSizeY(), 10);
  EXPECT_EQ(csv.GetValue(0, 0), 2);
  EXPECT_EQ(csv.GetValue(0, 9), 27);
}

}  // namespace
