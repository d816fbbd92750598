/*
 * Keeps the panel tree's links and its shared state in step while events fire. Dirty rectangles
 * travel up to the root and down into overlapping children, converted by each panel's offset.
 * Update collects them, and Draw repaints parents before children. Mouse input enters at the root
 * and goes to the capturing panel if there is one, otherwise to children from the top down, while
 * keys follow the topmost created and visible child. Capture is copied into each panel of a tree,
 * so changes to it start at the root. Panels draw, collect dirt and take mouse input only while
 * created and visible.
 */
#include "widgets/Lurgbpanel.h"

#include <algorithm>
#include <cstdio>

#include "platform/Exception.h"

const platform::TEnumNames kMaskModeNames{
    {{"mmOpaque", mmOpaque}, {"mmAlpha", mmAlpha}, {"mmColorKey", mmColorKey}, {"mmCustom", mmCustom}}};

const platform::TClassInfo& TLuRGBPanel::StaticClass() {
  using T = TLuRGBPanel;
  // The static reference makes the builder run once, on the first call; later calls return the
  // same registered info.
  static const platform::TClassInfo& info =
      platform::TClassBuilder<T, TComponent>("TLuRGBPanel")
          .Bool("Visible", &T::GetVisible, &T::SetVisible)
          .Bool("KeyControl", &T::GetKeyControl, &T::SetKeyControl)
          .Bool("MouseControl", &T::GetMouseControl, &T::SetMouseControl)
          .Bool("MouseTrans", &T::GetMouseTrans, &T::SetMouseTrans)
          .Bool("AutoSize", &T::GetAutoSize, &T::SetAutoSize)
          .Component("Parent", &T::GetParent, &T::SetParent)
          .Int("OffsetX", &T::GetOffsetX, &T::SetOffsetX)
          .Int("OffsetY", &T::GetOffsetY, &T::SetOffsetY)
          .Int("SizeX", &T::GetSizeX, &T::SetSizeX)
          .Int("SizeY", &T::GetSizeY, &T::SetSizeY)
          .Int("NumBlock", &T::GetNumBlock, &T::SetNumBlock)
          .Int("BlockIndex", &T::GetBlockIndex, &T::SetBlockIndex)
          // Screens give some panels a mask mode in their definitions.
          .Enum("MaskMode", kMaskModeNames, &T::GetMaskMode, &T::SetMaskMode)
          .String("Text", &T::GetText, &T::SetText)
          .Event("OnClick", &T::OnClick)
          .Event("OnCreate", &T::OnCreate)
          .Event("OnRelease", &T::OnRelease)
          .Event("OnShow", &T::OnShow)
          .Event("OnHide", &T::OnHide)
          .Event("OnMouseMove", &T::OnMouseMove)
          .Event("OnMouseDown", &T::OnMouseDown)
          .Event("OnMouseUp", &T::OnMouseUp)
          .Event("OnMouseEnter", &T::OnMouseEnter)
          .Event("OnMouseLeave", &T::OnMouseLeave)
          .Event("OnMouseWheel", &T::OnMouseWheel)
          .Event("OnKeyDown", &T::OnKeyDown)
          .Event("OnKeyUp", &T::OnKeyUp)
          .Event("OnKeyPress", &T::OnKeyPress)
          .Event("OnChange", &T::OnChange)
          .Event("OnActivate", &T::OnActivate)
          .Event("OnDeactivate", &T::OnDeactivate)
          .Event("OnAnime", &T::OnAnime)
          .Event("OnDraw", &T::OnDraw)
          .Register();
  return info;
}
VN_REGISTER_CLASS(TLuRGBPanel)

// ---- Construction --------------------------------------------------------------

TLuRGBPanel::TLuRGBPanel(TComponent* owner) : TComponent(owner) {}

TLuRGBPanel::TLuRGBPanel(TComponent* owner, TLuRGBPanel* parent) : TComponent(owner), parent_(parent) {
  // parent_ is already set by the initialiser, because AddChild only fills the parent's list and
  // never sets the child's link.
  if (parent_) parent_->AddChild(this);
}

// Takes the panel out of its parent first, which also drops a hover or capture the parent's tree
// holds on it. Remaining children are then cut loose, not deleted, since the list does not own
// them.
TLuRGBPanel::~TLuRGBPanel() {
  if (parent_) {
    parent_->DelChild(this);
    parent_ = nullptr;
  }
  // Owners destroy children first, so normally none is left; any that is
  // becomes a root of its own.
  while (!children_.empty()) {
    TLuRGBPanel* child = children_.back();
    // Removed before DelParent runs, so the loop still ends when a handler called from there
    // throws.
    children_.pop_back();
    try {
      // As a new root the child may become active here, which can fire its OnActivate.
      child->DelParent();
      // The detached tree must not keep a capture held by a panel outside it
      // (this one, about to go).
      if (child->mouseCapture_ && !child->CaptureInSubtree()) child->SetMouseCapToChild(nullptr);
    } catch (const Exception& e) {
      // An exception leaving a destructor would end the program, so it is only reported and the
      // next child is handled.
      std::fprintf(stderr, "%s\n", e.Message().c_str());
    }
  }
}

// ---- Tree ------------------------------------------------------------------------

