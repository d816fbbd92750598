// paktool: builds, lists, checks and unpacks the game's pack archives, and
// runs the archive codecs over plain files.
#include <algorithm>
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

namespace {

namespace fs = std::filesystem;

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

Entry names are code page 932, at most 21 bytes before the last dot and 3
after it; the game finds them without regard to the case of ASCII letters.
Every failure is reported and ends with exit status 1 (2 for bad usage).
)";

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Options {
  std::string command;
  std::vector<std::string> args;
  std::string codec = "tessary";
  std::string block = "32k";
  std::optional<long long> size;
  bool help = false;
};

Options Parse(int argc, char** argv) {
  Options o;
  bool positionalOnly = false;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (positionalOnly || a.size() < 2 || a[0] != '-') {
      positional.push_back(a);
      continue;
    }
    if (a == "--") {
      positionalOnly = true;
      continue;
    }
    if (a == "--help" || a == "-h") {
      o.help = true;
      continue;
    }
    std::string value;
    const std::size_t eq = a.find('=');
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
    o.command = positional.front();
    o.args.assign(positional.begin() + 1, positional.end());
  }
  if (o.codec != "stored" && o.codec != "tessary" && o.codec != "pavolin" && o.codec != "best")
    throw UsageError("unknown codec '" + o.codec + "' (stored, tessary, pavolin, best)");
  if (o.block != "32k" && o.block != "8k" && o.block != "1k")
    throw UsageError("unknown block size '" + o.block + "' (32k, 8k, 1k)");
  return o;
}

// The add mode of a Pavolin block size, and the codec front's type.
int PavolinMode(const std::string& block) {
  return block == "32k" ? 2 : block == "8k" ? 4 : 5;
}
int PavolinType(const std::string& block) {
  return block == "32k" ? 1 : block == "8k" ? 2 : 3;
}

std::string Cp932(const std::string& utf8, const char* what) {
  std::optional<std::string> s = platform::Utf8ToCp932(utf8);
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
  Progress() : tty_(platform::StdErrIsTerminal()) {}
  ~Progress() { Clear(); }

  void Start(const std::string& label) {
    label_ = label;
    last_ = -1;
    Report(0);
  }
  bool Report(int percent) {
    if (!tty_ || percent == last_) return true;
    last_ = percent;
    std::fprintf(stderr, "\r\033[K%s %3d%%", label_.c_str(), percent);
    std::fflush(stderr);
    shown_ = true;
    return true;
  }
  void Clear() {
    if (shown_) std::fprintf(stderr, "\r\033[K");
    shown_ = false;
  }
  RvBaseCallback1<bool, int> Callback() {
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
  int Read(void*, int) override { return 0; }
  int Write(const void*, int count) override {
    if (count <= 0) return 0;
    position_ += count;
    size_ = std::max(size_, position_);
    return count;
  }
  std::int64_t Seek(std::int64_t offset, RvSeekWhence whence) override {
    const std::int64_t base = whence == RvSeekBegin     ? 0
                              : whence == RvSeekCurrent ? position_
                                                        : size_;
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

std::unique_ptr<RvMemoryStream> ReadWhole(const std::string& path) {
  RvNativeFileStream in(path, RvFileRead);
  if (!in.IsOpen()) throw Failure("cannot open '" + path + "'");
  const std::int64_t size = in.GetSize();
  if (size > INT32_MAX) throw Failure("'" + path + "' is too large");
  auto memory = std::make_unique<RvMemoryStream>();
  if (!memory->SetMemorySize(static_cast<int>(size)) ||
      (size > 0 && in.Read(memory->GetMemory(), static_cast<int>(size)) != size))
    throw Failure("cannot read '" + path + "'");
  memory->Seek(0, RvSeekBegin);
  return memory;
}

void WriteWhole(const std::string& path, RvMemoryStream& data) {
  RvNativeFileStream out(path, RvFileCreate);
  const int n = static_cast<int>(data.GetSize());
  if (!out.IsOpen() || (n > 0 && out.Write(data.GetMemory(), n) != n)) {
    platform::RemoveFile(path);
    throw Failure("cannot write '" + path + "'");
  }
}

// ---- building ----

struct Source {
  std::string name;  // entry name, code page 932
  std::string path;  // native
};

// The files below a folder, named by their path relative to it.
void CollectFolder(const std::string& dir, std::vector<Source>& out) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) throw Failure("'" + dir + "' is not a folder");
  std::vector<fs::path> files;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) files.push_back(it->path());
  }
  if (ec) throw Failure("cannot read the folder '" + dir + "': " + ec.message());
  for (const fs::path& f : files) {
    std::string rel = f.lexically_relative(dir).generic_string();
    std::replace(rel.begin(), rel.end(), '/', '\\');
    out.push_back({Cp932(rel, "the name"), f.string()});
  }
}

