/*
 * Turns named archive entries into pictures, alpha planes and animation data, attaches them to
 * panels, and draws or fills single blocks of a panel's picture. The file functions pick a decoder
 * from the extension, load the whole entry into a memory stream, pass it to the matching stream
 * function and release it before returning or raising. Stream functions report failure as false,
 * while a missing entry raises EResourceError. Panels hold plain pointers: the Release functions
 * free what a panel holds, and the Share and Clear functions only copy or drop pointers, so one
 * panel must stay the owner. Buffers come from the shared MemMan and are made in GameBitDepth.
 */
#include "game/Gamefunc.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "archive/Rvfileman.h"
#include "foundation/Rvmemman.h"
#include "foundation/Rvstream.h"
#include "game/Gamedef.h"
#include "graphics/Lurgbbits.h"
#include "graphics/Rvpng.h"
#include "platform/Codepage.h"
#include "widgets/Lurgbanime.h"
#include "widgets/Lurgbpanel.h"
#include "widgets/Rvanimestat.h"

// ---- ZBM key table ------------------------------------------------------------

// clang-format off
const unsigned char ZbmKeyTable[256] = {
    0x63, 0xC0, 0xA7, 0xA6, 0x8D, 0xD8, 0xA7, 0x7E, 0x1C, 0xA3, 0xB6, 0x37, 0x27, 0xCB, 0x34, 0x55,
    0x48, 0x26, 0x9F, 0xD0, 0x07, 0xB3, 0xE5, 0x6C, 0x07, 0x54, 0x6A, 0xD7, 0xF3, 0x49, 0xD7, 0x84,
    0x26, 0x70, 0xA8, 0x4A, 0x1C, 0x3F, 0x74, 0xBB, 0x9D, 0x7D, 0xFB, 0x45, 0xA3, 0xC3, 0xF2, 0x0B,
    0x10, 0xB6, 0x8D, 0x81, 0x11, 0x01, 0xD0, 0xCA, 0x4F, 0x15, 0x96, 0xD1, 0xDC, 0xA0, 0x5E, 0x29,
    0xD8, 0xCE, 0xD9, 0xA5, 0xE7, 0x42, 0x34, 0xB7, 0x53, 0xD3, 0x25, 0x89, 0x00, 0x07, 0xB7, 0xDD,
    0x13, 0x50, 0xD6, 0xA5, 0x61, 0x08, 0x9A, 0x62, 0x99, 0x2E, 0x54, 0x3D, 0x32, 0xDE, 0x59, 0xE6,
    0x13, 0x92, 0x90, 0x30, 0x03, 0x1B, 0xBE, 0x69, 0xD7, 0x5D, 0x8C, 0x7A, 0x55, 0xCD, 0x5D, 0xC3,
    0xEA, 0xAC, 0xD2, 0xB4, 0x10, 0x00, 0x1A, 0x2C, 0x7D, 0x57, 0xFA, 0x92, 0x0C, 0x3B, 0xA0, 0xB4,
    0x6C, 0x74, 0x27, 0x62, 0x8B, 0x00, 0xE9, 0xC9, 0xC0, 0xD3, 0x89, 0x91, 0xBB, 0x4F, 0xBC, 0xB6,
    0x2D, 0x82, 0xDA, 0x27, 0x36, 0x21, 0x28, 0x21, 0x93, 0x48, 0xE2, 0x48, 0x84, 0xEF, 0x0B, 0x8A,
    0x7E, 0x2C, 0xF5, 0xB4, 0x95, 0x2B, 0x8F, 0xD0, 0xA7, 0xED, 0x72, 0x45, 0x49, 0xC3, 0xAA, 0xAE,
    0x73, 0x89, 0x44, 0x76, 0xEB, 0xA3, 0x9C, 0x38, 0x72, 0xB9, 0x63, 0xD8, 0xB0, 0x32, 0x73, 0x60,
    0xDF, 0x71, 0x52, 0x9D, 0x3A, 0xD2, 0x88, 0x76, 0x24, 0x63, 0xA1, 0x0F, 0x19, 0x62, 0x00, 0xA1,
    0x55, 0x7B, 0x6A, 0x17, 0x46, 0xBE, 0x4E, 0x69, 0xB2, 0x62, 0xD6, 0xB9, 0xA8, 0x3C, 0xAE, 0x2F,
    0x28, 0xFD, 0x97, 0x95, 0x92, 0x2E, 0xAA, 0xB2, 0xCF, 0xED, 0x6D, 0x66, 0x41, 0x65, 0x97, 0x8A,
    0x6B, 0x0E, 0xA3, 0x84, 0x60, 0xAA, 0x17, 0xAD, 0xED, 0xFB, 0x91, 0x64, 0x86, 0x44, 0x96, 0xEF,
};
// clang-format on

