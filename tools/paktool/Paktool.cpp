// paktool: builds, lists, checks and unpacks the game's pack archives, and
// runs the archive codecs over plain files.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/Rvpack.h"
#include "foundation/Rvstd.h"
#include "foundation/Rvstream.h"
#include "platform/Codepage.h"
#include "platform/Fileops.h"
#include "platform/Pathmap.h"
#include "platform/Replacefile.h"

namespace {

namespace fs = std::filesystem;

// Each run turns the command line into Options and passes them to one command function, which
// opens or makes an RvPack, or runs RvCompStream over a whole file. Commands that build gather
// their sources and problems first and touch the archive only when no problem is left; commands
// that read check an entry's record and CRC before they decode it. Failures travel as exceptions
// to Run, which turns them into the exit status. The archive library's messages are collected on
// the side through g_texts, so a command must take or drop them at the failure they belong to.
const char kHelp[] =
    R"(paktool - builds and checks the game's pack archives (NAME.pak)

Usage:
  paktool create OUT.pak DIR... [--codec C] [--block B]
      Packs every file below the folders (names relative to each folder,
      sub-folders joined with '\'), replacing OUT.pak when all went well.
  paktool add ARCHIVE PATH... [--codec C] [--block B]
      Adds files, or every file below folders, to an existing archive.
  paktool list ARCHIVE
      Name, size, stored size, kind, CRC and time (UTC) of every entry.
  paktool extract ARCHIVE DIR [NAME...]
      Writes every entry, or the named ones, into DIR (made when missing),
      with the entries' times. Nothing is written outside DIR.
  paktool verify ARCHIVE
      Checks the archive CRC, every entry's CRC, and decodes every entry.
  paktool encode --codec C [--block B] IN OUT
  paktool decode --codec C [--size N] IN OUT
      Runs a codec over a whole file (a raw stream without archive). A
      Tessary stream does not record its length: decode needs --size.

Options:
  --codec C   stored, tessary (default), pavolin, or best (the smaller of
              tessary and pavolin for each file). A file that a codec does
              not make smaller is stored as it is.
  --block B   Pavolin block size: 32k (default), 8k or 1k.
  --size N    decoded size in bytes (decode).
  --help      this text.
  --version   the tool's version and the archive versions it reads.

Entry names are code page 932, at most 21 bytes before the last dot and 3
after it; the game finds them without regard to the case of ASCII letters.
Every failure is reported and ends with exit status 1 (2 for bad usage).
)";

const char kVersion[] = "paktool " VN_TOOLS_VERSION
                        " (reads pack archives of versions 0x100, 0x200, 0x300 and 0x301;"
                        " writes 0x300, and 0x301 when it changes one)\n";

// Work that went wrong: Run prints the text and ends with status 1.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A wrong command line: Run adds a hint at --help and ends with status 2. It shares a base with
// Failure, so Run has to catch it before the handler for std::exception.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "1 entry", "2 entries".
std::string Count(long long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void Report(const std::string& message) {
  std::fprintf(stderr, "paktool: %s\n", message.c_str());
}

// The archive library's own messages, gathered while the tool works, so that
// each reaches the author once and prefixed: as the reason in the tool's
// message about the same failure, or on its own.
class LibraryTexts {
 public:
  LibraryTexts() {
    // The callback holds this object's address, so the object must stay where it is until the
    // destructor puts the former reporter back.
    previous_ = RvSetPackReporter([this](const std::string& text) { texts_.push_back(text); });
  }
  ~LibraryTexts() {
    // Texts that no message took are printed here at the latest, so a library warning during a
    // successful command still reaches the user.
    Flush();
    RvSetPackReporter(std::move(previous_));
  }
  // A copy would not be registered, yet its destructor would reset the reporter while the first
  // object still needs it.
  LibraryTexts(const LibraryTexts&) = delete;
  LibraryTexts& operator=(const LibraryTexts&) = delete;

  // The texts so far, joined, and forgotten.
  std::string Take() {
    std::string all;
    // Two texts "a" and "b" come out as "a; b".
    for (const std::string& t : texts_) all += (all.empty() ? "" : "; ") + t;
    texts_.clear();
    return all;
  }
  // ": text" for a message, or nothing.
  std::string Because() {
    const std::string t = Take();
    return t.empty() ? "" : ": " + t;
  }
  // Reports what no message took.
  void Flush() {
    for (const std::string& t : texts_) Report(t);
    texts_.clear();
  }

 private:
  std::vector<std::string> texts_;
  RvPackReporter previous_;
};

// Points at main's collector while Run works and is null otherwise; the helpers below then give an
// empty reason or do nothing.
LibraryTexts* g_texts = nullptr;

std::string Because() {
  return g_texts ? g_texts->Because() : "";
}
// For a failure that the tool describes in its own words: without this, Flush would print the
// library's text for it as well.
void DropLibraryTexts() {
  if (g_texts) g_texts->Take();
}

// The command line after Parse. The codec and block texts are known to be valid, so later code
// compares them without a case for unknown ones; size stays empty unless --size was given, which
// differs from a given 0.
struct Options {
  std::string command;
  std::vector<std::string> args;
  std::string codec = "tessary";
  std::string block = "32k";
  std::optional<long long> size;
  bool help = false;
  bool version = false;
};
Options Parse(int argc, char** argv) {
  Options o;
  bool positionalOnly = false;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // A lone "-" and an empty argument are too short to be options and count as positional.
    if (positionalOnly || a.size() < 2 || a[0] != '-') {
      positional.push_back(a);
      continue;
    }
    // After "--" even a name that begins with a dash, such as "-a.png", is taken as positional.
    if (a == "--") {
      positionalOnly = true;
      continue;
    }
    if (a == "--help" || a == "-h") {
      o.help = true;
      continue;
    }
    if (a == "--version") {
      o.version = true;
      continue;
    }
    std::string value;
    const std::size_t eq = a.find('=');
    // Without a '=' the position is npos and the key is the whole argument. "--size=12" splits
    // into the key "--size" and the value "12"; "--size 12" takes its value from the next argument
    // instead.
    std::string key = a.substr(0, eq);
    if (eq != std::string::npos) {
      value = a.substr(eq + 1);
    } else if (key == "--codec" || key == "--block" || key == "--size") {
      if (i + 1 >= argc) throw UsageError(key + " needs a value");
      value = argv[++i];
    }
    if (key == "--codec") {
      o.codec = value;
    } else if (key == "--block") {
      o.block = value;
    } else if (key == "--size") {
      try {
        std::size_t used = 0;
        const long long n = std::stoll(value, &used);
        // stoll stops at the first character that is no digit: "12k" gives 12 with used at 2 of 3
        // characters, and is refused. The throw lands in the handler below, so text, overflow and
        // negative numbers share one message.
        if (used != value.size() || n < 0) throw std::invalid_argument("size");
        o.size = n;
      } catch (const std::exception&) {
        throw UsageError("--size needs a number of bytes, not '" + value + "'");
      }
    } else {
      throw UsageError("unknown option " + a);
    }
  }
  if (!positional.empty()) {
    // The first positional is the command wherever options stand, so "--codec best create a.pak d"
    // works like "create a.pak d --codec best".
    o.command = positional.front();
    o.args.assign(positional.begin() + 1, positional.end());
  }
  // Checked once the loop is over and for every command, also for those that ignore the codec, so
  // a misspelled value never passes unnoticed.
  if (o.codec != "stored" && o.codec != "tessary" && o.codec != "pavolin" && o.codec != "best")
    throw UsageError("unknown codec '" + o.codec + "' (stored, tessary, pavolin, best)");
  if (o.block != "32k" && o.block != "8k" && o.block != "1k")
    throw UsageError("unknown block size '" + o.block + "' (32k, 8k, 1k)");
  return o;
}

// The add mode of a Pavolin block size, and the codec front's type.
int PavolinMode(const std::string& block) {
  // AddFile's numbering: 8k is mode 4 here but type 2 for the codec below, so the two must not be
  // swapped. The last case stands for 1k, the one value Parse leaves over.
  return block == "32k" ? 2 : block == "8k" ? 4 : 5;
}
int PavolinType(const std::string& block) {
  return block == "32k" ? 1 : block == "8k" ? 2 : 3;
}

std::optional<std::string> ToCp932(const std::string& utf8) {
  return platform::Utf8ToCp932(utf8);
}

std::string Cp932(const std::string& utf8, const char* what) {
  // The argument named what is the noun that opens the message, such as "the path" or "the name".
  // Callers that want to collect problems instead of stopping use ToCp932.
  std::optional<std::string> s = ToCp932(utf8);
  if (!s)
    throw Failure(std::string(what) + " '" + utf8 +
                  "' has characters that code page 932 cannot spell");
  return *s;
}

std::string Shown(const char* cp932) {
  return platform::Cp932ToUtf8(cp932);
}

// One line on the terminal that shows how far the current work is.
class Progress {
 public:
  // The terminal is tested once; when stderr goes to a file or pipe, Report prints nothing and the
  // log stays free of control codes.
  Progress() : tty_(platform::StdErrIsTerminal()) {}
  ~Progress() { Clear(); }

