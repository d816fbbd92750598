// pictool: loads a picture the way the game does and writes it as a PNG, or
// tells what it is. A test and authoring aid, not part of the game.
//
//   pictool topng IN OUT.png [--zbm-key FILE]
//   pictool info IN [--zbm-key FILE]
//
// The decoder is chosen by IN's extension as the game chooses it: .bmp,
// .jpg, .png, and .lzh for ZBM pictures (which need the 256-byte key table
// of the game that made them). Pictures go into a 32-bit pixel buffer; a PNG
// with an alpha channel brings its alpha plane along. A picture the loaders
// refuse is named with the reason: a kind they do not take, or damage.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Rvstream.h"
#include "graphics/Lurgbbits.h"
#include "graphics/Rvpicture.h"
#include "graphics/Rvpng.h"
#include "tools/pictool/Picturefacts.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // a picture that cannot be read or written
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: pictool topng IN OUT.png [--zbm-key FILE]\n"
    "       pictool info IN [--zbm-key FILE]\n"
    "\n"
    "Loads IN with the game's picture loaders (chosen by its extension: .bmp,\n"
    ".jpg, .png, or .lzh for ZBM pictures) into a 32-bit pixel buffer.\n"
    "  topng   writes the picture as OUT.png, with its alpha channel when it has one\n"
    "  info    prints its kind, bit depth, size, whether it has an alpha channel and\n"
    "          whether the loaders drop transparency it carries\n"
    "  --zbm-key FILE   the 256-byte key table that ZBM pictures were made with\n"
    "A picture the loaders refuse is named with the reason, with exit status 1;\n"
    "bad usage gives exit status 2.\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "pictool: %s\n", message.c_str());
  return kExitFailed;
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "pictool: %s\n%s", message.c_str(), kUsage);
  return kExitUsage;
}

void Warn(const std::string& message) {
  std::fprintf(stderr, "pictool: warning: %s\n", message.c_str());
}

std::optional<Bytes> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

enum class Kind { None, Bmp, Jpeg, Png, Zbm };

// The text after the last "." of the name, compared in capitals.
std::string Extension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return ext;
}

Kind KindOf(const std::string& path) {
  const std::string ext = Extension(path);
  if (ext == "BMP") return Kind::Bmp;
  if (ext == "JPG") return Kind::Jpeg;
  if (ext == "PNG") return Kind::Png;
  if (ext == "LZH") return Kind::Zbm;
  return Kind::None;
}

struct Picture {
  TLuRGBBits bits{nullptr};
  TLuAlpha alpha{nullptr};  // made only for a PNG with an alpha channel
  bool hasAlpha = false;
  pictool::PictureFacts facts;
};

// The library's words for a failed decode, made plain where they are ours.
std::string DecoderReason() {
  const std::string& text = rvpicture::LastDecodeError();
  if (text.find("Read Error") != std::string::npos) return "the file ends early";
  return text;
}

// Loads the picture into `picture`; an error text when it cannot.
std::optional<std::string> Load(const std::string& path, const Bytes* key, Picture& picture) {
  const Kind kind = KindOf(path);
  if (kind == Kind::None)
    return "'" + path + "' is not a picture the game reads (.bmp, .jpg, .png or .lzh)";
  if (kind == Kind::Zbm && !key)
    return "'" + path + "' is a ZBM picture: give its key table with --zbm-key";
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return "cannot read '" + path + "': no such file";
  if (!std::filesystem::is_regular_file(path, ec)) return "cannot read '" + path + "': not a file";
  const std::optional<Bytes> file = ReadWholeFile(path);
  if (!file) return "cannot read '" + path + "': " + std::strerror(errno);
  if (file->size() > 0x7FFFFFFF) return "'" + path + "' is too large";

  pictool::PictureFacts& facts = picture.facts;
  switch (kind) {
    case Kind::Bmp:
      facts = pictool::ExamineBmp(file->data(), file->size());
      break;
    case Kind::Jpeg:
      facts = pictool::ExamineJpeg(file->data(), file->size());
      break;
    case Kind::Png:
      facts = pictool::ExaminePng(file->data(), file->size());
      break;
    case Kind::Zbm:
      facts = pictool::ExamineZbm(file->data(), file->size(), key->data());
      break;
    case Kind::None:
      break;
  }
  const std::string cannot = "cannot read '" + path + "': ";
  if (!facts.refused.empty())
    return cannot + "not a kind the game's loaders take: " + facts.refused;

  RvMemoryStream stream(file->data(), static_cast<int>(file->size()));
  picture.bits.SetPixFormat(pf32_888);
  bool ok = false;
  switch (kind) {
    case Kind::Bmp:
      ok = picture.bits.DrawBmpStream(&stream, 0, 0);
      break;
    case Kind::Jpeg:
      ok = picture.bits.DrawJpegStream(&stream, 0, 0);
      break;
    case Kind::Zbm:
      ok = picture.bits.DrawZbmStream(&stream, 0, 0, key->data());
      break;
    case Kind::Png: {
      // As the game does: only a picture with an alpha channel gets alpha
      // values, and the channel test moves the stream.
      picture.hasAlpha = ChkChannelPng(&stream) == 4;
      stream.Reset();
      ok = picture.bits.DrawPngStream(&stream, 0, 0, picture.hasAlpha ? &picture.alpha : nullptr);
      break;
    }
    case Kind::None:
      break;
  }
  if (ok) return std::nullopt;
  // The headers' own damage first, then what the decoding library said.
  std::string reason = facts.damaged;
  if (reason.empty()) reason = DecoderReason();
  if (reason.empty()) reason = "the loader refused it without a reason";
  return cannot + "damaged: " + reason;
}