namespace {

// The table DrawImageStream hands to the ZBM decoder. It is shared state, so a change applies to
// every later ZBM decode.
const unsigned char* selectedZbmTable = ZbmKeyTable;

const char kFileOpenError[] = "FileOpen Error";
const char kFileLoadError[] = "FileLoad Error";
const char kAllocError[] = "Alloc Error";
const char kAnimeLoadError[] = "RvAnimeLoad Error";

// The full-width ellipsis in code page 932.
const char kEllipsis[] = "\x81\x63";

// Does nothing when MemMan is gone, so it can be called without a check of its own.
template <class T>
void Delete(T*& p) {
  if (MemMan) RvMemDelete(MemMan, p);
}

// A new, not yet created buffer in the game's depth; null when none can be made.
TLuRGBBits* NewBits() {
  if (!MemMan) return nullptr;
  TLuRGBBits* b = MemMan->CreateVCL<TLuRGBBits>(nullptr);
  if (b) b->SetBitDepth(GameBitDepth);
  return b;
}

TLuAlpha* NewAlpha() {
  return MemMan ? MemMan->CreateVCL<TLuAlpha>(nullptr) : nullptr;
}

// A picture and alpha plane being made: deleted again unless handed over.
struct PictureUnderway {
  TLuRGBBits* bits = nullptr;
  TLuAlpha* alpha = nullptr;
  // Runs on each early return and on exceptions, so the functions that build pictures need no
  // cleanup code of their own.
  ~PictureUnderway() {
    Delete(bits);
    Delete(alpha);
  }
  // Nulls both members after copying them out; otherwise the destructor would free buffers that
  // now belong to the caller.
  void HandOver(TLuRGBBits*& toBits, TLuAlpha*& toAlpha) {
    toBits = bits;
    toAlpha = alpha;
    bits = nullptr;
    alpha = nullptr;
  }
};

// The entry loaded whole; raises "FileOpen Error" when it cannot be.
RvMemoryStream* LoadEntry(RvFileMan* files, const RvString& name) {
  // A null files counts as an entry that cannot be opened. Once this returns, files is therefore
  // known to be non-null, and callers use it to release the stream without a check.
  RvMemoryStream* s = files ? files->Load(name) : nullptr;
  if (!s) throw EResourceError(kFileOpenError, name);
  return s;
}

}  // namespace

// Returns how many bytes of text fit in room without splitting a two-byte code page 932 character.
// With one single-byte character followed by a two-byte one and room 2, the first gives fits = 1,
// the second would end at 3, and the result is 1. A zero or negative room gives 0.
int WholeCharacters(const char* text, int length, int room) {
  int fits = 0;
  for (int i = 0; i < length;) {
    // A lead byte that is the last byte of the text has no partner and counts as one byte, so the
    // scan never steps past length.
    const int n = platform::IsCp932LeadByte(text[i]) && i + 1 < length ? 2 : 1;
    if (i + n > room) break;
    i += n;
    fits = i;
  }
  return fits;
}