  void Start(const std::string& label) {
    label_ = label;
    // No percentage equals -1, so the new label is drawn at once even if the last work also stood
    // at 0.
    last_ = -1;
    Report(0);
  }
  bool Report(int percent) {
    // A repeated percentage is not drawn again, which keeps frequent callbacks cheap. The result
    // is true in every case, so the display never asks the archive code to stop.
    if (!tty_ || percent == last_) return true;
    last_ = percent;
    // The carriage return goes back to the line's start and the escape code erases the rest, so a
    // shorter label leaves no tail of a longer one.
    std::fprintf(stderr, "\r\033[K%s %3d%%", label_.c_str(), percent);
    std::fflush(stderr);
    shown_ = true;
    return true;
  }
  // Call this before printing a message, or the message is appended to the progress line. Calling
  // it twice does no harm, since shown_ is reset.
  void Clear() {
    if (shown_) std::fprintf(stderr, "\r\033[K");
    shown_ = false;
  }
  RvBaseCallback1<bool, int> Callback() {
    // The callback is bound to this object, so it may be called only while this Progress lives.
    return RvMethodCallback1<Progress, bool, int>(this, &Progress::Report);
  }

 private:
  bool tty_;
  bool shown_ = false;
  int last_ = -1;
  std::string label_;
};

// An output stream that only counts, for decoding without keeping.
class CountingSink : public RvStream {
 public:
  bool IsOpen() override { return true; }
  bool IsSeekable() override { return true; }
  // No bytes are kept, so there is nothing to give back.
  int Read(void*, int) override { return 0; }
  int Write(const void*, int count) override {
    if (count <= 0) return 0;
    position_ += count;
    // The size is the furthest point written, not the sum of all writes. After 100 bytes, a seek
    // to 40 and 20 more bytes, the position is 60 and the size is still 100.
    size_ = std::max(size_, position_);
    return count;
  }
  std::int64_t Seek(std::int64_t offset, RvSeekWhence whence) override {
    const std::int64_t base = whence == RvSeekBegin     ? 0
                              : whence == RvSeekCurrent ? position_
                                                        : size_;
    // A seek stays within what was written: with a size of 100, seeking to 150 gives 100, so a
    // later write cannot leave a gap that would count as data.
    position_ = std::clamp<std::int64_t>(base + offset, 0, size_);
    return position_;
  }
  std::int64_t GetSize() override { return size_; }
  bool SetSize(std::int64_t size) override {
    size_ = std::max<std::int64_t>(size, 0);
    return true;
  }
  std::int64_t GetPosition() override { return position_; }
  bool Reset() override {
    position_ = 0;
    return true;
  }

 private:
  std::int64_t position_ = 0;
  std::int64_t size_ = 0;
};

// Why a file cannot be read as a whole: no such file, not a file,
// unreadable, too large; empty when it can.
std::string WhyNotReadable(const std::string& path, std::int64_t limit) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) return "no such file";
  if (!fs::is_regular_file(status)) return "not a file";
  {
    // The status does not tell whether this user may read the file, so it is opened for a trial
    // and closed again. errno is read right after the attempt, before another call can change it.
    RvNativeFileStream in(path, RvFileRead);
    if (!in.IsOpen()) return std::string("unreadable (") + std::strerror(errno) + ")";
  }
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return "unreadable (" + ec.message() + ")";
  if (size > static_cast<std::uintmax_t>(limit))
    return "too large: " + Count(static_cast<long long>(size), "byte", "bytes") + ", at most " +
           std::to_string(limit) + " fit";
  return "";
}