int TLuRGBPanel::IndexOfChild(const TLuRGBPanel* p) const {
  for (std::size_t i = 0; i < children_.size(); ++i)
    if (children_[i] == p) return static_cast<int>(i);
  return -1;
}

TLuRGBPanel* TLuRGBPanel::GetChild(int index) const {
  if (index < 0 || index >= GetChildCount()) return nullptr;
  return children_[static_cast<std::size_t>(index)];
}

TLuRGBPanel* TLuRGBPanel::Root() {
  TLuRGBPanel* p = this;
  while (p->parent_) p = p->parent_;
  return p;
}

// Moves the panel in two stages: it leaves the old parent completely, then joins the new one as
// the topmost child. Null leaves it a root. In between it is briefly a root of its own and may be
// activated as such by DelParent.
void TLuRGBPanel::SetParent(TLuRGBPanel* p) {
  if (parent_) {
    parent_->DelChild(this);
    // Needs parent_ still set: it marks the vacated area of the old parent dirty, so what lay
    // beneath gets repainted.
    SetModifyToParent();
    DelParent();
    if (mouseHover_) mouseHover_->MouseLeave();
    StatusClear();
  }
  // A panel cannot join its own subtree: it stays a root.
  if (!(p && p->SearchPanelToParent(this))) {
    parent_ = p;
    if (p) {
      p->AddChild(this);
      SetModify();
    }
  }
  mouseHover_ = nullptr;
}

// Appends p as topmost and hands this tree's capture to the whole subtree of p. The child's
// parent_ is left alone, so callers set it themselves beforehand.
void TLuRGBPanel::AddChild(TLuRGBPanel* p) {
  // A panel appears once in the list; otherwise it would outlive its entry.
  if (p && IndexOfChild(p) < 0) children_.push_back(p);
  SetActiveToChild();
  if (p) p->SetMouseCapToChild(mouseCapture_);
}

// Removes the list entry only; p keeps its parent_ until DelParent. A capture held anywhere inside
// p is dropped for the whole remaining tree, and the next topmost child may become active.
void TLuRGBPanel::DelChild(TLuRGBPanel* p) {
  const int i = IndexOfChild(p);
  if (i >= 0) children_.erase(children_.begin() + i);
  if (mouseHover_ == p) mouseHover_ = nullptr;
  if (p && mouseCapture_ && mouseCapture_->SearchPanelToParent(p)) SetMouseCapToParent(nullptr);
  SetActiveToChild();
}

// Clears the upward link without touching the old parent's list, so DelChild has to be called on
// that parent separately.
void TLuRGBPanel::DelParent() {
  if (!parent_) return;
  parent_ = nullptr;
  SetActive();
}

// The search starts with the panel itself, so a panel counts as inside its own subtree. SetParent
// relies on this to refuse a panel as its own parent.
bool TLuRGBPanel::SearchPanelToParent(const TLuRGBPanel* p) const {
  for (const TLuRGBPanel* q = this; q; q = q->parent_)
    if (q == p) return true;
  return false;
}

// Puts child directly above ref, or on top when ref is null or not in the list. The index of ref
// is looked up after the erase because removal can shift it: raising A over C in A B C D leaves B
// C D, finds C at 1 and inserts at 2, giving B C A D.
void TLuRGBPanel::RaiseOrder(TLuRGBPanel* child, TLuRGBPanel* ref) {
  const int i = IndexOfChild(child);
  if (i >= 0 && ref != child) {
    children_.erase(children_.begin() + i);
    const int r = ref ? IndexOfChild(ref) : -1;
    if (r < 0) {
      children_.push_back(child);
    } else {
      children_.insert(children_.begin() + r + 1, child);
    }
  }
  SetActiveToChild();
}

// Puts child directly below ref, or at the bottom without a listed ref. Lowering D under B in A B
// C D finds B at 1 and inserts there, giving A D B C.
void TLuRGBPanel::DownOrder(TLuRGBPanel* child, TLuRGBPanel* ref) {
  const int i = IndexOfChild(child);
  if (i >= 0 && ref != child) {
    children_.erase(children_.begin() + i);
    const int r = ref ? IndexOfChild(ref) : -1;
    children_.insert(children_.begin() + (r < 0 ? 0 : r), child);
  }
  SetActiveToChild();
}

// Adds the offsets of the panel and of each ancestor, the root's included. A point at x 5 in a
// panel at 10 whose root lies at 100 becomes 115.
void TLuRGBPanel::ClientToScreen(int& x, int& y) const {
  for (const TLuRGBPanel* p = this; p; p = p->parent_) {
    x += p->offsetX_;
    y += p->offsetY_;
  }
}

void TLuRGBPanel::ScreenToClient(int& x, int& y) const {
  for (const TLuRGBPanel* p = this; p; p = p->parent_) {
    x -= p->offsetX_;
    y -= p->offsetY_;
  }
}

// ---- Created state and visibility --------------------------------------------------