namespace {

// A source rectangle of a picture block and where it lands.
struct BlockCut {
  int x, y, sx, sy, w, h;
};

// Cuts (sx, sy, w, h) to a block of width x height and to a destination that
// starts at (0, 0), moving the other rectangle along with each cut. False
// when nothing is left.
bool CutToBlock(std::int64_t x, std::int64_t y, std::int64_t sx, std::int64_t sy, std::int64_t w,
                std::int64_t h, int width, int height, BlockCut& out) {
  // The source is cut before the destination because cutting a negative x can only raise sx, so sx
  // stays non-negative. For example, x = -10, sx = 0, w = 50 becomes x = 0, sx = 10, w = 40.
  // Within each line the old negative value must be used twice before it is zeroed.
  if (sx < 0) x -= sx, w += sx, sx = 0;
  if (sy < 0) y -= sy, h += sy, sy = 0;
  if (x < 0) sx -= x, w += x, x = 0;
  if (y < 0) sy -= y, h += y, y = 0;
  w = std::min(w, width - sx);
  h = std::min(h, height - sy);
  constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();
  // A positive w also proves sx is below width, and likewise for sy and height, so only x and y
  // need a range check before the casts to int.
  if (w <= 0 || h <= 0 || x > kIntMax || y > kIntMax) return false;
  out = {static_cast<int>(x),  static_cast<int>(y), static_cast<int>(sx),
         static_cast<int>(sy), static_cast<int>(w), static_cast<int>(h)};
  return true;
}

// The panel's block count (at least 1) and the block it shows (within them).
void PanelBlock(const TLuRGBPanel* panel, int& blocks, int& index) {
  // A block count of 0 or less becomes 1, which keeps the callers' division by it valid and gives
  // the clamp a proper range.
  blocks = std::max(1, panel->GetNumBlock());
  index = std::clamp(panel->GetBlockIndex(), 0, blocks - 1);
}

}  // namespace

// ---- Picture types ------------------------------------------------------------

TImageType GetImageType(const RvString& name) {
  const std::string& text = name.GetConstStr();
  // Only the text after the last dot counts: "bg.v2.png" gives "PNG". A dot in a folder name with
  // none in the file name leaves an extension that matches nothing, hence itNone.
  const std::size_t dot = text.rfind('.');
  if (dot == std::string::npos) return itNone;
  std::string ext = text.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (ext == "BMP") return itBmp;
  if (ext == "JPG") return itJpeg;
  if (ext == "PNG") return itPng;
  if (ext == "LZH") return itZbm;
  return itNone;
}

void SelectZbmTable(int kind) {
  if (kind == 0 || kind == 1) selectedZbmTable = ZbmKeyTable;
}

const unsigned char* SelectedZbmTable() {
  return selectedZbmTable;
}

// ---- Pictures -----------------------------------------------------------------

bool DrawImageStream(TLuRGBBits* dst, TLuAlpha* alpha, int type, int x, int y, RvStream* s) {
  // A type outside the range draws nothing yet succeeds, so a caller that needs a picture has to
  // check the buffer itself, as LoadImageStream does.
  if (type < itBmp || type > itZbm) return true;
  if (!dst || !s) return false;
  try {
    switch (type) {
      case itBmp:
        return dst->DrawBmpStream(s, x, y);
      case itJpeg:
        return dst->DrawJpegStream(s, x, y);
      case itPng:
        return alpha ? dst->DrawPngStream(s, x, y, alpha) : dst->DrawPngStream(s, x, y);
      default:
        return dst->DrawZbmStream(s, x, y, selectedZbmTable);
    }
  } catch (...) {
    // Decoder exceptions end here as false. The file functions rely on this to reach their Release
    // call after decoding.
    return false;
  }
}

// Both outputs are nulled first and filled only on success, so the caller never sees half a
// result. On success the caller owns the buffers.
bool LoadImageStream(TLuRGBBits** bits, TLuAlpha** alpha, int type, RvStream* s) {
  if (bits) *bits = nullptr;
  if (alpha) *alpha = nullptr;
  if (!bits || !s) return false;
  PictureUnderway made;
  try {
    made.bits = NewBits();
    if (!made.bits) return false;
    // An alpha plane is made only for a PNG with four channels, and only if the caller asked for
    // one. Otherwise *alpha stays null, which AssignPanelImage treats as opaque.
    if (type == itPng && alpha) {
      const bool hasAlpha = ChkChannelPng(s) == 4;
      // The channel check has read from the stream, so it must be rewound before the decoder
      // starts.
      if (!s->SetPosition(0)) return false;
      if (hasAlpha && !(made.alpha = NewAlpha())) return false;
    }
    // The decoder sizes and makes both; a type without a decoder makes
    // nothing, which is no picture either.
    if (!DrawImageStream(made.bits, made.alpha, type, 0, 0, s) || !made.bits->Created() ||
        (made.alpha && !made.alpha->Created()))
      return false;
  } catch (...) {
    return false;
  }
  // Received in a local because alpha may be null. Nothing is lost then, as no plane is made
  // without a place to return it.
  TLuAlpha* madeAlpha = nullptr;
  made.HandOver(*bits, madeAlpha);
  if (alpha) *alpha = madeAlpha;
  return true;
}