std::unique_ptr<RvMemoryStream> ReadWhole(const std::string& path) {
  // The limit is INT32_MAX because the memory stream and the codecs count in int; the casts to int
  // further down rely on it.
  if (const std::string why = WhyNotReadable(path, INT32_MAX); !why.empty())
    throw Failure("cannot read '" + path + "': " + why);
  RvNativeFileStream in(path, RvFileRead);
  const std::int64_t size = in.GetSize();
  auto memory = std::make_unique<RvMemoryStream>();
  // Size and opening are tested again, since the file may have changed after the check above. An
  // empty file skips the read and gives an empty stream.
  if (!in.IsOpen() || size < 0 || size > INT32_MAX ||
      !memory->SetMemorySize(static_cast<int>(size)) ||
      (size > 0 && in.Read(memory->GetMemory(), static_cast<int>(size)) != size))
    throw Failure("cannot read '" + path + "'");
  // Encode and Decode pass the stream to a codec without a seek of their own, so it has to stand
  // at byte 0.
  memory->Seek(0, RvSeekBegin);
  return memory;
}

void WriteWhole(const std::string& path, RvMemoryStream& data) {
  RvNativeFileStream out(path, RvFileCreate);
  const int n = static_cast<int>(data.GetSize());
  // An empty stream skips the write but still leaves an empty file, as the file is created on
  // opening. After a failed write the file is removed, so no partial result can pass for a whole
  // one.
  if (!out.IsOpen() || (n > 0 && out.Write(data.GetMemory(), n) != n)) {
    platform::RemoveFile(path);
    throw Failure("cannot write '" + path + "'");
  }
}

// ---- building ----

struct Source {
  std::string name;   // entry name, code page 932
  std::string path;   // native
  std::string shown;  // the name as the author wrote it (UTF-8)
};

// What keeps a build from starting: every refused name and unreadable file,
// reported together so that an author can mend them all at once.
class Problems {
 public:
  void Add(const std::string& text) { texts_.push_back(text); }
  bool Empty() const { return texts_.empty(); }
  // Reports them all and fails.
  [[noreturn]] void Fail(const std::string& what) const {
    // The details go out one line each; the exception carries just their count, so the last line
    // reads like "cannot create 'a.pak': 3 problems; nothing was written".
    for (const std::string& t : texts_) Report(t);
    throw Failure(what + ": " +
                  Count(static_cast<long long>(texts_.size()), "problem", "problems") +
                  "; nothing was written");
  }

 private:
  std::vector<std::string> texts_;
};

// A source named by its path relative to a folder or by its file name.
void AddSource(const std::string& name, const std::string& path, std::vector<Source>& out,
               Problems& problems) {
  // A name that cannot be converted is noted and left out of the list, so CheckSources only meets
  // names in the archive's code page.
  std::optional<std::string> cp932 = ToCp932(name);
  if (!cp932) {
    problems.Add("'" + path + "': the name '" + name +
                 "' has characters that code page 932 cannot spell");
    return;
  }
  out.push_back({*cp932, path, name});
}

// The files below a folder, named by their path relative to it.
void CollectFolder(const std::string& dir, std::vector<Source>& out, Problems& problems) {
  std::error_code ec;
  if (!fs::exists(dir, ec)) {
    problems.Add("'" + dir + "': no such folder");
    return;
  }
  if (!fs::is_directory(dir, ec)) {
    problems.Add("'" + dir + "' is not a folder");
    return;
  }
  std::vector<fs::path> files;
  // An error from the step or from the file test ends the walk. The files are gathered in a list
  // of their own, so a folder that was read in part adds no sources, only a problem.
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) files.push_back(it->path());
  }
  if (ec) {
    problems.Add("cannot read the folder '" + dir + "': " + ec.message());
    return;
  }
  for (const fs::path& f : files) {
    // With the folder "data", the file "data/bg/a.png" becomes "bg/a.png" and then "bg\a.png", the
    // form in which entries name sub-folders.
    std::string rel = f.lexically_relative(dir).generic_string();
    std::replace(rel.begin(), rel.end(), '/', '\\');
    AddSource(rel, f.string(), out, problems);
  }
}

// Entry names must be stored whole and be unique as the game compares them;
// every file must be readable and fit an entry.
void CheckSources(const std::vector<Source>& sources, const RvPack* existing, Problems& problems) {
  // Keyed by the name in upper case. The first source with a name stays in the map, so each later
  // one is reported against that first one.
  std::map<std::string, const Source*> seen;
  for (const Source& s : sources) {
    const std::string where = "'" + s.path + "'";
    // The name is split by the archive's own routine and joined again; if the result differs, the
    // entry could not be found under the name asked for. The lengths are worked out only then, to
    // explain the difference.
    RvFileTable3 e{};
    RvPack::MakeFTName(e, s.name.c_str());
    // A name that fills its field has no closing zero, so the length is bounded by the field.
    const std::string base(e.name, strnlen(e.name, sizeof(e.name)));
    const std::string ext(e.ext, strnlen(e.ext, sizeof(e.ext)));
    const std::string stored = ext.empty() ? base : base + "." + ext;
    if (stored != s.name) {
      const std::size_t dot = s.name.rfind('.');
      // A dot in first place starts no extension: ".cfg" counts as a base of 4 bytes, while
      // "a.cfg" has 1 byte and an extension of 3.
      const bool hasExt = dot != std::string::npos && dot > 0;
      const std::size_t baseBytes = hasExt ? dot : s.name.size();
      const std::size_t extBytes = hasExt ? s.name.size() - dot - 1 : 0;
      std::string why;
      if (baseBytes > sizeof(e.name))
        why = "too long for an entry name: " +
              Count(static_cast<long long>(baseBytes), "byte", "bytes") +
              " before the last dot, at most 21 fit";
      if (extBytes > sizeof(e.ext))
        why += std::string(why.empty() ? "" : "; ") + "its extension is too long: " +
               Count(static_cast<long long>(extBytes), "byte", "bytes") + ", at most 3 fit";
      // "abc." splits into "abc" and an empty extension and is joined again without its dot, so it
      // does not come back the same.
      if (hasExt && extBytes == 0) why = "a name cannot end in a dot";
      if (why.empty()) why = "cannot be stored whole as an entry name";
      problems.Add(where + " as '" + s.shown + "': " + why);
    }
    const std::string key = RvString(s.name.c_str()).UpperCase().c_str();
    // emplace leaves the map alone when the key exists and returns the earlier source. This
    // catches "A.png" beside "a.png" as well as one relative name found in two folders.
    if (auto [it, fresh] = seen.emplace(key, &s); !fresh)
      problems.Add("'" + it->second->path + "' and " + where + " would have the same entry name '" +
                   s.shown + "': the game does not tell names apart by the case of their letters");
    // Create passes null, as its archive starts empty. For an existing archive a known name is
    // refused: adding does not replace an entry.
    if (existing && existing->CheckFileName(s.name.c_str()) >= 0)
      problems.Add(where + ": the archive already holds an entry '" + s.shown + "'");
    if (const std::string why = WhyNotReadable(s.path, RvPack::kMaxSource); !why.empty())
      problems.Add("cannot add " + where + ": " + why);
  }
}

