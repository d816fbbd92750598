// Panels for tests: panels placed by hand, 32-bit pictures made in code, a
// small tree to draw, and an event log that records what the panels'
// handlers saw ("Down(A 5,5) Up(A 5,5) Click(A)").
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/Lurgbbits.h"
#include "widgets/Lurgbpanel.h"

namespace paneltest {

// A created 32-bit (pf32_888) buffer of w x h filled with one raw pixel value.
inline std::unique_ptr<TLuRGBBits> MakeBits(int w, int h, std::uint32_t pixel = 0) {
  auto bits = std::make_unique<TLuRGBBits>(nullptr);
  bits->SetBitDepth(bd32);
  bits->SetPixFormat(pf32_888);
  bits->SetWidth(w);
  bits->SetHeight(h);
  if (!bits->Create()) return nullptr;
  if (pixel != 0) bits->LuBoxFill(0, 0, w - 1, h - 1, pixel);
  return bits;
}

// A panel of w x h at (x, y) in its parent, sized by hand (AutoSize off).
inline TLuRGBPanel* MakePanel(TComponent* owner, const char* name, TLuRGBPanel* parent, int x, int y, int w, int h) {
  auto* p = new TLuRGBPanel(owner, parent);
  p->SetName(name);
  p->SetAutoSize(false);
  p->SetOffsetX(x);
  p->SetOffsetY(y);
  p->SetSizeX(w);
  p->SetSizeY(h);
  return p;
}

// The pixels of a buffer, row by row.
inline std::vector<std::uint32_t> Pixels(TLuRGBBits& bits) {
  std::vector<std::uint32_t> out;
  for (int y = 0; y < bits.Height(); ++y)
    for (int x = 0; x < bits.Width(); ++x) out.push_back(bits.PGet(x, y));
  return out;
}

// A root panel R of 40 x 30 over a dark picture, and a light buffer to draw
// the tree into.
class DrawScene : public ::testing::Test {
 protected:
  void SetUp() override {
    root = Make("R", nullptr, 0, 0, 40, 30);
    back = MakeBits(40, 30, 0x00101010);
    root->SetImage(back.get());
    dest = MakeBits(40, 30, 0x00EEEEEE);
  }
  TLuRGBPanel* Make(const char* name, TLuRGBPanel* parent, int x, int y, int w, int h) {
    return MakePanel(&owner, name, parent, x, y, w, h);
  }
  std::uint32_t At(int x, int y) { return dest->PGet(x, y); }

  TComponent owner{nullptr};
  TLuRGBPanel* root = nullptr;
  std::unique_ptr<TLuRGBBits> back, dest;
};

// Records the events of the panels attached to it, each as
// "Kind(Name)" or, for mouse buttons and moves, "Kind(Name x,y)".
class EventLog {
 public:
  void Attach(TLuRGBPanel* p, bool withCoordinates = true) {
    const std::string name = p->Name();
    auto note = [this, name](const std::string& kind) { entries.push_back(kind + "(" + name + ")"); };
    auto noteAt = [this, name, withCoordinates](const std::string& kind, int x, int y) {
      entries.push_back(kind + "(" + name + (withCoordinates ? " " + std::to_string(x) + "," + std::to_string(y) : "") +
                        ")");
    };
    p->OnClick = TNotifyEvent(this, [note](TObject*) { note("Click"); });
    p->OnMouseEnter = TNotifyEvent(this, [note](TObject*) { note("Enter"); });
    p->OnMouseLeave = TNotifyEvent(this, [note](TObject*) { note("Leave"); });
    p->OnMouseMove = TMouseMoveEvent(this, [noteAt](TObject*, TShiftState, int x, int y) { noteAt("Move", x, y); });
    p->OnMouseDown = TMouseEvent(this, [noteAt](TObject*, TMouseButton b, TShiftState, int x, int y) {
      noteAt(b == mbLeft ? "Down" : b == mbRight ? "RDown" : "MDown", x, y);
    });
    p->OnMouseUp = TMouseEvent(this, [noteAt](TObject*, TMouseButton b, TShiftState, int x, int y) {
      noteAt(b == mbLeft ? "Up" : b == mbRight ? "RUp" : "MUp", x, y);
    });
    p->OnMouseWheel = TMouseWheelEvent(this, [this, note, name](TObject*, TShiftState, int, const TPoint&, bool& handled) {
      note("Wheel");
      if (name == wheelTaker) handled = true;
    });
    p->OnKeyDown = TKeyEvent(this, [note](TObject*, std::uint16_t&, TShiftState) { note("KeyDown"); });
    p->OnKeyUp = TKeyEvent(this, [note](TObject*, std::uint16_t&, TShiftState) { note("KeyUp"); });
    p->OnKeyPress = TKeyPressEvent(this, [note](TObject*, char& key) {
      note("KeyPress");
      key = static_cast<char>(key + 1);
    });
    p->OnCreate = TNotifyEvent(this, [note](TObject*) { note("Create"); });
    p->OnRelease = TNotifyEvent(this, [note](TObject*) { note("Release"); });
    p->OnShow = TNotifyEvent(this, [note](TObject*) { note("Show"); });
    p->OnHide = TNotifyEvent(this, [note](TObject*) { note("Hide"); });
    p->OnActivate = TNotifyEvent(this, [note](TObject*) { note("Activate"); });
    p->OnDeactivate = TNotifyEvent(this, [note](TObject*) { note("Deactivate"); });
  }

  // Entries joined by spaces; the log is emptied.
  std::string Take() {
    std::string out;
    for (const std::string& e : entries) out += (out.empty() ? "" : " ") + e;
    entries.clear();
    return out;
  }

  std::vector<std::string> entries;
  std::string wheelTaker;  // the panel whose wheel handler sets handled
};

}  // namespace paneltest