// Entry names must be stored whole and be unique as the game compares them.
void CheckNames(const std::vector<Source>& sources, const RvPack* existing) {
  std::map<std::string, std::string> seen;
  for (const Source& s : sources) {
    RvFileTable3 e{};
    RvPack::MakeFTName(e, s.name.c_str());
    const std::string base(e.name, strnlen(e.name, sizeof(e.name)));
    const std::string ext(e.ext, strnlen(e.ext, sizeof(e.ext)));
    const std::string stored = ext.empty() ? base : base + "." + ext;
    if (s.name.size() > RvPack::kMaxName || stored != s.name)
      throw Failure(
          "'" + Shown(s.name.c_str()) + "' (" + s.path +
          ") is too long for an entry name: at most 21 bytes before the last dot and 3 after it");
    const std::string key = RvString(s.name.c_str()).UpperCase().c_str();
    if (auto [it, fresh] = seen.emplace(key, s.path); !fresh)
      throw Failure("'" + it->second + "' and '" + s.path + "' would have the same entry name '" +
                    Shown(s.name.c_str()) + "'");
    if (existing && existing->CheckFileName(s.name.c_str()) >= 0)
      throw Failure("the archive already holds an entry '" + Shown(s.name.c_str()) + "'");
  }
}

// The add mode for a file: the codec asked for, or for best the one that
// comes out smaller.
int ModeFor(const Options& o, const std::string& path) {
  if (o.codec == "stored") return 0;
  if (o.codec == "tessary") return 1;
  if (o.codec == "pavolin") return PavolinMode(o.block);
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec || size == 0 || size > static_cast<std::uintmax_t>(RvPack::kMaxSource))
    return 1;  // the add reports it
  std::unique_ptr<RvMemoryStream> data = ReadWhole(path);
  const int n = static_cast<int>(data->GetSize());
  auto trial = [&](int type) {
    data->Seek(0, RvSeekBegin);
    CountingSink sink;
    int out = 0;
    RvCompStream comp;
    return comp.EncodeBuffer(data.get(), n, &sink, &out, type) ? out : INT32_MAX;
  };
  return trial(0) <= trial(PavolinType(o.block)) ? 1 : PavolinMode(o.block);
}

void AddAll(RvPack& pack, const std::vector<Source>& sources, const Options& o,
            Progress& progress) {
  int done = 0;
  for (const Source& s : sources) {
    ++done;
    progress.Start("[" + std::to_string(done) + "/" + std::to_string(sources.size()) + "] " +
                   Shown(s.name.c_str()));
    const int mode = ModeFor(o, s.path);
    if (!pack.AddFile(s.name.c_str(), Cp932(s.path, "the path").c_str(), mode, true)) {
      progress.Clear();
      throw Failure("cannot add '" + s.path + "' as '" + Shown(s.name.c_str()) + "'");
    }
  }
  progress.Clear();
}

void Summary(RvPack& pack, const char* verb, std::size_t added, const std::string& archive) {
  std::uint64_t size = 0;
  std::uint64_t stored = 0;
  for (int i = 0; i < pack.GetFileNum(); ++i) {
    const RvFileTable3* e = pack.GetFileEntry(i);
    if (e && e->name[0] != 0) {
      size += e->size;
      stored += e->storedSize;
    }
  }
  std::printf("%s %zu files: %s holds %d entries, %llu bytes stored in %llu\n", verb, added,
              archive.c_str(), pack.GetFileNum(), static_cast<unsigned long long>(size),
              static_cast<unsigned long long>(stored));
}

int Create(const Options& o) {
  if (o.args.size() < 2) throw UsageError("create needs OUT.pak and at least one folder");
  const std::string& out = o.args[0];
  std::vector<Source> sources;
  for (std::size_t i = 1; i < o.args.size(); ++i) CollectFolder(o.args[i], sources);
  // An old archive inside a packed folder is not packed into its successor.
  std::error_code ec;
  sources.erase(std::remove_if(sources.begin(), sources.end(),
                               [&](const Source& s) { return fs::equivalent(s.path, out, ec); }),
                sources.end());
  std::sort(sources.begin(), sources.end(),
            [](const Source& a, const Source& b) { return a.name < b.name; });
  CheckNames(sources, nullptr);

  RvPack pack;
  Progress progress;
  pack.OnProgress = progress.Callback();
  pack.SetReadOnly(false);
  if (!pack.NewPack(Cp932(out, "the archive path").c_str()))
    throw Failure("cannot create '" + out + "'");
  try {
    AddAll(pack, sources, o, progress);
  } catch (...) {
    pack.AbortPack();
    throw;
  }
  Summary(pack, "packed", sources.size(), out);
  if (!pack.EndPack()) throw Failure("cannot write '" + out + "'");
  return 0;
}