// The add mode for a file: the codec asked for, or for best the one that
// comes out smaller.
int ModeFor(const Options& o, const std::string& path) {
  // These numbers are AddFile's modes: 0 stores, 1 is Tessary and the rest are Pavolin by block
  // size.
  if (o.codec == "stored") return 0;
  if (o.codec == "tessary") return 1;
  if (o.codec == "pavolin") return PavolinMode(o.block);
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec || size == 0) return 1;  // the add reports it
  std::unique_ptr<RvMemoryStream> data = ReadWhole(path);
  const int n = static_cast<int>(data->GetSize());
  // Each trial reads the data to its end, so it rewinds first, and it writes to a sink that only
  // counts. A codec that fails counts as INT32_MAX and so loses to one that works.
  auto trial = [&](int type) {
    data->Seek(0, RvSeekBegin);
    CountingSink sink;
    int out = 0;
    RvCompStream comp;
    return comp.EncodeBuffer(data.get(), n, &sink, &out, type) ? out : INT32_MAX;
  };
  // Type 0 is Tessary, which also wins a tie. With 900 bytes from Tessary and 850 from Pavolin the
  // result is Pavolin's mode. The winner is encoded again by the add itself, so "best" costs two
  // extra encodings per file.
  return trial(0) <= trial(PavolinType(o.block)) ? 1 : PavolinMode(o.block);
}

void AddAll(RvPack& pack, const std::vector<Source>& sources, const Options& o,
            Progress& progress) {
  int done = 0;
  for (const Source& s : sources) {
    ++done;
    // The label is set before ModeFor, because with "best" the trials run there and take time of
    // their own.
    progress.Start("[" + std::to_string(done) + "/" + std::to_string(sources.size()) + "] " +
                   s.shown);
    const int mode = ModeFor(o, s.path);
    // The path goes to the library in code page 932 too. One that cannot be spelled throws here,
    // with the build already begun, and the caller's handler then aborts the archive.
    if (!pack.AddFile(s.name.c_str(), Cp932(s.path, "the path").c_str(), mode, true)) {
      progress.Clear();
      throw Failure("cannot add '" + s.path + "' as '" + s.shown + "'" + Because());
    }
  }
  progress.Clear();
}

struct Totals {
  int entries = 0;
  std::uint64_t size = 0;
  std::uint64_t stored = 0;
};

Totals TotalsOf(RvPack& pack) {
  Totals t;
  // A deleted entry keeps its place in the table with an empty name, so the table's length is not
  // the number of entries. The sums are 64-bit because entries together can exceed what one size
  // field holds.
  for (int i = 0; i < pack.GetFileNum(); ++i) {
    const RvFileTable3* e = pack.GetFileEntry(i);
    if (e && e->name[0] != 0) {
      ++t.entries;
      t.size += e->size;
      t.stored += e->storedSize;
    }
  }
  return t;
}

// Closes the archive, which puts it in place, and only then tells what it holds.
void Finish(RvPack& pack, const char* verb, std::size_t added, const std::string& archive) {
  // Counted while the archive is still open, but printed only after EndPack has succeeded, so no
  // success line appears for an archive that was not written.
  const Totals t = TotalsOf(pack);
  if (!pack.EndPack()) throw Failure("cannot write '" + archive + "'" + Because());
  std::printf("%s %s: %s holds %s, %s stored in %llu\n", verb,
              Count(static_cast<long long>(added), "file", "files").c_str(), archive.c_str(),
              Count(t.entries, "entry", "entries").c_str(),
              Count(static_cast<long long>(t.size), "byte", "bytes").c_str(),
              static_cast<unsigned long long>(t.stored));
}

int Create(const Options& o) {
  if (o.args.size() < 2) throw UsageError("create needs OUT.pak and at least one folder");
  const std::string& out = o.args[0];
  Problems problems;
  std::vector<Source> sources;
  for (std::size_t i = 1; i < o.args.size(); ++i) CollectFolder(o.args[i], sources, problems);
  // An old archive inside a packed folder is not packed into its successor.
  std::error_code ec;
  // If the output does not exist yet, equivalent reports an error through ec and returns false,
  // and nothing is removed.
  sources.erase(std::remove_if(sources.begin(), sources.end(),
                               [&](const Source& s) { return fs::equivalent(s.path, out, ec); }),
                sources.end());
  // Folder walks come in no fixed order; sorting by the bytes of the entry names makes the order
  // of the archive independent of it.
  std::sort(sources.begin(), sources.end(),
            [](const Source& a, const Source& b) { return a.name < b.name; });
  CheckSources(sources, nullptr, problems);
  const std::optional<std::string> outName = ToCp932(out);
  if (!outName)
    problems.Add("the archive path '" + out + "' has characters that code page 932 cannot spell");
  // The last point at which nothing has been touched: every check above only reads, so an existing
  // archive is still as it was.
  if (!problems.Empty()) problems.Fail("cannot create '" + out + "'");

  RvPack pack;
  Progress progress;
  pack.OnProgress = progress.Callback();
  pack.SetReadOnly(false);
  if (!pack.NewPack(outName->c_str())) {
    // The reason is sought in steps: the library's own text, then the common case of a folder in
    // the way, and otherwise the folder that should take the new file.
    std::string why = Because();
    if (why.empty() && fs::is_directory(out, ec)) why = ": it is a folder";
    if (why.empty()) why = ": its folder refuses a new file beside it";
    throw Failure("cannot create '" + out + "'" + why);
  }
  try {
    AddAll(pack, sources, o, progress);
  } catch (...) {
    // Aborting keeps an unfinished archive from being closed as if it were whole. Any exception is
    // handled this way and goes on to Run unchanged.
    pack.AbortPack();
    throw;
  }
  Finish(pack, "packed", sources.size(), out);
  return 0;
}

