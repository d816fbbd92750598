// The display device, its surfaces and its sprite layer.
//
// TDDraw shows a logical screen, in exclusive full screen through a flip
// chain of two or three buffers (or one primary without a chain), or in a
// window. The game draws into the device's drawing surface and presents it
// whole (Flip) or by the rectangles that changed (FlipModifyRect). Since a
// flip chain rotates its buffers, the device keeps one dirty set per buffer
// and copies into each buffer exactly what that buffer has not yet received.
// It keeps a list of every surface made on it and deletes them when it is
// released.
//
// TDSurface is a pixel buffer whose pixels live in a display surface
// (platform/Display.h); every drawing routine of the pixel buffers works on
// it unchanged.
//
// Neither class raises: failures are their results. Neither is thread-safe:
// the callers serialise every call (the game under its draw lock).
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Rvrect.h"
#include "foundation/Rvvector.h"
#include "graphics/Lurgbbits.h"
#include "graphics/Rvrgbraw.h"
#include "platform/Classlib.h"
#include "platform/Component.h"
#include "platform/Display.h"

class TWinControl;

namespace DirectX {

class TDDraw;
class TDSurface;

enum TBackType : unsigned char {
  btNone = 0,    // draw straight into the flip back buffer or the primary
  btSystem = 1,  // a separate back surface in system memory
  btVideo = 2,   // a separate back surface in video memory, else system memory
};

struct TDisplayMode {
  RvBitDepth depth = bdNone;
  RvPixFormat format = pfNone;
  RvScreenSize size = ss640x480;
  std::uint32_t redMask = 0;
  std::uint32_t greenMask = 0;
  std::uint32_t blueMask = 0;
  std::uint32_t alphaMask = 0;

  // Depth, format and size equal; the masks are not compared.
  bool ModeCmp(const TDisplayMode& other) const {
    return depth == other.depth && format == other.format && size == other.size;
  }
};

// A display pixel format as depth and format of the pixel buffers, and back.
void PixelFormatToDepthFormat(const platform::DisplayPixelFormat& pf, RvBitDepth& depth,
                              RvPixFormat& format);
void DepthFormatToPixelFormat(platform::DisplayPixelFormat& pf, RvBitDepth depth,
                              RvPixFormat format);

// OnSpriteRestore: (the page, its index).
using TSpriteRestoreEvent = TEvent<TDSurface*, int>;

class TDSurface : public TLuRGBBits {
 public:
  // With a TDDraw as owner the surface enters that device's list.
  explicit TDSurface(TComponent* owner);
  TDSurface(TComponent* owner, RvBitDepth depth, RvPixFormat format, int w, int h,
            bool videoMemory);
  TDSurface(TComponent* owner, std::shared_ptr<platform::DisplaySurface> surface);
  ~TDSurface() override;

  // Publishes VideoMemory and OnRestore.
  static const platform::TClassInfo& StaticClass();

  bool VideoMemory() const { return videoMemory_; }
  void SetVideoMemory(bool on);
  const TNotifyEvent& OnRestore() const { return onRestore_; }
  void SetOnRestore(TNotifyEvent handler) { onRestore_ = std::move(handler); }

  TDDraw* OwnerDevice() const { return device_; }
  platform::DisplaySurface* Surface() const { return surface_.get(); }

  // False when created or the depth and format do not go together; a width
  // or height of 0, or a size too large for memory, also gives false.
  bool Create() override;
  bool Create(RvBitDepth depth, RvPixFormat format, int w, int h, bool videoMemory);
  // The display part of creation: a surface of w x h in the given depth and
  // format (bdNone: the display's), with the depth, format and memory it
  // really has; an 8-bit surface gets the system palette.
  bool CreateSurface(int w, int h, std::shared_ptr<platform::DisplaySurface>& surface,
                     std::shared_ptr<platform::DisplayPalette>& palette, RvBitDepth& depth,
                     RvPixFormat& format, bool& videoMemory);
  bool Attach(std::shared_ptr<platform::DisplaySurface> surface);
  void Release() override;
  bool Resize(int w, int h) override;
  // Nested: only the outermost pair locks and unlocks the display surface.
  bool Lock() override;
  bool Unlock() override;
  bool HaveDC() override;
  // dc receives a platform::DrawContext*.
  bool GetDC(void** dc) override;
  bool ReleaseDC(void* dc) override;

  bool SetPalette(std::shared_ptr<platform::DisplayPalette> palette);
  void ReleasePalette();
  bool SetClipper(std::shared_ptr<platform::DisplayClipper> clipper);
  // Blits onto the surface are clipped to r.
  bool SetClipRect(const RvRect& r);
  void ReleaseClipper();

  bool Clear();
  bool Fill(RvRGB colour);

  bool IsLost();
  // The pixels of a restored surface are undefined; OnRestore lets the
  // owner fill it again.
  bool Restore();
  bool IsLostAndRestore();