bool TLuRGBPanel::Create() {
  if (created_) return true;
  // Set before the handlers run, so a nested Create returns at once and SetModify below is not
  // ignored.
  created_ = true;
  try {
    CallOnCreate();
    if (visible_) CallOnShow();
    SetModify();
    // During AllCreate the flag holds this back; AllCreate then announces the change itself once
    // the children are done.
    if (!bulkChange_) ChangeCreatedToParent();
  } catch (const Exception&) {
    // A handler that fails leaves the panel released; other errors pass.
    SetCreated(false);
  }
  mouseHover_ = nullptr;
  // Read back instead of returning true, because a handler may have released the panel or failed.
  return created_;
}

// Clears created_ before the handlers run, so a nested Release does nothing. OnHide fires before
// OnRelease for a visible panel, and visible_ itself stays set for a later Create.
void TLuRGBPanel::Release() {
  if (!created_) return;
  if (CaptureInSubtree()) SetMouseCapToParent(nullptr);
  created_ = false;
  if (visible_) CallOnHide();
  CallOnRelease();
  // Goes straight to the parent, because SetModify does nothing once created_ is false.
  if (parent_) SetModifyToParent();
  if (!bulkChange_) ChangeCreatedToParent();
  StatusClear();
}

void TLuRGBPanel::SetCreated(bool created) {
  if (created == created_) return;
  if (created) {
    Create();
  } else {
    Release();
  }
}