// ---- reading ----

constexpr int kKnownVersions[] = {0x100, 0x200, 0x300, 0x301};

// Why an archive the library refused does not open, looked at from its
// header up: no such file, not a file, unreadable, too short, not a pack
// archive, an unknown version, a damaged table or CRC.
std::string WhyNotAnArchive(const std::string& path, bool crcChecked, bool forWriting) {
  // The tests build on each other: each one assumes that the earlier ones passed, so the first
  // that fails names the most basic reason. The function only explains a refusal that has already
  // happened.
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) return "no such file";
  if (!fs::is_regular_file(status)) return "not a file";
  RvNativeFileStream in(path, RvFileRead);
  if (!in.IsOpen()) return std::string("unreadable (") + std::strerror(errno) + ")";
  const std::int64_t size = in.GetSize();
  unsigned char head[RvPack::kHeaderSize] = {};
  if (size < RvPack::kHeaderSize || in.Read(head, RvPack::kHeaderSize) != RvPack::kHeaderSize)
    return "too short to be a pack archive (" + Count(size, "byte", "bytes") +
           "; the header alone is 16)";
  if (std::memcmp(head, "LuPack", 6) != 0)
    return "not a pack archive (it does not start with \"LuPack\")";
  // The header holds little-endian numbers after its 6 letters: the version at byte 6, the length
  // of the data at 8 and the number of entries at 12.
  const unsigned version = RvGetLE16(head + 6);
  if (std::find(std::begin(kKnownVersions), std::end(kKnownVersions), version) ==
      std::end(kKnownVersions)) {
    char text[96];
    std::snprintf(text, sizeof text,
                  "a pack archive of unknown version 0x%03X (known: 0x100, 0x200, 0x300, 0x301)",
                  version);
    return text;
  }
  // The record width depends on the version: 32 bytes for 0x100, 40 for 0x200 and the current
  // record size from 0x300 on.
  const std::int64_t width = version == 0x100 ? 32 : version == 0x200 ? 40 : RvPack::kRecordSize;
  // The count is read as signed, and a negative one becomes 0, so it cannot pull the computed end
  // backwards.
  const std::int64_t count =
      std::max<std::int32_t>(static_cast<std::int32_t>(RvGetLE32(head + 12)), 0);
  // 64-bit sums keep large header values from wrapping. A 0x100 archive with 1000 data bytes and 3
  // entries has its table at 16 + 1000 = 1016 and ends at 1016 + 96 = 1112; from version 0x300 two
  // more bytes follow.
  const std::int64_t tableAt = RvPack::kHeaderSize + std::int64_t{RvGetLE32(head + 8)};
  const std::int64_t end = tableAt + width * count + (version >= 0x300 ? 2 : 0);
  if (end > size)
    return "damaged: its table of " + Count(count, "entry", "entries") + " at byte " +
           std::to_string(tableAt) + " would end at byte " + std::to_string(end) +
           ", past the end of the file (" + Count(size, "byte", "bytes") + ")";
  // Reached only when the header and the table's place are plausible, so a CRC is blamed only for
  // an archive that has the right shape.
  if (crcChecked) return "damaged: the archive CRC does not match its contents";
  if (forWriting) {
    RvNativeFileStream rw(path, RvFileReadWrite);
    if (!rw.IsOpen())
      return std::string("cannot be opened for writing (") + std::strerror(errno) + ")";
  }
  // OpenArchive compares with this exact text to see that no reason was found; change both
  // together.
  return "cannot be read";
}

// Opens the archive, or fails saying why it does not open.
void OpenArchive(RvPack& pack, const std::string& archive, unsigned char crcMode, bool forWriting) {
  // CrcMode takes effect while the archive is opened, so it is set before OpenPack; with 1 the
  // archive CRC is checked as well.
  pack.CrcMode = crcMode;
  const std::optional<std::string> name = ToCp932(archive);
  if (!name)
    throw Failure("the archive path '" + archive +
                  "' has characters that code page 932 cannot spell");
  if (pack.OpenPack(name->c_str())) return;
  // Taken without the leading ": " because the text may become the whole reason. Taking it also
  // clears the collector, so the same failure is not reported a second time at exit.
  const std::string library = g_texts ? g_texts->Take() : "";
  std::string why = WhyNotAnArchive(archive, crcMode == 1 && !library.empty(), forWriting);
  // The tool's own finding comes first; the library's text is used only when that finding says
  // nothing.
  if (why == "cannot be read" && !library.empty()) why = library;
  throw Failure("cannot open '" + archive + "': " + why);
}

void OpenForReading(RvPack& pack, const std::string& archive, unsigned char crcMode = 0) {
  OpenArchive(pack, archive, crcMode, false);
}

int Add(const Options& o) {
  if (o.args.size() < 2) throw UsageError("add needs ARCHIVE and at least one file or folder");
  const std::string& archive = o.args[0];
  Problems problems;
  std::vector<Source> sources;
  for (std::size_t i = 1; i < o.args.size(); ++i) {
    std::error_code ec;
    // A missing path is no folder either and goes on as a file, which CheckSources then reports. A
    // single file is named by its last part alone: "art/a.png" becomes "a.png".
    if (fs::is_directory(o.args[i], ec)) {
      CollectFolder(o.args[i], sources, problems);
    } else {
      AddSource(fs::path(o.args[i]).filename().string(), o.args[i], sources, problems);
    }
  }
  RvPack pack;
  Progress progress;
  pack.OnProgress = progress.Callback();
  pack.SetReadOnly(false);
  // Unlike Create, this opens the archive before the names are checked, because CheckSources needs
  // its table to find entries that already exist.
  OpenArchive(pack, archive, 0, true);
  try {
    CheckSources(sources, &pack, problems);
    // Thrown inside the try block on purpose: the archive is already open for writing, so even a
    // refused name has to go through AbortPack.
    if (!problems.Empty()) problems.Fail("cannot add to '" + archive + "'");
    AddAll(pack, sources, o, progress);
  } catch (...) {
    pack.AbortPack();
    throw;
  }
  Finish(pack, "added", sources.size(), archive);
  return 0;
}