// False means only that the extension is unknown, and then nothing is loaded. An entry that is
// missing or cannot be drawn raises instead.
bool DrawImageFile(TLuRGBBits* dst, TLuAlpha* alpha, int x, int y, RvFileMan* files,
                   const RvString& name) {
  const TImageType type = GetImageType(name);
  if (type == itNone) return false;
  RvMemoryStream* s = LoadEntry(files, name);
  const bool ok = DrawImageStream(dst, alpha, type, x, y, s);
  files->Release(s);
  if (!ok) throw EResourceError(kFileLoadError, name);
  return true;
}

// Unlike DrawImageFile, a decoding failure returns false here; only a missing entry raises.
bool LoadImageFile(TLuRGBBits** bits, TLuAlpha** alpha, RvFileMan* files, const RvString& name) {
  if (bits) *bits = nullptr;
  if (alpha) *alpha = nullptr;
  const TImageType type = GetImageType(name);
  if (type == itNone) return false;
  RvMemoryStream* s = LoadEntry(files, name);
  const bool ok = LoadImageStream(bits, alpha, type, s);
  files->Release(s);
  return ok;
}

bool LoadPanelImage(TLuRGBPanel* panel, RvFileMan* files, const RvString& name) {
  // Tested before loading, because the new buffers would have no owner without a panel.
  if (!panel) return false;
  TLuRGBBits* bits = nullptr;
  TLuAlpha* alpha = nullptr;
  if (!LoadImageFile(&bits, &alpha, files, name)) return false;
  AssignPanelImage(panel, bits, alpha);
  return true;
}

// Builds everything before touching the panel, so a failure leaves the panel as it was. Only
// mmAlpha gets an alpha plane, of the same size as the picture.
bool CreatePanelImage(TLuRGBPanel* panel, int width, int height, int maskMode) {
  if (!panel || maskMode < mmOpaque || maskMode > mmCustom) return false;
  PictureUnderway made;
  try {
    made.bits = NewBits();
    if (!made.bits || !made.bits->Resize(width, height) || !made.bits->Create()) return false;
    if (maskMode == mmAlpha) {
      made.alpha = NewAlpha();
      if (!made.alpha || !made.alpha->Resize(width, height) || !made.alpha->Create()) return false;
    }
  } catch (...) {
    return false;
  }
  TLuRGBBits* bits = nullptr;
  TLuAlpha* alpha = nullptr;
  made.HandOver(bits, alpha);
  panel->SetImage(bits);
  panel->SetMaskMode(static_cast<TMaskMode>(maskMode));
  if (alpha) panel->SetAlpha(alpha);
  return true;
}

bool CreatePanelImage(TLuRGBPanel* panel, int maskMode) {
  return panel && CreatePanelImage(panel, panel->GetSizeX(), panel->GetSizeY(), maskMode);
}

// For the panel that owns its buffers. Panels given the same pointers by SharePanelImage must be
// cleared as well, or they keep pointing at freed memory.
void ReleasePanelImage(TLuRGBPanel* panel) {
  if (!panel) return;
  TLuRGBBits* bits = panel->GetImage();
  TLuAlpha* alpha = panel->GetAlpha();
  // Unset first, so that the panel never holds a freed buffer.
  panel->SetImage(nullptr);
  panel->SetAlpha(nullptr);
  Delete(bits);
  Delete(alpha);
}