int Add(const Options& o) {
  if (o.args.size() < 2) throw UsageError("add needs ARCHIVE and at least one file or folder");
  const std::string& archive = o.args[0];
  std::vector<Source> sources;
  for (std::size_t i = 1; i < o.args.size(); ++i) {
    std::error_code ec;
    if (fs::is_directory(o.args[i], ec)) {
      CollectFolder(o.args[i], sources);
    } else {
      sources.push_back({Cp932(fs::path(o.args[i]).filename().string(), "the name"), o.args[i]});
    }
  }
  RvPack pack;
  Progress progress;
  pack.OnProgress = progress.Callback();
  pack.SetReadOnly(false);
  if (!pack.OpenPack(Cp932(archive, "the archive path").c_str()))
    throw Failure("cannot open '" + archive + "' as a pack archive for writing");
  try {
    CheckNames(sources, &pack);
    AddAll(pack, sources, o, progress);
  } catch (...) {
    pack.AbortPack();
    throw;
  }
  Summary(pack, "added", sources.size(), archive);
  if (!pack.EndPack()) throw Failure("cannot write '" + archive + "'");
  return 0;
}

// ---- reading ----

void OpenForReading(RvPack& pack, const std::string& archive, unsigned char crcMode = 0) {
  pack.CrcMode = crcMode;
  if (!pack.OpenPack(Cp932(archive, "the archive path").c_str()))
    throw Failure("cannot open '" + archive +
                  "': missing, or not a pack archive of a known version");
}

const char* KindName(int kind) {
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
    if (name[0] == 0) {
      ++deleted;
      continue;
    }
    // Code page 932 bytes match the columns a terminal gives the text.
    const std::string shown = Shown(name);
    const int pad = std::max(0, 25 - static_cast<int>(std::strlen(name)));
    char crc[8] = "-";
    if (e->hasCrc == 1) std::snprintf(crc, sizeof(crc), "%04X", e->crc);
    char kind[16];
    std::snprintf(kind, sizeof(kind), e->kind <= 3 ? "%s" : "%s(%d)", KindName(e->kind), e->kind);
    std::printf("%s%*s %10u %10u %-10s %-4s  %s\n", shown.c_str(), pad, "", e->size, e->storedSize,
                kind, crc, TimeText(e->timeLow, e->timeHigh).c_str());
  }
  std::printf("%d entries", pack.GetFileNum() - deleted);
  if (deleted > 0) std::printf(", %d deleted", deleted);
  std::printf("\n");
  return 0;
}

bool Inside(const fs::path& target, const fs::path& root) {
  std::error_code ec;
  const fs::path t = fs::weakly_canonical(target, ec);
  if (ec) return false;
  const fs::path r = fs::weakly_canonical(root, ec);
  if (ec) return false;
  auto ti = t.begin();
  for (auto ri = r.begin(); ri != r.end(); ++ri, ++ti) {
    if (ri->empty()) continue;  // a trailing separator
    if (ti == t.end() || *ti != *ri) return false;
  }
  return ti != t.end();
}

int Extract(const Options& o) {
  if (o.args.size() < 2) throw UsageError("extract needs ARCHIVE and DIR");
  RvPack pack;
  OpenForReading(pack, o.args[0]);
  const std::string dir = o.args[1];
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir, ec)) throw Failure("cannot make the folder '" + dir + "'");

  std::vector<std::string> names;
  if (o.args.size() > 2) {
    for (std::size_t i = 2; i < o.args.size(); ++i) {
      std::string name = Cp932(o.args[i], "the name");
      std::replace(name.begin(), name.end(), '/', '\\');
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
    if (!done.insert(index).second) {
      std::fprintf(stderr,
                   "paktool: '%s' appears twice; only the first entry of that name is reachable\n",
                   shown.c_str());
      continue;
    }
    const std::optional<std::string> target = platform::ResolveDataName(dir, name);
    if (!target || !Inside(*target, dir)) {
      std::fprintf(stderr, "paktool: '%s' would lie outside '%s'; not written\n", shown.c_str(),
                   dir.c_str());
      ++failures;
      continue;
    }
    fs::create_directories(fs::path(*target).parent_path(), ec);
    progress.Start(shown);
    FILETIME time{};
    pack.GetFileTime(index, &time);
    bool ok;
    {
      RvNativeFileStream out(*target, RvFileCreate);
      ok = out.IsOpen() && pack.RvfopenToStream(&out, name.c_str(), true);
    }
    progress.Clear();
    if (!ok) {
      platform::RemoveFile(*target);
      std::fprintf(stderr, "paktool: cannot extract '%s' to '%s'\n", shown.c_str(),
                   target->c_str());
      ++failures;
      continue;
    }
    platform::SetLastWriteTime(*target, time);
    ++written;
  }
  std::printf("extracted %d entries into %s\n", written, dir.c_str());
  if (failures > 0) throw Failure(std::to_string(failures) + " entries could not be extracted");
  return 0;
}

