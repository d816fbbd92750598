// The panel widget every screen is built from: a tree of rectangles, each
// with an optional picture, that tracks its dirty region, draws itself into
// a pixel buffer whole or only where it is dirty, takes mouse and keyboard
// input at its root and steps animations once per tick.
//
// Coordinates are the panel's own: (0, 0) is its top-left corner, which lies
// at (OffsetX, OffsetY) of its parent. A panel owns neither its parent, its
// children, its picture nor its alpha plane. Children are drawn in list
// order, so the last child is topmost and is hit-tested first.
//
// Handlers may re-parent, reorder, hide or release panels while the tree
// walks its children: every walk goes by index and reads the count afresh.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Rvrect.h"
#include "foundation/Rvstring.h"
#include "graphics/Lurgbbits.h"
#include "graphics/Rvrgbraw.h"
#include "platform/Component.h"

class TLuAlpha;

// How a panel puts its picture.
enum TMaskMode : unsigned char {
  mmOpaque = 0,    // copied opaquely
  mmAlpha = 1,     // blended through Alpha, or a pf32_8888 picture's own alpha
  mmColorKey = 2,  // pixels equal to ColorKey are left out
  mmCustom = 3,    // nothing is put; OnDraw or a subclass draws (Alpha still serves hit tests)
};

using TMouseEvent = TEvent<TObject*, TMouseButton, TShiftState, int, int>;
using TMouseMoveEvent = TEvent<TObject*, TShiftState, int, int>;
using TMouseWheelEvent = TEvent<TObject*, TShiftState, int, const TPoint&, bool&>;
using TKeyEvent = TEvent<TObject*, std::uint16_t&, TShiftState>;
using TKeyPressEvent = TEvent<TObject*, char&>;
// (dest, x, y, sx, sy, dx, dy): draw the region (sx, sy) of size dx x dy of
// the panel at (x, y) of dest; true when the handler drew it.
using TLuDrawEvent = TFuncEvent<bool, TObject*, TLuRGBBits*, int, int, int, int, int, int>;

class TLuRGBPanel : public TComponent {
 public:
  // The constructor screen definitions use: not created, visible, no parent,
  // 640 x 480.
  explicit TLuRGBPanel(TComponent* owner);
  // The same, appended to parent as its topmost child when parent is set.
  TLuRGBPanel(TComponent* owner, TLuRGBPanel* parent);
  ~TLuRGBPanel() override;

  static const platform::TClassInfo& StaticClass();

  // ---- Tree ----
  TLuRGBPanel* GetParent() const { return parent_; }
  void SetParent(TLuRGBPanel* p);
  int GetChildCount() const { return static_cast<int>(children_.size()); }
  TLuRGBPanel* GetChild(int index) const;
  void AddChild(TLuRGBPanel* p);
  void DelChild(TLuRGBPanel* p);
  void DelParent();
  bool SearchPanelToParent(const TLuRGBPanel* p) const;
  void RaiseOrder(TLuRGBPanel* child, TLuRGBPanel* ref = nullptr);
  void DownOrder(TLuRGBPanel* child, TLuRGBPanel* ref = nullptr);
  void ClientToScreen(int& x, int& y) const;
  void ScreenToClient(int& x, int& y) const;

  // ---- Created state and visibility ----
  bool GetCreated() const { return created_; }
  bool Create();
  void Release();
  void SetCreated(bool created);
  bool AllCreate();
  void AllRelease();
  bool GetVisible() const { return visible_; }
  bool Show();
  void Hide();
  void SetVisible(bool visible);
  void ChangeCreatedToParent();
  void ChangeCreatedFromChild(TLuRGBPanel* child);
  bool GetBulkChange() const { return bulkChange_; }

  // ---- Active chain ----
  bool GetActive() const { return active_; }
  void SetActive();
  void SetActiveToParent();
  void SetActiveToChild();
  void SetActiveFromParent(bool active);
  void SetActiveFromChild(TLuRGBPanel* child);
  TLuRGBPanel* GetActivePanel() const;

  // ---- Properties ----
  bool GetKeyControl() const { return keyControl_; }
  void SetKeyControl(bool v) { keyControl_ = v; }
  bool GetMouseControl() const { return mouseControl_; }
  void SetMouseControl(bool v) { mouseControl_ = v; }
  bool GetMouseTrans() const { return mouseTrans_; }
  void SetMouseTrans(bool v) { mouseTrans_ = v; }
  bool GetAutoSize() const { return autoSize_; }
  void SetAutoSize(bool v);
  int GetOffsetX() const { return offsetX_; }
  int GetOffsetY() const { return offsetY_; }
  int GetSizeX() const { return sizeX_; }
  int GetSizeY() const { return sizeY_; }
  void SetOffsetX(int v);
  void SetOffsetY(int v);
  void SetSizeX(int v);
  void SetSizeY(int v);
  TLuRGBBits* GetImage() const { return image_; }
  void SetImage(TLuRGBBits* image);
  TLuAlpha* GetAlpha() const { return alpha_; }
  void SetAlpha(TLuAlpha* alpha);
  RvRGB GetColorKey() const { return colorKey_; }
  void SetColorKey(RvRGB key);
  TMaskMode GetMaskMode() const { return maskMode_; }
  void SetMaskMode(TMaskMode mode);
  int GetNumBlock() const { return numBlock_; }
  void SetNumBlock(int n);
  int GetBlockIndex() const { return blockIndex_; }
  void SetBlockIndex(int i);
  RvString GetText() const { return text_; }
  void SetText(const RvString& text) { text_ = text; }
  bool GetPressed() const { return pressed_; }
  TLuRGBPanel* GetMouseCapture() const { return mouseCapture_; }
  TLuRGBPanel* GetMouseHover() const { return mouseHover_; }