 private:
  bool Prepared();  // created, and restored when it was lost

  TDDraw* device_ = nullptr;
  std::shared_ptr<platform::DisplaySurface> surface_;
  std::shared_ptr<platform::DisplayPalette> palette_;
  std::shared_ptr<platform::DisplayClipper> clipper_;
  bool videoMemory_ = false;
  TNotifyEvent onRestore_;
};

class TDDraw : public TComponent {
 public:
  static constexpr int kPatterns = 1024;
  static constexpr int kSprites = 1024;
  static constexpr int kMaxSpritePages = 16;

  struct TSpritePattern {
    std::uint8_t used = 0;
    std::int32_t page = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;
    RvRGB key;
  };
  struct TSprite {
    std::uint8_t used = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t pattern = 0;
    std::int32_t priority = 0;
  };

  // The device can be enabled only when the owner is a window control.
  explicit TDDraw(TComponent* owner);
  ~TDDraw() override;

  // Publishes the properties below, in this order.
  static const platform::TClassInfo& StaticClass();

  // ---- Properties ----
  bool FullScreen() const { return fullScreen_; }
  void SetFullScreen(bool on);
  int RefreshRate() const { return refreshRate_; }
  void SetRefreshRate(int hz);
  bool TripleBuffer() const { return tripleBuffer_; }
  void SetTripleBuffer(bool on);
  bool DoNotWait() const { return doNotWait_; }
  void SetDoNotWait(bool on) { doNotWait_ = on; }
  bool NoVSync() const { return noVSync_; }
  void SetNoVSync(bool on) { noVSync_ = on; }
  bool Blt4Div() const { return blt4Div_; }
  void SetBlt4Div(bool on) { blt4Div_ = on; }
  TBackType BackType() const { return backType_; }
  void SetBackType(TBackType type);
  RvBitDepth BitDepth() const { return bitDepth_; }
  void SetBitDepth(RvBitDepth depth);
  RvScreenSize ScreenSize() const { return screenSize_; }
  void SetScreenSize(RvScreenSize size);
  int SpriteWidth() const { return spWidth_; }
  void SetSpWidth(int w);
  int SpriteHeight() const { return spHeight_; }
  void SetSpHeight(int h);
  int SpritePage() const { return spritePage_; }
  void SetSpritePage(int n);
  const TSpriteRestoreEvent& OnSpriteRestore() const { return onSpriteRestore_; }
  void SetOnSpriteRestore(TSpriteRestoreEvent handler) { onSpriteRestore_ = std::move(handler); }

  // ---- State ----
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  int Width() const { return width_; }
  int Height() const { return height_; }
  TWinControl* OwnerWindow() const { return ownerWindow_; }
  platform::DisplayDevice* DDraw() const { return ddraw_.get(); }
  TDSurface* Primary() const { return primary_; }
  TDSurface* FlipBackBuffer() const { return flipBack_; }
  TDSurface* BackSurface() const { return back_; }
  TDSurface* DrawingSurface() const { return drawing_; }
  bool FlipChain() const { return flipChain_; }
  int BufferCount() const { return bufferCount_; }
  int BufferIndex() const { return bufferIndex_; }
  bool RedrawAll() const { return redrawAll_; }
  const RvRectSet& DirtySet(int buffer) const { return dirty_[buffer]; }
  int SurfaceCount() const { return static_cast<int>(surfaces_.size()); }
  bool InSurfaceList(const TDSurface* s) const;

  bool DDrawCreate();
  void DDrawRelease();
  bool CreateBackSurface();
  void ReleaseBackSurface();

  // ---- Presentation ----
  void Flip();
  void FlipModifyRect(RvRectSet rects);
  void SetModifyRect(RvRect r);
  bool WriteDisplay(TDSurface* src);
  bool WriteDisplayFast(TDSurface* src);
  bool WriteDisplayFast4Div(TDSurface* src);
  bool WriteDisplayModify(TDSurface* src);
  bool WriteDisplayModify4Div(TDSurface* src);
  bool Write(TDSurface* src);
  bool DrawPrimary(int x, int y, TDSurface* src, int sx, int sy, int w, int h);
  bool CanFlip();
  bool CanDraw();
  void Clear();
  void Fill(RvRGB colour);
  bool GetDC(void** dc);
  bool ReleaseDC(void* dc);

  // ---- Surfaces ----
  // Owned by the device (in its list); null when not enabled or when the
  // surface cannot be made.
  TDSurface* CreateSurface(RvBitDepth depth, RvPixFormat format, int w, int h, bool videoMemory);
  TDSurface* CreateSurface(int w, int h, bool videoMemory);  // the primary's depth and format
  TDSurface* CreateSurfaceFromBitmap(TStream* bmp, bool videoMemory);
  bool AddSurfaceList(TDSurface* s);
  bool DelSurfaceList(TDSurface* s);
  bool RestoreAllSurfaces();