bool DrawAlphaStream(TLuAlpha* dst, int x, int y, RvStream* s) {
  if (!dst || !s) return false;
  try {
    return dst->LoadAlphaStream(s, x, y);
  } catch (...) {
    return false;
  }
}

// The extension is not examined here, so any entry name is tried; every failure raises.
bool DrawAlphaFile(TLuAlpha* dst, int x, int y, RvFileMan* files, const RvString& name) {
  RvMemoryStream* s = LoadEntry(files, name);
  const bool ok = DrawAlphaStream(dst, x, y, s);
  files->Release(s);
  if (!ok) throw EResourceError(kFileLoadError, name);
  return true;
}

// ---- Animated panels ----------------------------------------------------------

bool LoadAnimeFile(RvAnimeData** out, RvFileMan* files, const RvString& name) {
  // Returns true or raises, never false. With a null out the data is loaded and deleted again,
  // which only tests that the entry loads.
  if (out) *out = nullptr;
  RvMemoryStream* s = LoadEntry(files, name);
  RvAnimeData* data = nullptr;
  try {
    if (MemMan) data = MemMan->Create<RvAnimeData>();
  } catch (...) {
    data = nullptr;
  }
  if (!data) {
    // The stream is released before raising, since nothing further up holds a pointer to it.
    files->Release(s);
    throw EResourceError(kAllocError, name);
  }
  const bool ok = data->Load(s);
  files->Release(s);
  if (!ok) {
    Delete(data);
    throw EResourceError(kAnimeLoadError, name);
  }
  if (out) {
    *out = data;
  } else {
    Delete(data);
  }
  return true;
}

bool LoadProgramImage(TLuRGBProgram* panel, RvFileMan* files, const RvString& image,
                      const RvString& anime) {
  // Also returns false for a null panel, so panel can be used freely below. The picture is already
  // attached when the animation is read, and stays attached if that raises.
  if (!LoadPanelImage(panel, files, image)) return false;
  RvAnimeData* data = nullptr;
  if (LoadAnimeFile(&data, files, anime)) panel->SetAnimeData(data);
  return true;
}

// Derives both names from one base: "hero" loads "hero.png" and "hero.anm". A null panel, or one
// that is not a TLuRGBProgram, gives false.
bool LoadProgramImage(TLuRGBPanel* panel, RvFileMan* files, const RvString& base) {
  auto* program = dynamic_cast<TLuRGBProgram*>(panel);
  if (!program) return false;
  return LoadProgramImage(program, files, base + RvString(".png"), base + RvString(".anm"));
}

void ReleaseProgramImage(TLuRGBProgram* panel) {
  if (!panel) return;
  ReleasePanelImage(panel);
  RvAnimeData* data = panel->GetAnimeData();
  // Unset before the delete, for the same reason as the picture buffers.
  panel->SetAnimeData(nullptr);
  Delete(data);
}

// ---- Sharing ------------------------------------------------------------------

void SharePanelImage(TLuRGBPanel* dst, TLuRGBPanel* src) {
  // Copies pointers, not pixels. The source remains the owner, and its buffers must outlive their
  // use by dst.
  if (!dst || !src) return;
  dst->SetImage(src->GetImage());
  dst->SetAlpha(src->GetAlpha());
  dst->SetMaskMode(src->GetMaskMode());
}

// Buffers the panel held before are not freed, so an owner has to release them first. A null alpha
// switches the mode to opaque and leaves the panel's alpha pointer untouched.
void AssignPanelImage(TLuRGBPanel* panel, TLuRGBBits* image, TLuAlpha* alpha) {
  if (!panel) return;
  panel->SetImage(image);
  panel->SetMaskMode(alpha ? mmAlpha : mmOpaque);
  if (alpha) panel->SetAlpha(alpha);
}

// For panels that only borrow their buffers: the pointers are dropped and nothing is freed.
void ClearPanelImage(TLuRGBPanel* panel) {
  if (!panel) return;
  panel->SetImage(nullptr);
  panel->SetAlpha(nullptr);
  panel->SetMaskMode(mmOpaque);
}