  // ---- Dirty rectangles (this panel's coordinates) ----
  void SetModifyRect(RvRect r);
  void SetModify();
  void SetModified(bool modified);
  void SetModifyToParent(RvRect r);
  void SetModifyToParent();
  void SetModifyToChild(TLuRGBPanel* except, RvRect r);
  void SetModifyToChild(TLuRGBPanel* except);
  void SetModifyFromParent(RvRect r);
  void SetModifyFromChild(TLuRGBPanel* child, RvRect r);
  void ClrModify();
  void ClrModifyToChild();
  void SubModify(RvRect r);
  bool GetModified() const;
  const RvRectSet& GetModifiedSet() const { return modifiedSet_; }
  void GetModifiedRect(RvRect* out) const;
  void GetModifiedRectSet(RvRectSet* out) const;

  // ---- Drawing and ticks ----
  bool Draw(TLuRGBBits* dest, int x, int y, int sx, int sy, int dx, int dy);
  bool Draw(TLuRGBBits* dest, int x, int y);
  bool Draw(TLuRGBBits* dest);
  bool Update(TLuRGBBits* dest, int x, int y);
  bool Update(TLuRGBBits* dest);
  void Anime();

  // ---- Input (coordinates are this panel's) ----
  bool MouseMove(TShiftState shift, int x, int y);
  bool MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  bool MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  void MouseEnter(int x, int y);
  void MouseLeave();
  void MouseWheel(TShiftState shift, int delta, const TPoint& pos, bool& handled);
  bool KeyDown(std::uint16_t& key, TShiftState shift);
  bool KeyUp(std::uint16_t& key, TShiftState shift);
  bool KeyPress(char& key);
  TLuRGBPanel* FindPosPanel(int x, int y, bool test) const;
  bool PosInPanel(int x, int y, bool test) const;
  bool PosIsTrans(int x, int y) const;
  void SetMouseCapToParent(TLuRGBPanel* p);
  void SetMouseCapToChild(TLuRGBPanel* p);

  // ---- Event operations: each fires its event when assigned ----
  virtual void CallOnClick();
  virtual void CallOnCreate();
  virtual void CallOnRelease();
  virtual void CallOnShow();
  virtual void CallOnHide();
  virtual void CallOnMouseMove(TShiftState shift, int x, int y);
  virtual void CallOnMouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void CallOnMouseUp(TMouseButton button, TShiftState shift, int x, int y);
  virtual void CallOnMouseEnter();
  virtual void CallOnMouseLeave();
  virtual void CallOnMouseWheel(TShiftState shift, int delta, const TPoint& pos, bool& handled);
  virtual void CallOnKeyDown(std::uint16_t& key, TShiftState shift);
  virtual void CallOnKeyUp(std::uint16_t& key, TShiftState shift);
  virtual void CallOnKeyPress(char& key);
  virtual void CallOnChange();
  virtual void CallOnActivate();
  virtual void CallOnDeactivate();
  virtual void CallOnAnime();
  // The handler's result; false without a handler.
  virtual bool CallOnDraw(TLuRGBBits* dest, int x, int y, int sx, int sy, int dx, int dy);
  // Drops hover, capture and pressed state and marks the whole area dirty in
  // this panel and its subtree (without spreading it further).
  virtual void StatusClear();

  // Published events, fired with the panel as sender.
  TNotifyEvent OnClick;
  TNotifyEvent OnCreate;
  TNotifyEvent OnRelease;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TMouseWheelEvent OnMouseWheel;
  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;
  TNotifyEvent OnChange;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TNotifyEvent OnAnime;
  TLuDrawEvent OnDraw;

 protected:
  // The picture fields, set without marking anything dirty or sizing the
  // panel: for a panel that builds its own picture and redraws once when done.
  void AssignImage(TLuRGBBits* image) { image_ = image; }
  void AssignAlpha(TLuAlpha* alpha) { alpha_ = alpha; }
  void AssignMaskMode(TMaskMode mode) { maskMode_ = mode; }
  void AssignColorKey(RvRGB key) { colorKey_ = key; }

 private:
  int IndexOfChild(const TLuRGBPanel* p) const;
  RvRect Area() const { return RvRect(0, 0, sizeX_, sizeY_); }
  RvRect RectInParent() const { return RvRect(offsetX_, offsetY_, offsetX_ + sizeX_, offsetY_ + sizeY_); }
  bool CaptureInSubtree() const { return mouseCapture_ && mouseCapture_->SearchPanelToParent(this); }
  TLuRGBPanel* Root();
  // Puts this panel's own picture into (o) of its area, at (x, y) of dest.
  bool PutPicture(TLuRGBBits* dest, int x, int y, const RvRect& o);

  bool created_ = false;
  bool visible_ = true;
  bool keyControl_ = false;
  bool mouseControl_ = true;
  bool mouseTrans_ = false;
  bool autoSize_ = true;
  TLuRGBPanel* parent_ = nullptr;
  std::vector<TLuRGBPanel*> children_;
  bool active_ = false;
  bool pressed_ = false;
  TLuRGBPanel* mouseCapture_ = nullptr;
  TLuRGBPanel* mouseHover_ = nullptr;
  TLuRGBBits* image_ = nullptr;
  TLuAlpha* alpha_ = nullptr;
  RvRGB colorKey_;
  TMaskMode maskMode_ = mmOpaque;
  int offsetX_ = 0;
  int offsetY_ = 0;
  int sizeX_ = 640;
  int sizeY_ = 480;
  int numBlock_ = 1;
  int blockIndex_ = 0;
  bool bulkChange_ = false;
  RvRectSet modifiedSet_;
  RvString text_;
};

// Enumerator names of TMaskMode for screen definitions.
extern const platform::TEnumNames kMaskModeNames;