  // ---- Queries ----
  void ENumDisplayModes(rv_vector<TDisplayMode>* out, bool primaryOnly);
  bool CheckDisplayMode(RvBitDepth depth, RvScreenSize size);
  RvBitDepth DesktopBitDepth();
  bool GetCaps(platform::DisplayCaps* hal, platform::DisplayCaps* hel);
  void GetAvailableVidMem(unsigned long& total, unsigned long& free);

  // A busy flag, not a lock between threads; it does not nest.
  bool Lock();
  bool Unlock();
  bool Busy() const { return busy_; }

  // ---- Sprites ----
  TDSurface* GetSpSurface(int page);
  bool SpPatLoadBmp(int page, TStream* bmp, int x, int y);
  bool SpPatCopy(int page, TLuRGBBits* src);
  // A pattern must lie inside its page: 1 <= w, 1 <= h, x + w <=
  // SpriteWidth, y + h <= SpriteHeight.
  bool SpSetPattern(int index, int page, int x, int y, int w, int h, RvRGB key);
  bool SpSetPattern(int index, int page, int x, int y, int w,
                    int h);  // key: the page's pixel at (x, y)
  bool SpSetPatternBmp(int index, int page, TStream* bmp, int x, int y);
  bool SpClrPattern(int index);
  bool SpSetSprite(int index, int x, int y, int pattern, int priority);
  int SpAddSprite(int x, int y, int pattern, int priority);
  bool SpMoveSprite(int index, int x, int y);
  bool SpChangeSprite(int index, int pattern);
  bool SpClrSprite(int index);
  void SpSetModifySprite(int index);
  bool SpriteShow();
  bool SpriteHide();
  bool SpriteShown() const { return spriteShown_; }
  const TSpritePattern* Pattern(int index) const;
  const TSprite* Sprite(int index) const;
  bool SpriteDraw(TDSurface* target);
  bool SpritePatternWrite(TDSurface* target, int pattern, int x, int y);
  // The same drawing onto plain pixel buffers, pages[i] standing for page i.
  bool SpriteDraw(TLuRGBBits* target, TLuRGBBits** pages);
  bool SpritePatternWrite(TLuRGBBits* target, TLuRGBBits** pages, int pattern, int x, int y);

 private:
  // The display object: the device's own while enabled, else a passing one.
  std::shared_ptr<platform::DisplayDevice> AnyDDraw();
  // A lost primary is restored (the whole chain) and the next presentation
  // covers the whole screen.
  void CheckPrimaryLost();
  bool PrimaryLost();
  // The surface the screen copies go into: the flip back buffer, else the
  // primary.
  TDSurface* ScreenTarget() const { return flipChain_ ? flipBack_ : primary_; }
  bool CopyToScreen(TDSurface* src, const RvRect& r, bool fast);
  bool CopySet(TDSurface* src, RvRectSet set);
  void PresentSpritesAndFlip();
  // Pages from .. to - 1; the number of the first that could not be made,
  // else to.
  int CreateSpritePages(int from, int to);
  void DeleteSpritePages(int from);
  bool PatternFits(int page, int x, int y, int w, int h) const;
  // Every used sprite, priority 15 first, within a priority index 1023 first.
  template <typename Visit>
  void DrawSpritesOn(Visit visit);
  void DeleteSurface(TDSurface*& s);

  bool fullScreen_ = true;
  int refreshRate_ = 0;
  bool tripleBuffer_ = true;
  bool doNotWait_ = false;
  bool noVSync_ = false;
  bool blt4Div_ = false;
  TBackType backType_ = btNone;
  RvBitDepth bitDepth_ = bd16;
  RvScreenSize screenSize_ = ss640x480;
  int spWidth_ = 640;
  int spHeight_ = 480;
  int spritePage_ = 0;
  TSpriteRestoreEvent onSpriteRestore_;

  TWinControl* ownerWindow_ = nullptr;
  int width_ = 640;
  int height_ = 480;
  bool enabled_ = false;
  std::shared_ptr<platform::DisplayDevice> ddraw_;
  TDSurface* primary_ = nullptr;
  TDSurface* flipBack_ = nullptr;
  TDSurface* back_ = nullptr;
  TDSurface* drawing_ = nullptr;
  bool flipChain_ = false;
  bool busy_ = false;
  int busyCount_ = 0;

  bool spriteShown_ = false;
  std::unique_ptr<TSpritePattern[]> patterns_;
  std::unique_ptr<TSprite[]> sprites_;
  TDSurface* spPages_[kMaxSpritePages] = {};

  rv_vector<TDSurface*> surfaces_;
  RvRectSet dirty_[3];
  int bufferCount_ = 0;
  int bufferIndex_ = 0;
  bool redrawAll_ = false;
};

}  // namespace DirectX