const char* KindName(int kind) {
  // An entry's kind is not the mode it was added with: 4 and 5 are Pavolin modes for AddFile but
  // unknown as kinds here.
  switch (kind) {
    case 0:
      return "stored";
    case 1:
      return "tessary";
    case 2:
      return "pavolin";
    case 3:
      return "complement";
    default:
      return "unknown";
  }
}

std::string TimeText(std::uint32_t low, std::uint32_t high) {
  // The two halves form a count of 100-nanosecond steps since 1601. Divided by 10,000,000 it gives
  // seconds, and 11,644,473,600 seconds lie between 1601 and 1970. So 116,444,736,000,000,000
  // steps come out as 1970-01-01 00:00:00. A time that gmtime refuses is shown as "-".
  const std::uint64_t ticks = (static_cast<std::uint64_t>(high) << 32) | low;
  const std::time_t t =
      static_cast<std::time_t>(static_cast<std::int64_t>(ticks / 10000000u) - 11644473600ll);
  char text[32] = "-";
  if (const std::tm* tm = std::gmtime(&t))
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", tm);
  return text;
}

int List(const Options& o) {
  if (o.args.size() != 1) throw UsageError("list needs ARCHIVE");
  RvPack pack;
  OpenForReading(pack, o.args[0]);
  std::printf("%-25s %10s %10s %-10s %-4s  %s\n", "name", "size", "stored", "kind", "crc",
              "time (UTC)");
  int deleted = 0;
  for (int i = 0; i < pack.GetFileNum(); ++i) {
    const RvFileTable3* e = pack.GetFileEntry(i);
    char name[RvPack::kMaxName + 1];
    pack.GetFileName(i, name);
    // Deleted entries are left out of the rows and only counted for the last line.
    if (name[0] == 0) {
      ++deleted;
      continue;
    }
    // Code page 932 bytes match the columns a terminal gives the text.
    const std::string shown = Shown(name);
    // printf would pad by UTF-8 bytes, so the padding is worked out by hand. Two kanji are 4 bytes
    // in code page 932 and 4 columns wide, which leaves 21 spaces, although they take 6 bytes in
    // UTF-8.
    const int pad = std::max(0, 25 - static_cast<int>(std::strlen(name)));
    char crc[8] = "-";
    if (e->hasCrc == 1) std::snprintf(crc, sizeof(crc), "%04X", e->crc);
    char kind[16];
    // Known kinds use the first format, which ignores the number; a kind of 7 shows as
    // "unknown(7)".
    std::snprintf(kind, sizeof(kind), e->kind <= 3 ? "%s" : "%s(%d)", KindName(e->kind), e->kind);
    std::printf("%s%*s %10u %10u %-10s %-4s  %s\n", shown.c_str(), pad, "", e->size, e->storedSize,
                kind, crc, TimeText(e->timeLow, e->timeHigh).c_str());
  }
  std::printf("%s", Count(pack.GetFileNum() - deleted, "entry", "entries").c_str());
  if (deleted > 0) std::printf(", %d deleted", deleted);
  std::printf("\n");
  return 0;
}

bool Inside(const fs::path& target, const fs::path& root) {
  std::error_code ec;
  // Both paths are resolved first, so ".." and links in the part that exists count by where they
  // lead. A path that cannot be resolved is treated as outside.
  const fs::path t = fs::weakly_canonical(target, ec);
  if (ec) return false;
  const fs::path r = fs::weakly_canonical(root, ec);
  if (ec) return false;
  auto ti = t.begin();
  // Compared part by part, not as text: "/tmp/out2/a" begins with the letters of "/tmp/out", but
  // its second folder is another one.
  for (auto ri = r.begin(); ri != r.end(); ++ri, ++ti) {
    if (ri->empty()) continue;  // a trailing separator
    if (ti == t.end() || *ti != *ri) return false;
  }
  // The target must go on below the root; the root itself does not count as inside.
  return ti != t.end();
}

// Why an entry does not come out as it went in, checked before anything is
// written: its stored bytes against their CRC, and what the reader takes.
std::string WhyDamaged(RvPack& pack, int index) {
  // Shared by Extract and Verify; an empty result means no damage was found. The numbers in the
  // record are tested before VerifyFileCrc, so the bytes are read only once their place is known
  // to lie within the data.
  const RvFileTable3* e = pack.GetFileEntry(index);
  if (e->kind > 3) return "its kind " + std::to_string(e->kind) + " is not one the game reads";
  // The sizes are unsigned in the table but int in the streams, so anything above INT32_MAX would
  // turn negative there.
  if (e->size > INT32_MAX || e->storedSize > INT32_MAX)
    return "its sizes are beyond what the game reads";
  // Kinds 0 and 3 do not change the length, so 500 bytes must be stored as 500.
  if ((e->kind == 0 || e->kind == 3) && e->size != e->storedSize)
    return "a stored entry whose two sizes differ (" + std::to_string(e->size) + " and " +
           std::to_string(e->storedSize) + ")";
  // Done in 64 bits, as offset and size together may pass 32. With 1000 data bytes, an entry at
  // 900 may hold 100 bytes (1016 against 1016) but not 101.
  if (RvPack::kHeaderSize + std::int64_t{e->offset} + e->storedSize >
      RvPack::kHeaderSize + std::int64_t{pack.GetHeader().dataSize})
    return "its bytes would lie outside the archive's data";
  if (!pack.VerifyFileCrc(index)) return "its stored bytes do not match their CRC";
  return "";
}