void ShareProgramImage(TLuRGBProgram* dst, TLuRGBProgram* src) {
  if (!dst || !src) return;
  SharePanelImage(dst, src);
  dst->SetAnimeData(src->GetAnimeData());
}

void ClearProgramImage(TLuRGBProgram* panel) {
  if (!panel) return;
  panel->SetImage(nullptr);
  panel->SetAlpha(nullptr);
  panel->SetAnimeData(nullptr);
}

// ---- Scene titles -------------------------------------------------------------

RvString GetSceneTitle(int id, int maxBytes) {
  // The entry with id -1 ends the table, and an unknown id stops there and uses that entry's
  // title.
  const TSceneTitle* entry = SceneTitleTable;
  while (entry->id != -1 && entry->id != id) ++entry;
  const char* title = entry->title;
  const int length = static_cast<int>(std::strlen(title));
  if (maxBytes >= length) return RvString(title);
  if (maxBytes > 3) {
    // Two bytes are kept back for the ellipsis. With maxBytes 7 and a longer title of two-byte
    // characters, 5 bytes of room hold two characters, giving 4 + 2 = 6 bytes in all.
    RvString cut(title, static_cast<unsigned>(WholeCharacters(title, length, maxBytes - 2)));
    return cut + RvString(kEllipsis);
  }
  // With 3 bytes or fewer the title is cut without an ellipsis, which would take up most of the
  // room.
  return RvString(title, static_cast<unsigned>(WholeCharacters(title, length, maxBytes)));
}

// ---- Drawing a block ----------------------------------------------------------

bool DrawPanelBlock(TLuRGBPanel* panel, TLuRGBBits* dst, int x, int y, int sx, int sy, int w, int h,
                    int opacity) {
  TLuRGBBits* image = panel ? panel->GetImage() : nullptr;
  if (!image || !dst) return false;
  int blocks = 1, index = 0;
  PanelBlock(panel, blocks, index);
  // Blocks are stacked vertically in equal heights. More blocks than rows gives height 0, which
  // the cut then rejects.
  const int blockHeight = image->Height() / blocks;
  BlockCut c;
  if (opacity <= 0 || !CutToBlock(x, y, sx, sy, w, h, image->Width(), blockHeight, c)) return true;
  // The cut is made within one block so that neighbouring blocks never show; only then is the row
  // moved to the chosen one. With height 96, 4 blocks, index 2 and c.sy = 5, the row is 5 + 2 * 24
  // = 53.
  const int row = c.sy + index * blockHeight;
  if (TLuAlpha* alpha = panel->GetAlpha()) {
    // An opacity of 128 or more counts as full and takes the call without an opacity argument.
    if (opacity >= 128) {
      dst->DrawAlphaMask(c.x, c.y, image, c.sx, row, c.w, c.h, alpha);
    } else {
      dst->DrawDoubleAlphaMask(c.x, c.y, image, c.sx, row, c.w, c.h, alpha, opacity);
    }
  } else if (opacity >= 128) {
    dst->Draw(c.x, c.y, image, c.sx, row, c.w, c.h);
  } else {
    dst->AlphaBlend(c.x, c.y, image, c.sx, row, c.w, c.h, opacity);
  }
  return true;
}

bool FillPanelBlock(TLuRGBPanel* panel, TLuRGBBits* dst, int x, int y, int sx, int sy, int w, int h,
                    unsigned pixel, int rate) {
  // Needs only the alpha plane, which supplies the shape and the block size; the panel's picture
  // is not used.
  TLuAlpha* alpha = panel ? panel->GetAlpha() : nullptr;
  if (!alpha || !dst) return false;
  int blocks = 1, index = 0;
  PanelBlock(panel, blocks, index);
  const int blockHeight = alpha->Height() / blocks;
  BlockCut c;
  if (rate <= 0 || !CutToBlock(x, y, sx, sy, w, h, alpha->Width(), blockHeight, c)) return true;
  // Rates above 128 are capped at 128, the value DrawPanelBlock also treats as full.
  dst->AlphaFillRate(c.x, c.y, pixel, c.sx, c.sy + index * blockHeight, c.w, c.h, alpha,
                     std::min(rate, 128));
  return true;
}