namespace {

// Sets a flag for the length of a scope, whatever leaves it.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  // A copy would clear the flag when it went out of scope, while the first scope still ran.
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

// Creates the panel before its children. A child that fails or throws makes the result false, but
// its siblings are still created.
bool TLuRGBPanel::AllCreate() {
  FlagScope bulk(bulkChange_);
  bool ok = Create();
  for (int i = 0; i < GetChildCount(); ++i) {
    bool r;
    try {
      r = children_[static_cast<std::size_t>(i)]->AllCreate();
    } catch (const Exception&) {
      r = false;
    }
    ok = ok && r;
  }
  ChangeCreatedToParent();
  return ok;
}

// Works in the opposite order to AllCreate: children are released before the panel. Exceptions
// from children are swallowed so the rest still get released.
void TLuRGBPanel::AllRelease() {
  FlagScope bulk(bulkChange_);
  for (int i = 0; i < GetChildCount(); ++i) {
    try {
      children_[static_cast<std::size_t>(i)]->AllRelease();
    } catch (const Exception&) {
    }
  }
  Release();
  ChangeCreatedToParent();
}

// On a panel not yet created this only sets the flag; Create fires OnShow later.
bool TLuRGBPanel::Show() {
  if (visible_) return true;
  visible_ = true;
  if (created_) {
    CallOnShow();
    SetModify();
  }
  return true;
}

// The order matters: MouseLeave does nothing while a capture is set or once the panel is hidden,
// so the capture goes first and visible_ is cleared after it.
void TLuRGBPanel::Hide() {
  if (!visible_) return;
  if (CaptureInSubtree()) SetMouseCapToParent(nullptr);
  MouseLeave();
  visible_ = false;
  if (created_) {
    CallOnHide();
    if (parent_) SetModifyToParent();
  }
  StatusClear();
}

void TLuRGBPanel::SetVisible(bool visible) {
  if (visible == visible_) return;
  if (visible) {
    Show();
  } else {
    Hide();
  }
}

// Climbs to the root, which then works out the active chain again from the top down.
void TLuRGBPanel::ChangeCreatedToParent() {
  if (parent_) {
    parent_->ChangeCreatedFromChild(this);
  } else {
    SetActiveToChild();
  }
}

void TLuRGBPanel::ChangeCreatedFromChild(TLuRGBPanel*) { ChangeCreatedToParent(); }

void TLuRGBPanel::StatusClear() {
  mouseHover_ = nullptr;
  mouseCapture_ = nullptr;
  pressed_ = false;
  // Emptied first so that rectangles left from a larger size do not remain beside the current
  // area.
  modifiedSet_.SetRectEmpty();
  modifiedSet_.UnionRect(Area());
  for (int i = 0; i < GetChildCount(); ++i) children_[static_cast<std::size_t>(i)]->StatusClear();
}

// ---- Active chain --------------------------------------------------------------------

TLuRGBPanel* TLuRGBPanel::GetActivePanel() const {
  // Picks the topmost child that is created and visible, whether or not it is active at the
  // moment. Both activation and key input follow this choice.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it)
    if ((*it)->created_ && (*it)->visible_) return *it;
  return nullptr;
}

// Switches off all other children before switching on the topmost one, so deactivation events come
// first. The chosen child gets this panel's own active_, so an inactive parent makes it inactive
// too.
void TLuRGBPanel::SetActiveToChild() {
  if (!created_) return;
  TLuRGBPanel* active = GetActivePanel();
  for (int i = 0; i < GetChildCount(); ++i) {
    TLuRGBPanel* k = children_[static_cast<std::size_t>(i)];
    if (k != active) k->SetActiveFromParent(false);
  }
  // A handler of the loop may have taken it out of the list.
  if (active && IndexOfChild(active) >= 0) active->SetActiveFromParent(active_);
}

void TLuRGBPanel::SetActiveFromParent(bool active) {
  if (!created_ || !visible_) return;
  const bool changed = active != active_;
  // Stored before the call below, which hands active_ down. Handlers deeper in the tree therefore
  // run before this panel's own.
  active_ = active;
  SetActiveToChild();
  if (!changed) return;
  if (active) {
    CallOnActivate();
  } else {
    CallOnDeactivate();
  }
}

// Moves the child to the end of the list, which also makes it topmost for drawing and hit tests,
// then repeats this at each level up to the root.
void TLuRGBPanel::SetActiveFromChild(TLuRGBPanel* child) {
  const int i = IndexOfChild(child);
  if (i >= 0) {
    children_.erase(children_.begin() + i);
    children_.push_back(child);
  }
  SetActiveToParent();
}

void TLuRGBPanel::SetActiveToParent() {
  if (parent_) {
    parent_->SetActiveFromChild(this);
  } else {
    SetActiveToChild();
  }
}

// With a parent, the request raises each panel on the way up and the root then passes its own
// state down, so the panel becomes active only under an active root. A root activates itself when
// it is created and visible.
void TLuRGBPanel::SetActive() {
  if (parent_) {
    SetActiveToParent();
    return;
  }
  if (!created_ || !visible_ || active_) return;
  active_ = true;
  SetActiveToChild();
  CallOnActivate();
}

// ---- Property setters --------------------------------------------------------------

void TLuRGBPanel::SetOffsetX(int v) {
  if (v == offsetX_) return;
  // Marks the old place before the move, and SetModify marks the new one. Moving a panel 50 wide
  // from 10 to 30 dirties 10 to 60 and then 30 to 80 in the parent.
  if (parent_) SetModifyToParent();
  offsetX_ = v;
  SetModify();
}

void TLuRGBPanel::SetOffsetY(int v) {
  if (v == offsetY_) return;
  if (parent_) SetModifyToParent();
  offsetY_ = v;
  SetModify();
}

void TLuRGBPanel::SetSizeX(int v) {
  if (v == sizeX_) return;
  // Marked at the old size first: shrinking from 100 to 60 would otherwise leave the strip from 60
  // to 100 unpainted.
  if (parent_) SetModifyToParent();
  sizeX_ = v;
  SetModify();
}

void TLuRGBPanel::SetSizeY(int v) {
  if (v == sizeY_) return;
  if (parent_) SetModifyToParent();
  sizeY_ = v;
  SetModify();
}

// The pointer is only borrowed, so the picture must outlive its use here. Setting the same pointer
// again returns early, so new pixels in the same picture need a SetModify. With AutoSize the
// height is that of one block: a 96 x 120 picture with 4 blocks gives 96 x 30.
void TLuRGBPanel::SetImage(TLuRGBBits* image) {
  if (image == image_) return;
  image_ = image;
  if (autoSize_ && image_ && image_->Created()) {
    SetSizeX(image_->Width());
    SetSizeY(image_->Height() / numBlock_);
  }
  SetModify();
}

void TLuRGBPanel::SetAlpha(TLuAlpha* alpha) {
  if (alpha == alpha_) return;
  alpha_ = alpha;
  SetModify();
}

void TLuRGBPanel::SetColorKey(RvRGB key) {
  if (key == colorKey_) return;
  colorKey_ = key;
  SetModify();
}

void TLuRGBPanel::SetMaskMode(TMaskMode mode) {
  if (mode == maskMode_) return;
  maskMode_ = mode;
  SetModify();
}

// Keeps numBlock_ at 1 or more, since picture heights are divided by it, and pulls the index into
// range: index 5 with 3 blocks becomes 2.
void TLuRGBPanel::SetNumBlock(int n) {
  if (n <= 0) return;
  numBlock_ = n;
  if (blockIndex_ >= n) blockIndex_ = n - 1;
  SetModify();
}

void TLuRGBPanel::SetBlockIndex(int i) {
  // A negative block would lie above the picture.
  if (i < 0 || i >= numBlock_ || i == blockIndex_) return;
  blockIndex_ = i;
  SetModify();
}

// Switching it on fits the panel to its picture at once; switching it off keeps the current size.
void TLuRGBPanel::SetAutoSize(bool v) {
  if (v == autoSize_) return;
  autoSize_ = v;
  if (autoSize_ && image_ && image_->Created()) {
    SetSizeX(image_->Width());
    SetSizeY(image_->Height() / numBlock_);
  }
}

// ---- Dirty rectangles ------------------------------------------------------------------

void TLuRGBPanel::SetModifyRect(RvRect r) {
  // A hidden or uncreated panel collects nothing here; Show and Create mark the whole area once
  // their flag is set.
  if (!created_ || !visible_) return;
  modifiedSet_.UnionRect(r);
  SetModifyToChild(nullptr, r);
  CallOnChange();
  SetModifyToParent(r);
}

void TLuRGBPanel::SetModify() { SetModifyRect(Area()); }

void TLuRGBPanel::SetModified(bool modified) {
  if (modified) {
    SetModify();
  } else {
    ClrModify();
  }
}

// Converts r to the parent's coordinates and clips it to the parent's area; nothing is passed on
// when no part lies inside. It does not test this panel's own flags, which Hide and Release depend
// on.
void TLuRGBPanel::SetModifyToParent(RvRect r) {
  if (!parent_) return;
  r.OffsetRect(offsetX_, offsetY_);
  if (r.IntersectRect(parent_->Area())) parent_->SetModifyFromChild(this, r);
}

void TLuRGBPanel::SetModifyToParent() { SetModifyToParent(Area()); }

// Spreads r to each child it overlaps, in that child's coordinates. A rectangle starting at x 50
// starts at 20 for a child at 30. The child in except is left out because the change came from it.
void TLuRGBPanel::SetModifyToChild(TLuRGBPanel* except, RvRect r) {
  for (int i = 0; i < GetChildCount(); ++i) {
    TLuRGBPanel* k = children_[static_cast<std::size_t>(i)];
    if (k == except) continue;
    RvRect rk = r;
    rk.OffsetRect(-k->offsetX_, -k->offsetY_);
    if (rk.IntersectRect(k->Area())) k->SetModifyFromParent(rk);
  }
}

void TLuRGBPanel::SetModifyToChild(TLuRGBPanel* except) { SetModifyToChild(except, Area()); }

// Passes the change downwards only; reporting back to the parent would send it round without end.
void TLuRGBPanel::SetModifyFromParent(RvRect r) {
  if (!created_ || !visible_) return;
  modifiedSet_.UnionRect(r);
  SetModifyToChild(nullptr, r);
  CallOnChange();
}

// Takes a change from one child, spreads it to the overlapping siblings and passes it on upwards.
void TLuRGBPanel::SetModifyFromChild(TLuRGBPanel* child, RvRect r) {
  if (!created_ || !visible_) return;
  modifiedSet_.UnionRect(r);
  SetModifyToChild(child, r);
  CallOnChange();
  SetModifyToParent(r);
}

void TLuRGBPanel::ClrModify() { modifiedSet_.SetRectEmpty(); }

// No handler runs in this walk, so the list cannot change under the range loop.
void TLuRGBPanel::ClrModifyToChild() {
  modifiedSet_.SetRectEmpty();
  for (TLuRGBPanel* k : children_) k->ClrModifyToChild();
}

void TLuRGBPanel::SubModify(RvRect r) { modifiedSet_.SubtractRect(r); }

// Looks at the dirty sets alone, not at created or visible, so callers that need those test them
// separately.
bool TLuRGBPanel::GetModified() const {
  if (!modifiedSet_.IsRectEmpty()) return true;
  return std::any_of(children_.begin(), children_.end(), [](const TLuRGBPanel* k) { return k->GetModified(); });
}

// Gives one rectangle around all dirt of the subtree. When the panel is hidden or not created,
// *out is left as it was, so the caller should start with an empty one.
void TLuRGBPanel::GetModifiedRect(RvRect* out) const {
  if (!created_ || !visible_) return;
  RvRect u;
  for (const TLuRGBPanel* k : children_) {
    if (!k->created_ || !k->visible_) continue;
    RvRect rk;
    k->GetModifiedRect(&rk);
    rk.OffsetRect(k->offsetX_, k->offsetY_);
    if (!rk.IsRectEmpty()) u.UnionRect(rk);
  }
  u.UnionRect(modifiedSet_.AllUnionRect());
  // Children may reach past the panel's edge, and what lies outside is not drawn through it.
  u.IntersectRect(Area());
  *out = u;
}

// Like GetModifiedRect, but keeps separate rectangles so that Update need not repaint the space
// between them. It too leaves *out untouched for a hidden or uncreated panel.
void TLuRGBPanel::GetModifiedRectSet(RvRectSet* out) const {
  if (!created_ || !visible_) return;
  out->SetRectEmpty();
  for (const TLuRGBPanel* k : children_) {
    // A subtree with nothing dirty adds nothing; skipping it saves a set.
    if (!k->created_ || !k->visible_ || !k->GetModified()) continue;
    RvRectSet sk;
    k->GetModifiedRectSet(&sk);
    sk.OffsetRect(k->offsetX_, k->offsetY_);
    if (!sk.IsRectEmpty()) out->UnionRectSet(sk);
  }
  out->UnionRectSet(modifiedSet_);
  out->IntersectRect(Area());
}

// ---- Drawing and ticks ---------------------------------------------------------------

bool TLuRGBPanel::PutPicture(TLuRGBBits* dest, int x, int y, const RvRect& o) {
  // Having nothing to put counts as success; false comes only from a failed drawing call.
  if (maskMode_ == mmCustom || !image_ || !image_->Created()) return true;
  // Blocks are stacked vertically. With a height of 120, 4 blocks and index 2, each block is 30
  // high and the source starts at row 60.
  const int bh = image_->Height() / numBlock_;
  const int by = bh * blockIndex_;
  int w = o.Width();
  // Cuts the width to what the picture has: columns 20 to 100 of a picture 80 wide leave 60. A
  // region wholly beyond it gives zero or less and is dropped below.
  if (image_->Width() < o.right) w = image_->Width() - o.left;
  int h = o.Height();
  if (o.top + o.Height() > bh) h = bh - o.top;
  if (w <= 0 || h <= 0) return true;
  switch (maskMode_) {
    case mmOpaque:
      return dest->Draw(x, y, image_, o.left, by + o.top, w, h);
    case mmColorKey:
      return dest->DrawKey(x, y, image_, o.left, by + o.top, w, h, colorKey_);
    case mmAlpha:
      // The plane is laid out like the picture, so it is read at the same
      // place; without one only a picture with its own alpha can blend.
      if (alpha_) return dest->DrawAlphaMask(x, y, image_, o.left, by + o.top, w, h, alpha_);
      if (image_->PixFormat() == pf32_8888) return dest->DrawAlphaMask(x, y, image_, o.left, by + o.top, w, h);
      return true;
    case mmCustom:
      break;
  }
  return true;
}

// Here (x, y) is where the panel's origin falls in dest, not where the region goes; the region's
// own position is added to it. The panel paints first, then its children over it.
bool TLuRGBPanel::Draw(TLuRGBBits* dest, int x, int y, int sx, int sy, int dx, int dy) {
  if (!created_ || !visible_) return true;
  RvRect region(sx, sy, sx + dx, sy + dy);
  if (!region.IntersectRect(Area())) return true;
  bool result = true;
  // Leave out what opaque children with pictures cover along a whole side.
  RvRect own = region;
  for (int i = 0; i < GetChildCount(); ++i) {
    const TLuRGBPanel* k = children_[static_cast<std::size_t>(i)];
    if (k->created_ && k->visible_ && k->image_ && k->maskMode_ == mmOpaque) {
      // For a 640 x 480 region, a child over the full width from y 400 leaves 640 x 400 to paint.
      // A child in the middle leaves the region whole.
      own = RvSubtractRect(own, k->RectInParent());
    }
  }
  if (!own.IsRectEmpty()) {
    const bool handled = CallOnDraw(dest, x + own.left, y + own.top, own.left, own.top, own.Width(), own.Height());
    if (!handled) result = PutPicture(dest, x + own.left, y + own.top, own);
  }
  // Takes away only the region just drawn, so dirt elsewhere survives a partial draw.
  SubModify(region);
  for (int i = 0; i < GetChildCount(); ++i) {
    TLuRGBPanel* k = children_[static_cast<std::size_t>(i)];
    if (!k->created_ || !k->visible_) continue;
    // The region is shifted into the child's coordinates while the origin moves by the same
    // offset. Parts outside the child, negative positions included, are cut by its own
    // intersection with Area.
    if (!k->Draw(dest, x + k->offsetX_, y + k->offsetY_, region.left - k->offsetX_, region.top - k->offsetY_,
                 region.Width(), region.Height())) {
      result = false;
    }
  }
  return result;
}

bool TLuRGBPanel::Draw(TLuRGBBits* dest, int x, int y) {
  const bool result = Draw(dest, x, y, 0, 0, sizeX_, sizeY_);
  ClrModifyToChild();
  return result;
}

bool TLuRGBPanel::Draw(TLuRGBBits* dest) { return Draw(dest, offsetX_, offsetY_); }

// Works on a collected copy because Draw takes regions out of the panels' own sets as it goes.
// Each rectangle repaints every panel it touches from this one down.
bool TLuRGBPanel::Update(TLuRGBBits* dest, int x, int y) {
  RvRectSet dirty;
  GetModifiedRectSet(&dirty);
  bool result = true;
  for (const RvRect& r : dirty) {
    if (!Draw(dest, x, y, r.left, r.top, r.Width(), r.Height())) result = false;
  }
  ClrModifyToChild();
  return result;
}

bool TLuRGBPanel::Update(TLuRGBBits* dest) { return Update(dest, offsetX_, offsetY_); }

// Children step before their parent. An uncreated panel stops the tick for its subtree, whereas a
// hidden one still gets it.
void TLuRGBPanel::Anime() {
  if (!created_) return;
  for (int i = 0; i < GetChildCount(); ++i) children_[static_cast<std::size_t>(i)]->Anime();
  CallOnAnime();
}

// ---- Input: hit tests and capture -----------------------------------------------------

bool TLuRGBPanel::PosIsTrans(int x, int y) const {
  if (!mouseTrans_) return false;
  // Without a picture a MouseTrans panel is transparent throughout, so only its children can be
  // hit.
  if (!image_) return true;
  // Reads from the block being shown: y 5 with blocks 30 high and index 2 looks at row 65.
  const int yb = y + (image_->Height() / numBlock_) * blockIndex_;
  switch (maskMode_) {
    // Without a plane the point counts as solid, even if the picture carries its own alpha.
    case mmAlpha:
    case mmCustom:
      // Points outside the plane read 0 and so let the pointer through.
      return alpha_ && alpha_->PGet(x, yb) == 0;
    case mmColorKey:
      return image_->PGet(x, yb) == colorKey_.ToDWORD();
    case mmOpaque:
      return false;
  }
  return false;
}

// With test false only the state and the rectangle count; with test true the panel must also take
// mouse input and not be transparent at that point.
bool TLuRGBPanel::PosInPanel(int x, int y, bool test) const {
  if (!created_ || !visible_ || (test && !mouseControl_)) return false;
  if (x < 0 || y < 0 || x >= sizeX_ || y >= sizeY_) return false;
  if (!test || !PosIsTrans(x, y)) return true;
  // A transparent point still belongs to the panel where a child is hit.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    if ((*it)->PosInPanel(x - (*it)->offsetX_, y - (*it)->offsetY_, true)) return true;
  }
  return false;
}