std::optional<std::string> WritePng(const std::string& path, Picture& picture) {
  RvMemoryStream out;
  TLuRGBBits& bits = picture.bits;
  if (bits.Pitch() != bits.Width() * 4 ||
      (picture.hasAlpha && picture.alpha.Pitch() != picture.alpha.Width()))
    return "the picture's rows are not packed";
  if (!bits.Lock()) return "cannot reach the picture's pixels";
  // Both are made at the picture's size, their rows packed.
  const bool ok = SavePng(&out, bits.Bits(), picture.hasAlpha ? picture.alpha.Bits() : nullptr,
                          bits.Width(), bits.Height(), bits.PixFormat());
  bits.Unlock();
  if (!ok) return "cannot encode the picture as PNG";
  const auto* data = static_cast<const char*>(out.GetMemory());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (file) file.write(data, static_cast<std::streamsize>(out.GetSize()));
  if (file) file.close();
  if (!file) {
    std::remove(path.c_str());  // no half-written file stays behind
    return "cannot write '" + path + "'";
  }
  return std::nullopt;
}

void PrintInfo(const Picture& picture) {
  const pictool::PictureFacts& f = picture.facts;
  std::printf("kind %s\n", f.kind.c_str());
  std::printf("bit depth %d\n", f.bitDepth);
  std::printf("width %d\nheight %d\n", picture.bits.Width(), picture.bits.Height());
  std::printf("alpha %s\n", picture.hasAlpha ? "yes" : "no");
  if (f.dropped.empty()) {
    std::printf("transparency none dropped\n");
  } else {
    std::printf("transparency dropped: %s\n", f.dropped.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  std::optional<std::string> keyPath;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    }
    if (a == "--zbm-key") {
      if (i + 1 >= argc) return UsageError("--zbm-key needs a file");
      keyPath = argv[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      return UsageError("unknown option '" + a + "'");
    } else {
      args.push_back(a);
    }
  }
  if (args.empty()) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  const std::string& command = args[0];
  if (command != "topng" && command != "info")
    return UsageError("unknown command '" + command + "'");
  if (command == "topng" && args.size() != 3) return UsageError("topng needs IN and OUT.png");
  if (command == "info" && args.size() != 2) return UsageError("info needs IN");

  std::optional<Bytes> key;
  if (keyPath) {
    key = ReadWholeFile(*keyPath);
    if (!key) return Fail("cannot read the key table '" + *keyPath + "'");
    if (key->size() != 256)
      return Fail("the key table '" + *keyPath + "' holds " + std::to_string(key->size()) +
                  " bytes, not 256");
  }

  Picture picture;
  if (const auto error = Load(args[1], key ? &*key : nullptr, picture)) return Fail(*error);
  if (command == "info") {
    PrintInfo(picture);
    return kExitOk;
  }
  const std::string& out = args[2];
  if (Extension(out) != "PNG")
    Warn("'" + out + "' does not end in .png; it is written as PNG all the same");
  if (!picture.facts.dropped.empty())
    Warn("'" + args[1] + "' has " + picture.facts.dropped + ", which the game's loaders drop: '" +
         out + "' shows the picture without it, as the game does");
  if (const auto error = WritePng(out, picture)) return Fail(*error);
  return kExitOk;
}