// Writes one entry beside its place and moves it there whole, so that a
// damaged entry leaves no half-written file and an older file stays.
std::string ExtractEntry(RvPack& pack, const std::string& name, int index,
                         const std::string& target, Progress& progress) {
  const RvFileTable3* e = pack.GetFileEntry(index);
  // The file is made in the target's own folder, so that it can be moved into place afterwards. An
  // empty return value means success.
  const std::optional<std::string> fresh = platform::MakeFileBeside(target);
  if (!fresh) return std::string("cannot make a file in its folder (") + std::strerror(errno) + ")";
  progress.Start(Shown(name.c_str()));
  bool ok;
  {
    // The block closes the stream before the time is set and the file is moved; a write still
    // pending at that point could change the time again.
    RvNativeFileStream out(*fresh, RvFileReadWrite);
    // The entry is found by name, not by index, so the index passed in has to be the one
    // CheckFileName gives for that name.
    ok = out.IsOpen() && pack.RvfopenToStream(&out, name.c_str(), true);
  }
  progress.Clear();
  std::string why;
  if (!ok) {
    why = "damaged: it does not decode to its " + Count(e->size, "byte", "bytes") + Because();
  } else {
    FILETIME time{};
    pack.GetFileTime(index, &time);
    // Set while the file still has its temporary name, so it never appears in its place with the
    // wrong time.
    platform::SetLastWriteTime(*fresh, time);
    if (!platform::ReplaceFileWith(*fresh, target))
      why = std::string("cannot put it in place (") + std::strerror(errno) + ")";
  }
  // By now the reason has been copied from errno, so removing the file cannot change the message.
  // After success the temporary file no longer exists under this name.
  if (!why.empty()) platform::RemoveFile(*fresh);
  return why;
}

int Extract(const Options& o) {
  if (o.args.size() < 2) throw UsageError("extract needs ARCHIVE and DIR");
  RvPack pack;
  OpenForReading(pack, o.args[0]);
  const std::string dir = o.args[1];
  std::error_code ec;
  fs::create_directories(dir, ec);
  // This test decides, not the error of the call above, so a folder that existed before is
  // accepted as well.
  if (!fs::is_directory(dir, ec)) throw Failure("cannot make the folder '" + dir + "'");

  std::vector<std::string> names;
  if (o.args.size() > 2) {
    for (std::size_t i = 2; i < o.args.size(); ++i) {
      std::string name = Cp932(o.args[i], "the name");
      std::replace(name.begin(), name.end(), '/', '\\');
      // All names are looked up before the first entry is written, so one misspelled name ends the
      // command without extracting the others.
      if (pack.CheckFileName(name.c_str()) < 0)
        throw Failure("the archive holds no entry '" + o.args[i] + "'");
      names.push_back(name);
    }
  } else {
    for (int i = 0; i < pack.GetFileNum(); ++i) {
      char name[RvPack::kMaxName + 1];
      if (pack.GetFileName(i, name) && name[0] != 0) names.push_back(name);
    }
  }

  Progress progress;
  pack.OnProgress = progress.Callback();
  int failures = 0;
  int written = 0;
  std::set<int> done;
  for (const std::string& name : names) {
    const std::string shown = Shown(name.c_str());
    const int index = pack.CheckFileName(name.c_str());
    // A lookup gives the first entry of a name, so a second entry with that name leads to the same
    // index and would write the same contents twice. A name given twice on the command line ends
    // here too. It is skipped and not counted as a failure.
    if (!done.insert(index).second) {
      Report("'" + shown + "' appears twice; only the first entry of that name is reachable");
      continue;
    }
    const std::optional<std::string> target = platform::ResolveDataName(dir, name);
    // Entry names come from the archive and may hold parts such as "..", so the resolved path is
    // tested before any folder or file is made for it.
    if (!target || !Inside(*target, dir)) {
      Report("'" + shown + "' would lie outside '" + dir + "'; not written");
      ++failures;
      continue;
    }
    std::string why = WhyDamaged(pack, index);
    if (why.empty()) {
      // Made only for an entry that passed the checks, so damaged ones leave no empty folders. If
      // it fails, ExtractEntry reports that it cannot make its file.
      fs::create_directories(fs::path(*target).parent_path(), ec);
      why = ExtractEntry(pack, name, index, *target, progress);
    } else {
      why = "damaged: " + why;
    }
    if (!why.empty()) {
      Report("'" + shown + "': " + why + "; not extracted");
      // One bad entry does not stop the rest; the failures are added up and turn into exit status
      // 1 at the end.
      ++failures;
      continue;
    }
    ++written;
  }
  std::printf("extracted %s into %s\n", Count(written, "entry", "entries").c_str(), dir.c_str());
  if (failures > 0)
    throw Failure(Count(failures, "entry", "entries") + " of " + o.args[0] +
                  " could not be extracted");
  return 0;
}

int Verify(const Options& o) {
  if (o.args.size() != 1) throw UsageError("verify needs ARCHIVE");
  const std::string& archive = o.args[0];
  RvPack pack;
  // Opened without the CRC check first, so that a file that is no archive at all fails with its
  // real reason and not as a CRC mismatch.
  OpenForReading(pack, archive);
  // The table as loaded always shows the current version; the file's own
  // header says which the archive is.
  const unsigned short version = [&] {
    RvNativeFileStream in(archive, RvFileRead);
    unsigned char head[8] = {};
    in.Read(head, 8);
    return RvGetLE16(head + 6);
  }();
  int failures = 0;
  if (version >= 0x300) {
    // Closed so that the same object can open the archive again, now with the archive CRC checked
    // on opening.
    pack.EndPack();
    pack.CrcMode = 1;
    if (!pack.OpenPack(Cp932(archive, "the archive path").c_str())) {
      DropLibraryTexts();  // said below in the tool's words
      Report("the archive CRC does not match: '" + archive + "' is damaged");
      ++failures;
      // Opened once more without the check, so that the entries are still tested one by one and
      // the report shows which of them are hurt.
      OpenForReading(pack, archive, 0);
    }
  } else {
    std::printf("version 0x%03X: no archive or entry CRCs to check\n", version);
  }
  Progress progress;
  pack.OnProgress = progress.Callback();
  int checked = 0;
  for (int i = 0; i < pack.GetFileNum(); ++i) {
    char name[RvPack::kMaxName + 1];
    if (!pack.GetFileName(i, name) || name[0] == 0) continue;
    const std::string shown = Shown(name);
    const RvFileTable3* e = pack.GetFileEntry(i);
    ++checked;
    if (const std::string why = WhyDamaged(pack, i); !why.empty()) {
      Report("'" + shown + "': damaged: " + why);
      ++failures;
      continue;
    }
    // Decoding goes by name, so for a hidden entry it would test the other one. Its record and
    // stored bytes were checked above; being hidden is reported but does not count as a failure.
    const int first = pack.CheckFileName(name);
    if (first != i) {
      Report("'" + shown + "' (entry " + std::to_string(i) + ") is hidden by entry " +
             std::to_string(first) + " of the same name");
      continue;
    }
    progress.Start(shown);
    CountingSink sink;
    // Success alone is not enough: the sink must also have received exactly as many bytes as the
    // entry promises.
    const bool ok = pack.RvfopenToStream(&sink, name, true) && sink.GetSize() == e->size;
    progress.Clear();
    if (!ok) {
      Report("'" + shown + "': damaged: it does not decode to its " +
             Count(e->size, "byte", "bytes") + Because());
      ++failures;
    }
  }
  if (failures > 0) throw Failure(archive + ": " + Count(failures, "problem", "problems"));
  std::printf("%s: %s checked, all sound\n", archive.c_str(),
              Count(checked, "entry", "entries").c_str());
  return 0;
}