// Looks at direct children only, topmost first. Deeper panels are reached as each level repeats
// the search.
TLuRGBPanel* TLuRGBPanel::FindPosPanel(int x, int y, bool test) const {
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    if ((*it)->PosInPanel(x - (*it)->offsetX_, y - (*it)->offsetY_, test)) return *it;
  }
  return nullptr;
}

void TLuRGBPanel::SetMouseCapToParent(TLuRGBPanel* p) { Root()->SetMouseCapToChild(p); }

void TLuRGBPanel::SetMouseCapToChild(TLuRGBPanel* p) {
  // Only the capturing panel may keep its pressed state.
  if (this != p) pressed_ = false;
  mouseCapture_ = p;
  for (TLuRGBPanel* k : children_) k->SetMouseCapToChild(p);
}

// ---- Input: mouse ------------------------------------------------------------------------

namespace {

bool InRectOf(const RvRect& r, int x, int y) { return r.InRect(x, y); }

}  // namespace

// While a panel holds the capture, it gets each move, wherever the pointer is. Otherwise the
// hovered child is offered the move first, and this panel's event fires only if the child did not
// take it.
bool TLuRGBPanel::MouseMove(TShiftState shift, int x, int y) {
  if (!created_ || !visible_) return false;
  if (mouseCapture_) {
    if (mouseCapture_ != this) {
      TLuRGBPanel* cap = mouseCapture_;
      int cx = x, cy = y;
      // Goes through screen coordinates because the two panels may sit in different branches: x
      // 130 in a root at 0 becomes 30 in a child at 100.
      ClientToScreen(cx, cy);
      cap->ScreenToClient(cx, cy);
      return cap->MouseMove(shift, cx, cy);
    }
    if (!mouseControl_) return false;
    CallOnMouseMove(shift, x, y);
    return true;
  }
  TLuRGBPanel* p = FindPosPanel(x, y, true);
  if (p != mouseHover_) {
    // The old child leaves before the new one enters. Each panel remembers only its own direct
    // child, so the hover path is a chain down the tree.
    if (mouseHover_) mouseHover_->MouseLeave();
    mouseHover_ = p;
    if (p) p->MouseEnter(x - p->offsetX_, y - p->offsetY_);
  }
  const bool r = p ? p->MouseMove(shift, x - p->offsetX_, y - p->offsetY_) : false;
  if (r || !mouseControl_) return r;
  CallOnMouseMove(shift, x, y);
  return true;
}