int Verify(const Options& o) {
  if (o.args.size() != 1) throw UsageError("verify needs ARCHIVE");
  const std::string& archive = o.args[0];
  RvPack pack;
  OpenForReading(pack, archive);
  const unsigned short version = [&] {
    RvNativeFileStream in(archive, RvFileRead);
    unsigned char head[8] = {};
    in.Read(head, 8);
    return RvGetLE16(head + 6);
  }();
  int failures = 0;
  if (version >= 0x300) {
    pack.EndPack();
    try {
      OpenForReading(pack, archive, 1);
    } catch (const Failure&) {
      std::fprintf(stderr, "paktool: the archive CRC does not match: '%s' is damaged\n",
                   archive.c_str());
      ++failures;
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
    if (!pack.VerifyFileCrc(i)) {
      std::fprintf(stderr, "paktool: '%s': its stored bytes do not match their CRC\n",
                   shown.c_str());
      ++failures;
      continue;
    }
    const int first = pack.CheckFileName(name);
    if (first != i) {
      std::fprintf(stderr, "paktool: '%s' (entry %d) is hidden by entry %d of the same name\n",
                   shown.c_str(), i, first);
      continue;
    }
    progress.Start(shown);
    CountingSink sink;
    const bool ok = pack.RvfopenToStream(&sink, name, true) && sink.GetSize() == e->size;
    progress.Clear();
    if (!ok) {
      std::fprintf(stderr, "paktool: '%s' does not decode to its %u bytes\n", shown.c_str(),
                   e->size);
      ++failures;
    }
  }
  if (failures > 0) throw Failure(archive + ": " + std::to_string(failures) + " problems");
  std::printf("%s: %d entries checked, all sound\n", archive.c_str(), checked);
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
  while (at < n) {
    if (at + 4 > n) throw Failure("the Pavolin stream ends inside a record header");
    const unsigned size = RvGetLE16(p + at);
    if (size < 4) throw Failure("the Pavolin stream holds a damaged record");
    total += RvGetLE16(p + at + 2);
    at += size;
  }
  return total;
}

int Encode(const Options& o) {
  if (o.args.size() != 2) throw UsageError("encode needs IN and OUT");
  if (o.codec != "tessary" && o.codec != "pavolin")
    throw UsageError("encode needs --codec tessary or pavolin");
  std::unique_ptr<RvMemoryStream> in = ReadWhole(o.args[0]);
  RvMemoryStream out;
  const int n = static_cast<int>(in->GetSize());
  int size = 0;
  RvCompStream comp;
  if (n > 0 &&
      !comp.EncodeBuffer(in.get(), n, &out, &size, o.codec == "tessary" ? 0 : PavolinType(o.block)))
    throw Failure("cannot encode '" + o.args[0] + "'");
  WriteWhole(o.args[1], out);
  std::printf("%s: %d bytes encoded in %d\n", o.args[0].c_str(), n, size);
  return 0;
}

int Decode(const Options& o) {
  if (o.args.size() != 2) throw UsageError("decode needs IN and OUT");
  if (o.codec != "tessary" && o.codec != "pavolin")
    throw UsageError("decode needs --codec tessary or pavolin");
  std::unique_ptr<RvMemoryStream> in = ReadWhole(o.args[0]);
  long long size;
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
  if ((n > 0 || size > 0) &&
      !comp.DecodeBuffer(in.get(), n, &out, static_cast<int>(size), o.codec == "tessary" ? 0 : 1))
    throw Failure("'" + o.args[0] + "' does not decode to " + std::to_string(size) +
                  " bytes: damaged, or not " + o.codec);
  WriteWhole(o.args[1], out);
  std::printf("%s: %d bytes decoded to %lld\n", o.args[0].c_str(), n, size);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options o = Parse(argc, argv);
    if (o.help || o.command == "help") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (o.command.empty()) throw UsageError("no command given");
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
    std::fprintf(stderr, "paktool: %s\n", e.what());
    return 1;
  }
}
