// The one road from a picture or animation in the game's archives to the
// panels that show it: decoding by the name's extension into buffers made
// through the memory manager in the game's colour depth, attaching them to
// panels, sharing them between panels and releasing them; drawing one block
// of a panel's picture with an opacity; the ZBM key table; scene titles.
//
// A panel never owns its picture: the functions that load one make it
// through MemMan, the sharing functions hand the same buffers to further
// panels, and the panel (or screen) that loaded a picture releases it once.
//
// Failures: the stream and create functions give false with nothing left
// allocated and never raise. The file functions raise EResourceError, the
// class library's exception with a short text: "FileOpen Error" when the
// entry cannot be loaded, "FileLoad Error" when it cannot be decoded and,
// for animations, "Alloc Error" and "RvAnimeLoad Error". A name without a
// picture extension gives false without touching the file manager.
#pragma once

#include "foundation/Rvstring.h"
#include "platform/Exception.h"

class RvAnimeData;
class RvFileMan;
class RvStream;
class TLuAlpha;
class TLuRGBBits;
class TLuRGBPanel;
class TLuRGBProgram;

// A loader's failure on one archive entry; Message() is the short text.
class EResourceError : public Exception {
 public:
  EResourceError(const char* text, const RvString& entry) : Exception(text), entry_(entry) {}
  // The entry that failed, for whoever reports the error.
  const RvString& Entry() const { return entry_; }

 private:
  RvString entry_;
};

// ---- Picture types -------------------------------------------------------

enum TImageType : int {
  itNone = 0,  // no "." or another extension: not a picture
  itBmp = 1,   // ".BMP"
  itJpeg = 2,  // ".JPG"
  itPng = 3,   // ".PNG", with its alpha channel
  itZbm = 4,   // ".LZH": a ZBM picture under the key table
};

// The type by the text after the name's last ".", in any letter case.
TImageType GetImageType(const RvString& name);

// ---- ZBM key table -------------------------------------------------------

// The game's one key table, with which its ZBM pictures are written.
extern const unsigned char ZbmKeyTable[256];
// Kinds 0 and 1 select the key table; other kinds change nothing.
void SelectZbmTable(int kind);
// The table handed to the ZBM decoder (ZbmKeyTable from the start).
const unsigned char* SelectedZbmTable();

// ---- Pictures ------------------------------------------------------------

// Decodes the stream into dst at (x, y) by type; a PNG's alpha goes into
// alpha when given. Other types succeed without drawing. Any failure of the
// decoder, thrown or reported, gives false.
bool DrawImageStream(TLuRGBBits* dst, TLuAlpha* alpha, int type, int x, int y, RvStream* s);
// A new buffer in GameBitDepth sized by the picture, and for a PNG with an
// alpha channel a new alpha plane when `alpha` is given. Both outputs are
// null on failure (false), with nothing left allocated.
bool LoadImageStream(TLuRGBBits** bits, TLuAlpha** alpha, int type, RvStream* s);
bool DrawImageFile(TLuRGBBits* dst, TLuAlpha* alpha, int x, int y, RvFileMan* files,
                   const RvString& name);
bool LoadImageFile(TLuRGBBits** bits, TLuAlpha** alpha, RvFileMan* files, const RvString& name);

// The picture becomes the panel's, with mask mode 1 and its alpha plane when
// it brought one, else mask mode 0.
bool LoadPanelImage(TLuRGBPanel* panel, RvFileMan* files, const RvString& name);
// A zeroed picture of width x height in GameBitDepth, with a new alpha plane
// for mask mode 1; false (the panel unchanged) when either cannot be made or
// the mask mode is not 0..3. The second form takes the panel's size.
bool CreatePanelImage(TLuRGBPanel* panel, int width, int height, int maskMode);
bool CreatePanelImage(TLuRGBPanel* panel, int maskMode);
// Deletes the panel's picture and alpha plane and unsets them; the mask mode
// stays.
void ReleasePanelImage(TLuRGBPanel* panel);

// An 8-bit bitmap's grey values into dst at (x, y).
bool DrawAlphaStream(TLuAlpha* dst, int x, int y, RvStream* s);
bool DrawAlphaFile(TLuAlpha* dst, int x, int y, RvFileMan* files, const RvString& name);

// ---- Animated panels -----------------------------------------------------

// A new animation read from the entry; *out stays null when this raises.
bool LoadAnimeFile(RvAnimeData** out, RvFileMan* files, const RvString& name);
// The picture as LoadPanelImage gives it, then the animation. The result is
// the picture's; when the animation raises, the panel keeps its picture.
bool LoadProgramImage(TLuRGBProgram* panel, RvFileMan* files, const RvString& image,
                      const RvString& anime);
// base + ".png" and base + ".anm"; false for a panel that is no program.
bool LoadProgramImage(TLuRGBPanel* panel, RvFileMan* files, const RvString& base);
// As ReleasePanelImage, and the animation is deleted and unset too.
void ReleaseProgramImage(TLuRGBProgram* panel);

// ---- Sharing (nothing is made or freed) ----------------------------------

// dst shows src's picture, alpha plane and mask mode.
void SharePanelImage(TLuRGBPanel* dst, TLuRGBPanel* src);
// A pair that LoadImageFile filled: mask mode 1 with an alpha plane, else 0.
void AssignPanelImage(TLuRGBPanel* panel, TLuRGBBits* image, TLuAlpha* alpha);
// Unsets picture and alpha plane; mask mode 0.
void ClearPanelImage(TLuRGBPanel* panel);
// As SharePanelImage, and the animation too.
void ShareProgramImage(TLuRGBProgram* dst, TLuRGBProgram* src);
// Unsets picture, alpha plane and animation; the mask mode stays.
void ClearProgramImage(TLuRGBProgram* panel);

// ---- Scene titles --------------------------------------------------------

// The length of the longest run of whole characters from the start of
// text[0..length) within `room` bytes (code page 932). The walk starts at
// the first byte, since a trail byte can take a lead byte's value; a lead
// byte at the very end counts as one character.
int WholeCharacters(const char* text, int length, int room);

// The title of the scene (empty for an id the table lacks), cut to fit
// maxBytes: above 3 whole characters within maxBytes - 2 bytes and the
// full-width ellipsis, otherwise whole characters within maxBytes.
RvString GetSceneTitle(int id, int maxBytes);

// ---- Drawing a block of a panel's picture --------------------------------

// Draws (sx, sy, w, h) of the block the panel shows (its picture is a
// vertical strip of NumBlock blocks) at (x, y) of dst: through the panel's
// alpha plane when it has one, opaquely or blended by the opacity (0..128)
// when not; nothing at opacity 0 or less. The rectangle is cut to the block
// and clipped where it starts left of or above the block or dst. False only
// without a picture.
bool DrawPanelBlock(TLuRGBPanel* panel, TLuRGBBits* dst, int x, int y, int sx, int sy, int w, int h,
                    int opacity);
// Fills (x, y, w, h) of dst with the raw pixel value through the values of
// the panel's alpha plane in the block it shows, scaled by rate (0..128).
// False without an alpha plane.
bool FillPanelBlock(TLuRGBPanel* panel, TLuRGBBits* dst, int x, int y, int sx, int sy, int w, int h,
                    unsigned pixel, int rate);