bool TLuRGBPanel::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (!created_ || !visible_) return false;
  // A handler may shorten the list during the walk. If i is 4 and only 2 children remain, the next
  // index is 1 and stays in range.
  for (int i = GetChildCount() - 1; i >= 0; i = std::min(i, GetChildCount()) - 1) {
    TLuRGBPanel* k = children_[static_cast<std::size_t>(i)];
    // Tests the plain rectangle, not PosInPanel, so a child without MouseControl still passes the
    // press on to its own children.
    if (k->created_ && k->visible_ && InRectOf(k->RectInParent(), x, y) &&
        k->MouseDown(button, shift, x - k->offsetX_, y - k->offsetY_)) {
      return true;
    }
  }
  if (!mouseControl_ || PosIsTrans(x, y)) return false;
  // Survives the capture call below, which clears the flag in all panels except the one capturing.
  if (button == mbLeft) pressed_ = true;
  // Captured before the event, so the handler can already give the capture up or hide the panel.
  SetMouseCapToParent(this);
  CallOnMouseDown(button, shift, x, y);
  return true;
}

bool TLuRGBPanel::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (mouseCapture_ && mouseCapture_ != this) {
    TLuRGBPanel* cap = mouseCapture_;
    if (!cap->created_) {
      SetMouseCapToParent(nullptr);
      return false;
    }
    int cx = x, cy = y;
    ClientToScreen(cx, cy);
    cap->ScreenToClient(cx, cy);
    const bool r = cap->MouseUp(button, shift, cx, cy);
    // Hover is re-evaluated where the pointer now is.
    if (created_ && visible_) MouseMove(shift, x, y);
    return r;
  }
  if (mouseCapture_ == this) {
    // Saved first, because giving up the capture clears pressed_.
    const bool wasPressed = pressed_;
    pressed_ = false;
    SetMouseCapToParent(nullptr);
    if (!created_ || !visible_ || !mouseControl_) return false;
    CallOnMouseUp(button, shift, x, y);
    // A click needs a left press on this panel and a release inside its rectangle; OnMouseUp comes
    // before it.
    if (wasPressed && Area().InRect(x, y)) CallOnClick();
    return true;
  }
  for (int i = GetChildCount() - 1; i >= 0; i = std::min(i, GetChildCount()) - 1) {
    TLuRGBPanel* k = children_[static_cast<std::size_t>(i)];
    if (k->created_ && k->visible_ && InRectOf(k->RectInParent(), x, y) &&
        k->MouseUp(button, shift, x - k->offsetX_, y - k->offsetY_)) {
      return true;
    }
  }
  const bool wasPressed = pressed_;
  pressed_ = false;
  if (!created_ || !visible_ || !mouseControl_ || PosIsTrans(x, y)) return false;
  CallOnMouseUp(button, shift, x, y);
  if (wasPressed && Area().InRect(x, y)) CallOnClick();
  return true;
}