// ---- raw codec streams ----

// The decoded length of a Pavolin stream: the sum of its records' block
// lengths.
long long PavolinLength(RvMemoryStream& in) {
  const auto* p = static_cast<const unsigned char*>(in.GetMemory());
  const long long n = in.GetSize();
  long long at = 0;
  long long total = 0;
  // Each record starts with its own length, header included, and the length of the block it
  // decodes to, both 16-bit. Records of 104 and 54 bytes with block lengths 32768 and 1000 give a
  // total of 33768.
  while (at < n) {
    if (at + 4 > n) throw Failure("the Pavolin stream ends inside a record header");
    const unsigned size = RvGetLE16(p + at);
    // The header alone is 4 bytes, so less is damage; a length of 0 would also keep the loop in
    // place forever.
    if (size < 4) throw Failure("the Pavolin stream holds a damaged record");
    total += RvGetLE16(p + at + 2);
    at += size;
  }
  return total;
}

int Encode(const Options& o) {
  if (o.args.size() != 2) throw UsageError("encode needs IN and OUT");
  // "stored" and "best" make sense only for entries, where the kind is recorded; a raw stream does
  // not say which codec made it.
  if (o.codec != "tessary" && o.codec != "pavolin")
    throw UsageError("encode needs --codec tessary or pavolin");
  std::unique_ptr<RvMemoryStream> in = ReadWhole(o.args[0]);
  RvMemoryStream out;
  const int n = static_cast<int>(in->GetSize());
  int size = 0;
  RvCompStream comp;
  // An empty input skips the codec and gives an empty output file.
  if (n > 0 &&
      !comp.EncodeBuffer(in.get(), n, &out, &size, o.codec == "tessary" ? 0 : PavolinType(o.block)))
    throw Failure("cannot encode '" + o.args[0] + "'");
  WriteWhole(o.args[1], out);
  std::printf("%s: %s encoded in %d\n", o.args[0].c_str(), Count(n, "byte", "bytes").c_str(), size);
  return 0;
}

int Decode(const Options& o) {
  if (o.args.size() != 2) throw UsageError("decode needs IN and OUT");
  if (o.codec != "tessary" && o.codec != "pavolin")
    throw UsageError("decode needs --codec tessary or pavolin");
  std::unique_ptr<RvMemoryStream> in = ReadWhole(o.args[0]);
  long long size;
  // A given size wins for both codecs; without one, only a Pavolin stream can tell its length.
  if (o.size) {
    size = *o.size;
  } else if (o.codec == "pavolin") {
    size = PavolinLength(*in);
  } else {
    throw UsageError("a Tessary stream does not record its length: give --size");
  }
  if (size > INT32_MAX) throw Failure("--size is too large");
  RvMemoryStream out;
  const int n = static_cast<int>(in->GetSize());
  RvCompStream comp;
  // Only an empty input that should give nothing skips the codec. Type 1 serves every Pavolin
  // stream, so decoding needs no --block.
  if ((n > 0 || size > 0) &&
      !comp.DecodeBuffer(in.get(), n, &out, static_cast<int>(size), o.codec == "tessary" ? 0 : 1))
    throw Failure("'" + o.args[0] + "' does not decode to " + Count(size, "byte", "bytes") +
                  ": damaged, or not " + o.codec);
  // Written only after the whole stream has decoded, so a failed decode leaves an existing output
  // file alone.
  WriteWhole(o.args[1], out);
  std::printf("%s: %s decoded to %lld\n", o.args[0].c_str(), Count(n, "byte", "bytes").c_str(),
              size);
  return 0;
}

int Run(int argc, char** argv) {
  try {
    const Options o = Parse(argc, argv);
    // Help and version are answered before the command is looked at, so they work with any command
    // or none.
    if (o.help || o.command == "help") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (o.version) {
      std::fputs(kVersion, stdout);
      return 0;
    }
    // A missing command is bad usage: the help goes to stderr with status 2, while help that was
    // asked for goes to stdout with 0.
    if (o.command.empty()) {
      std::fputs(kHelp, stderr);
      return 2;
    }
    if (o.command == "create") return Create(o);
    if (o.command == "add") return Add(o);
    if (o.command == "list") return List(o);
    if (o.command == "extract") return Extract(o);
    if (o.command == "verify") return Verify(o);
    if (o.command == "encode") return Encode(o);
    if (o.command == "decode") return Decode(o);
    throw UsageError("unknown command '" + o.command + "'");
  } catch (const UsageError& e) {
    std::fprintf(stderr, "paktool: %s\nTry 'paktool --help'.\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    Report(e.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Declared here so that it outlives every archive opened in Run and catches what the library
  // says while one is being closed.
  LibraryTexts texts;
  g_texts = &texts;
  const int status = Run(argc, argv);
  // Cleared before the collector is destroyed on return, so the pointer never refers to a dead
  // object.
  g_texts = nullptr;
  return status;
}