// Fires for this panel and then down the chain under the pointer. During a capture nothing enters
// or leaves.
void TLuRGBPanel::MouseEnter(int x, int y) {
  if (!created_ || !visible_ || mouseCapture_) return;
  if (mouseControl_) CallOnMouseEnter();
  TLuRGBPanel* p = FindPosPanel(x, y, true);
  if (p && p != mouseHover_) {
    mouseHover_ = p;
    if (p->mouseControl_) p->MouseEnter(x - p->offsetX_, y - p->offsetY_);
  }
}

void TLuRGBPanel::MouseLeave() {
  if (!created_ || !visible_ || mouseCapture_) return;
  if (mouseControl_) CallOnMouseLeave();
  if (TLuRGBPanel* hover = mouseHover_) {
    if (hover->mouseControl_) hover->MouseLeave();
    mouseHover_ = nullptr;
  }
}

// The wheel goes to created and visible children without testing the pointer position, topmost
// first, until a handler sets handled. The panel itself comes last.
void TLuRGBPanel::MouseWheel(TShiftState shift, int delta, const TPoint& pos, bool& handled) {
  for (int i = GetChildCount() - 1; i >= 0 && !handled; i = std::min(i, GetChildCount()) - 1) {
    TLuRGBPanel* k = children_[static_cast<std::size_t>(i)];
    if (!k->created_ || !k->visible_) continue;
    const TPoint moved{pos.x - k->offsetX_, pos.y - k->offsetY_};
    k->MouseWheel(shift, delta, moved, handled);
  }
  if (!handled && created_ && visible_ && mouseControl_) CallOnMouseWheel(shift, delta, pos, handled);
}

// ---- Input: keys ---------------------------------------------------------------------------

bool TLuRGBPanel::KeyDown(std::uint16_t& key, TShiftState shift) {
  TLuRGBPanel* a = GetActivePanel();
  const bool r = a ? a->KeyDown(key, shift) : false;
  // With KeyControl the key counts as taken even if no handler is assigned, so the panels above do
  // not get it.
  if (r || !keyControl_) return r;
  CallOnKeyDown(key, shift);
  return true;
}

bool TLuRGBPanel::KeyUp(std::uint16_t& key, TShiftState shift) {
  TLuRGBPanel* a = GetActivePanel();
  const bool r = a ? a->KeyUp(key, shift) : false;
  if (r || !keyControl_) return r;
  CallOnKeyUp(key, shift);
  return true;
}

bool TLuRGBPanel::KeyPress(char& key) {
  TLuRGBPanel* a = GetActivePanel();
  const bool r = a ? a->KeyPress(key) : false;
  if (r || !keyControl_) return r;
  CallOnKeyPress(key);
  return true;
}

// ---- Event operations ---------------------------------------------------------------------

void TLuRGBPanel::CallOnClick() {
  if (OnClick) OnClick(this);
}
void TLuRGBPanel::CallOnCreate() {
  if (OnCreate) OnCreate(this);
}
void TLuRGBPanel::CallOnRelease() {
  if (OnRelease) OnRelease(this);
}
void TLuRGBPanel::CallOnShow() {
  if (OnShow) OnShow(this);
}
void TLuRGBPanel::CallOnHide() {
  if (OnHide) OnHide(this);
}
void TLuRGBPanel::CallOnMouseMove(TShiftState shift, int x, int y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}
void TLuRGBPanel::CallOnMouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}
void TLuRGBPanel::CallOnMouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}
void TLuRGBPanel::CallOnMouseEnter() {
  if (OnMouseEnter) OnMouseEnter(this);
}
void TLuRGBPanel::CallOnMouseLeave() {
  if (OnMouseLeave) OnMouseLeave(this);
}
// Without a handler, handled stays unchanged and the wheel moves on to the next panel.
void TLuRGBPanel::CallOnMouseWheel(TShiftState shift, int delta, const TPoint& pos, bool& handled) {
  if (OnMouseWheel) OnMouseWheel(this, shift, delta, pos, handled);
}
void TLuRGBPanel::CallOnKeyDown(std::uint16_t& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
}
void TLuRGBPanel::CallOnKeyUp(std::uint16_t& key, TShiftState shift) {
  if (OnKeyUp) OnKeyUp(this, key, shift);
}
void TLuRGBPanel::CallOnKeyPress(char& key) {
  if (OnKeyPress) OnKeyPress(this, key);
}
// Runs each time dirt is added, so a handler that calls SetModify on the same panel would recurse
// without end.
void TLuRGBPanel::CallOnChange() {
  if (OnChange) OnChange(this);
}
void TLuRGBPanel::CallOnActivate() {
  if (OnActivate) OnActivate(this);
}
void TLuRGBPanel::CallOnDeactivate() {
  if (OnDeactivate) OnDeactivate(this);
}
void TLuRGBPanel::CallOnAnime() {
  if (OnAnime) OnAnime(this);
}
// False makes Draw put the panel's picture; a subclass that paints for itself returns true.
bool TLuRGBPanel::CallOnDraw(TLuRGBBits* dest, int x, int y, int sx, int sy, int dx, int dy) {
  return OnDraw ? OnDraw(this, dest, x, y, sx, sy, dx, dy) : false;
}
