#include "widgets/Lurgbpanel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "support/PanelFixture.h"

static void PrintTo(const RvRect& r, std::ostream* os) {
  *os << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}

namespace {

using paneltest::EventLog;
using paneltest::MakeBits;
using Rects = std::vector<RvRect>;

Rects Members(const RvRectSet& s) { return Rects(s.begin(), s.end()); }

class PanelTree : public ::testing::Test {
 protected:
  TLuRGBPanel* Make(const char* name, TLuRGBPanel* parent, int x, int y, int w, int h) {
    return paneltest::MakePanel(&owner, name, parent, x, y, w, h);
  }
  std::string Order(const TLuRGBPanel* p) {
    std::string out;
    for (int i = 0; i < p->GetChildCount(); ++i) out += p->GetChild(i)->Name();
    return out;
  }

  TComponent owner{nullptr};
  EventLog log;
};

TEST_F(PanelTree, ConstructionAndSizeFromThePicture) {
  TLuRGBPanel p(nullptr);
  EXPECT_FALSE(p.GetCreated());
  EXPECT_TRUE(p.GetVisible());
  EXPECT_TRUE(p.GetMouseControl());
  EXPECT_TRUE(p.GetAutoSize());
  EXPECT_EQ(p.GetSizeX(), 640);
  EXPECT_EQ(p.GetSizeY(), 480);
  EXPECT_EQ(p.GetNumBlock(), 1);
  EXPECT_EQ(p.GetParent(), nullptr);

  auto pic = MakeBits(200, 150);
  p.SetNumBlock(3);
  p.SetImage(pic.get());
  EXPECT_EQ(p.GetSizeX(), 200);
  EXPECT_EQ(p.GetSizeY(), 50);
  // A picture without pixels does not size the panel.
  TLuRGBBits empty(nullptr);
  TLuRGBPanel q(nullptr);
  q.SetImage(&empty);
  EXPECT_EQ(q.GetSizeX(), 640);
  // Switching AutoSize on sizes from the picture; the block count alone does not.
  q.SetAutoSize(false);
  q.SetImage(pic.get());
  EXPECT_EQ(q.GetSizeX(), 640);
  q.SetAutoSize(true);
  EXPECT_EQ(q.GetSizeY(), 150);
  q.SetNumBlock(2);
  EXPECT_EQ(q.GetSizeY(), 150);
}

TEST_F(PanelTree, BlockCountAndIndex) {
  TLuRGBPanel p(nullptr);
  struct Step {
    char op;  // 'n' SetNumBlock, 'i' SetBlockIndex
    int value;
    int numBlock, blockIndex;
  };
  const Step steps[] = {
      {'n', 0, 1, 0},  {'n', -2, 1, 0}, {'n', 8, 8, 0}, {'i', 5, 8, 5},
      {'n', 3, 3, 2},  // the index follows the count down
      {'i', 3, 3, 2},  // at the count: ignored
      {'i', -1, 3, 2},  // negative: ignored, as no block lies above the picture
      {'i', 0, 3, 0},
  };
  for (const Step& s : steps) {
    if (s.op == 'n') {
      p.SetNumBlock(s.value);
    } else {
      p.SetBlockIndex(s.value);
    }
    EXPECT_EQ(p.GetNumBlock(), s.numBlock) << s.op << s.value;
    EXPECT_EQ(p.GetBlockIndex(), s.blockIndex) << s.op << s.value;
  }
}

TEST_F(PanelTree, ParentsChildrenAndOrder) {
  TLuRGBPanel* r = Make("R", nullptr, 5, 7, 100, 100);
  TLuRGBPanel* a = Make("A", r, 10, 20, 10, 10);
  TLuRGBPanel* b = Make("B", r, 0, 0, 10, 10);
  TLuRGBPanel* c = Make("C", r, 0, 0, 10, 10);
  TLuRGBPanel* a1 = Make("a", a, 1, 2, 5, 5);
  EXPECT_EQ(Order(r), "ABC");
  EXPECT_EQ(r->GetChild(-1), nullptr);
  EXPECT_EQ(r->GetChild(3), nullptr);
  int x = 0, y = 0;
  a1->ClientToScreen(x, y);
  EXPECT_EQ(x, 16);
  EXPECT_EQ(y, 29);
  a1->ScreenToClient(x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_TRUE(a1->SearchPanelToParent(r));
  EXPECT_TRUE(a1->SearchPanelToParent(a1));
  EXPECT_FALSE(a->SearchPanelToParent(a1));

  struct Move {
    char op;  // 'r' RaiseOrder, 'd' DownOrder
    TLuRGBPanel* child;
    TLuRGBPanel* ref;
    const char* order;
  };
  const Move moves[] = {
      {'r', a, nullptr, "BCA"}, {'d', a, nullptr, "ABC"}, {'r', a, b, "BAC"}, {'d', c, a, "BCA"},
      {'r', b, b, "BCA"},       {'r', a1, nullptr, "BCA"},  // not a child: nothing moves
      {'d', b, a1, "BCA"},      // ref not a child: to the bottom (b is there)
      {'r', b, a1, "CAB"},
  };
  for (const Move& m : moves) {
    if (m.op == 'r') {
      r->RaiseOrder(m.child, m.ref);
    } else {
      r->DownOrder(m.child, m.ref);
    }
    EXPECT_EQ(Order(r), m.order);
  }

  // Re-parenting appends as the topmost child; a cycle leaves the panel detached.
  a->SetParent(b);
  EXPECT_EQ(Order(r), "CB");
  EXPECT_EQ(Order(b), "A");
  b->SetParent(a1);
  EXPECT_EQ(b->GetParent(), nullptr);
  EXPECT_EQ(Order(r), "C");
  c->SetParent(c);
  EXPECT_EQ(c->GetParent(), nullptr);
  EXPECT_EQ(r->GetChildCount(), 0);
  a1->SetParent(r);
  a1->SetParent(r);  // the same parent again: still one entry
  EXPECT_EQ(Order(r), "a");
  r->AddChild(a1);
  EXPECT_EQ(Order(r), "a");
}

TEST_F(PanelTree, DirtyRectanglesSpreadThroughTheVisibleTree) {
  TLuRGBPanel* r = Make("R", nullptr, 0, 0, 100, 100);
  TLuRGBPanel* a = Make("A", r, 10, 10, 40, 40);
  TLuRGBPanel* b = Make("B", r, 30, 30, 40, 40);  // overlaps A
  TLuRGBPanel* b1 = Make("b", b, 0, 0, 10, 10);   // inside the overlap
  TLuRGBPanel* c = Make("C", r, 80, 80, 10, 10);  // apart
  TLuRGBPanel* h = Make("H", r, 0, 0, 100, 100);  // hidden
  h->Hide();
  std::vector<std::string> changes;
  for (TLuRGBPanel* p : {r, a, b, b1, c, h}) {
    const std::string name = p->Name();
    p->OnChange = TNotifyEvent(&changes, [&changes, name](TObject*) { changes.push_back(name); });
  }
  // Nothing is recorded before the tree is created.
  a->SetModify();
  EXPECT_TRUE(changes.empty());
  ASSERT_TRUE(r->AllCreate());
  r->ClrModifyToChild();
  changes.clear();

  a->SetModify();
  // In A, its descendants, the overlapped sibling B and its child, and the root.
  std::sort(changes.begin(), changes.end());
  EXPECT_EQ(changes, (std::vector<std::string>{"A", "B", "R", "b"}));
  EXPECT_EQ(Members(a->GetModifiedSet()), (Rects{{0, 0, 40, 40}}));
  EXPECT_EQ(Members(b->GetModifiedSet()), (Rects{{0, 0, 20, 20}}));
  EXPECT_EQ(Members(b1->GetModifiedSet()), (Rects{{0, 0, 10, 10}}));
  EXPECT_EQ(Members(r->GetModifiedSet()), (Rects{{10, 10, 50, 50}}));
  EXPECT_TRUE(c->GetModifiedSet().empty());
  EXPECT_TRUE(h->GetModifiedSet().empty());

  RvRectSet dirty;
  r->GetModifiedRectSet(&dirty);
  EXPECT_EQ(dirty.AllUnionRect(), RvRect(10, 10, 50, 50));
  RvRect bound;
  r->GetModifiedRect(&bound);
  EXPECT_EQ(bound, RvRect(10, 10, 50, 50));

  // Moving marks the old and the new area in the parent.
  r->ClrModifyToChild();
  c->SetOffsetX(60);
  EXPECT_EQ(Members(r->GetModifiedSet()), (Rects{{80, 80, 90, 90}, {60, 80, 70, 90}}));
  // A rectangle outside the root is clipped when collected.
  r->ClrModifyToChild();
  c->SetModifyRect(RvRect(0, 0, 100, 100));
  r->GetModifiedRectSet(&dirty);
  EXPECT_EQ(dirty.AllUnionRect(), RvRect(60, 80, 100, 100));
  EXPECT_TRUE(r->GetModified());
  r->ClrModifyToChild();
  EXPECT_FALSE(r->GetModified());
}

TEST_F(PanelTree, LifecycleEvents) {
  TLuRGBPanel* r = Make("R", nullptr, 0, 0, 100, 100);
  TLuRGBPanel* a = Make("A", r, 0, 0, 10, 10);
  TLuRGBPanel* a1 = Make("a", a, 0, 0, 10, 10);
  TLuRGBPanel* b = Make("B", r, 0, 0, 10, 10);
  for (TLuRGBPanel* p : {r, a, a1, b}) log.Attach(p);
  EXPECT_TRUE(r->AllCreate());
  // Parents before children; the chain is settled once at the end.
  EXPECT_EQ(log.Take(), "Create(R) Show(R) Create(A) Show(A) Create(a) Show(a) Create(B) Show(B)");
  r->SetActive();
  EXPECT_EQ(log.Take(), "Activate(B) Activate(R)");
  a->SetActive();  // raised to the top: the chain moves to it
  EXPECT_EQ(Order(r), "BA");
  EXPECT_EQ(log.Take(), "Deactivate(B) Activate(a) Activate(A)");
  b->Hide();
  b->Show();
  EXPECT_EQ(log.Take(), "Leave(B) Hide(B) Show(B)");
  r->AllRelease();
  EXPECT_EQ(log.Take(), "Hide(B) Release(B) Hide(a) Release(a) Hide(A) Release(A) Hide(R) Release(R)");
  // A single panel is created on its own, not its subtree.
  r->SetCreated(true);
  EXPECT_TRUE(r->GetCreated());
  EXPECT_FALSE(a->GetCreated());
  r->SetCreated(false);
  log.Take();
  // Anime steps every created panel, hidden ones too, children first.
  std::vector<std::string> ticks;
  for (TLuRGBPanel* p : {r, a, a1, b}) {
    const std::string name = p->Name();
    p->OnAnime = TNotifyEvent(&ticks, [&ticks, name](TObject*) { ticks.push_back(name); });
  }
  r->AllCreate();
  a->Hide();
  b->Release();
  r->Anime();
  EXPECT_EQ(ticks, (std::vector<std::string>{"a", "A", "R"}));
}

TEST_F(PanelTree, ExceptionsOfHandlersInCreate) {
  TLuRGBPanel* r = Make("R", nullptr, 0, 0, 100, 100);
  TLuRGBPanel* a = Make("A", r, 0, 0, 10, 10);
  TLuRGBPanel* b = Make("B", r, 0, 0, 10, 10);
  log.Attach(a);
  log.Attach(b);
  a->OnShow = TNotifyEvent(nullptr, [](TObject*) { throw Exception("no picture"); });
  // The failing panel is released again; the rest are created; the result is false.
  EXPECT_FALSE(r->AllCreate());
  EXPECT_TRUE(r->GetCreated());
  EXPECT_FALSE(a->GetCreated());
  EXPECT_TRUE(b->GetCreated());
  EXPECT_EQ(log.Take(), "Create(A) Hide(A) Release(A) Create(B) Show(B)");
  EXPECT_FALSE(r->GetBulkChange());
  // Other errors pass, and leave no bulk change behind.
  b->Release();
  b->OnCreate = TNotifyEvent(nullptr, [](TObject*) { throw std::runtime_error("bug"); });
  EXPECT_THROW(b->AllCreate(), std::runtime_error);
  EXPECT_FALSE(b->GetBulkChange());
}

class DrawTest : public paneltest::DrawScene {};

TEST_F(DrawTest, PicturesBlocksAndModes) {
  auto strip = MakeBits(10, 20, 0x00AA0000);  // two blocks of 10 x 10
  strip->LuBoxFill(0, 10, 9, 19, 0x0000BB00);
  strip->LuBoxFill(0, 0, 4, 9, 0x00FF00FF);  // block 0: key colour on the left
  TLuRGBPanel* a = Make("A", root, 5, 5, 10, 10);
  a->SetImage(strip.get());
  a->SetNumBlock(2);
  TLuRGBPanel* b = Make("B", root, 20, 0, 20, 30);  // larger than its picture, the root's full height
  auto small = MakeBits(10, 10, 0x00000077);
  b->SetImage(small.get());
  b->SetMaskMode(mmColorKey);
  b->SetColorKey(RvRGB(0, 0, 0x77));  // the whole picture is key: nothing shows

  // Not created: nothing is drawn, and the result is true.
  EXPECT_TRUE(root->Draw(dest.get()));
  EXPECT_EQ(At(0, 0), 0x00EEEEEEu);
  ASSERT_TRUE(root->AllCreate());
  EXPECT_TRUE(root->Draw(dest.get()));
  EXPECT_EQ(At(0, 0), 0x00101010u);
  EXPECT_EQ(At(5, 5), 0x00FF00FFu);  // opaque: the key colour is drawn
  EXPECT_EQ(At(12, 5), 0x00AA0000u);
  EXPECT_EQ(At(25, 5), 0x00101010u);  // keyed out: the root shows through

  a->SetBlockIndex(1);
  a->SetMaskMode(mmColorKey);
  a->SetColorKey(RvRGB(0, 0xBB, 0));
  b->SetMaskMode(mmOpaque);
  EXPECT_TRUE(root->Update(dest.get()));
  EXPECT_EQ(At(5, 5), 0x00101010u);
  EXPECT_EQ(At(25, 5), 0x00000077u);
  // The part of B that its picture does not reach is left untouched: under an
  // opaque child with a picture the root does not draw either.
  dest->LuBoxFill(0, 0, 39, 29, 0x00EEEEEE);
  EXPECT_TRUE(root->Draw(dest.get()));
  EXPECT_EQ(At(32, 17), 0x00EEEEEEu);
  EXPECT_EQ(At(15, 25), 0x00101010u);
  // mmAlpha without an alpha plane and with a 24-bit-like picture puts nothing;
  // mmCustom puts nothing.
  b->SetMaskMode(mmAlpha);
  a->SetMaskMode(mmCustom);
  dest->LuBoxFill(0, 0, 39, 29, 0x00EEEEEE);
  EXPECT_TRUE(root->Draw(dest.get()));
  EXPECT_EQ(At(25, 5), 0x00101010u);
  EXPECT_EQ(At(7, 7), 0x00101010u);
}

TEST_F(DrawTest, OnDrawReplacesThePictureAndChildrenStillDrawOver) {
  TLuRGBPanel* a = Make("A", root, 0, 0, 40, 30);
  auto pic = MakeBits(40, 30, 0x00222222);
  a->SetImage(pic.get());
  a->SetMaskMode(mmColorKey);
  TLuRGBPanel* a1 = Make("a", a, 10, 10, 5, 5);
  auto dot = MakeBits(5, 5, 0x00333333);
  a1->SetImage(dot.get());
  std::vector<RvRect> asked;
  a->OnDraw = TLuDrawEvent(nullptr, [&asked](TObject*, TLuRGBBits* d, int x, int y, int sx, int sy, int dx, int dy) {
    asked.emplace_back(sx, sy, sx + dx, sy + dy);
    d->LuBoxFill(x, y, x + dx - 1, y + dy - 1, 0x00444444);
    return true;
  });
  ASSERT_TRUE(root->AllCreate());
  EXPECT_TRUE(root->Draw(dest.get(), 0, 0));
  EXPECT_EQ(asked, (std::vector<RvRect>{{0, 0, 40, 30}}));
  EXPECT_EQ(At(0, 0), 0x00444444u);
  EXPECT_EQ(At(12, 12), 0x00333333u);
  // Draw(dest, x, y) empties every dirty set, of hidden and uncreated panels too.
  TLuRGBPanel* hidden = Make("H", a, 0, 0, 5, 5);
  hidden->StatusClear();
  a1->SetModify();
  EXPECT_TRUE(hidden->GetModified());
  EXPECT_TRUE(root->Draw(dest.get(), 0, 0));
  EXPECT_FALSE(root->GetModified());
  // Nothing dirty: Update draws nothing and is true.
  asked.clear();
  EXPECT_TRUE(root->Update(dest.get()));
  EXPECT_TRUE(asked.empty());
  // Update draws only the dirty region.
  a->SetModifyRect(RvRect(2, 3, 6, 8));
  EXPECT_TRUE(root->Update(dest.get(), 0, 0));
  EXPECT_EQ(asked, (std::vector<RvRect>{{2, 3, 6, 8}}));
  // Where an opaque child with a picture covers the region, the panel draws nothing of its own.
  asked.clear();
  a1->SetModify();
  EXPECT_TRUE(root->Update(dest.get(), 0, 0));
  EXPECT_TRUE(asked.empty());
}

TEST_F(DrawTest, FailedCopiesMakeTheResultFalseAndDrawingGoesOn) {
  TLuRGBPanel* a = Make("A", root, 0, 0, 10, 10);
  TLuRGBBits pic16(nullptr);  // a format the destination cannot take unconverted
  pic16.SetBitDepth(bd16);
  pic16.SetPixFormat(pf16_565);
  pic16.SetWidth(10);
  pic16.SetHeight(10);
  ASSERT_TRUE(pic16.Create());
  a->SetImage(&pic16);
  TLuRGBPanel* b = Make("B", root, 20, 0, 10, 10);
  auto pic = MakeBits(10, 10, 0x00555555);
  b->SetImage(pic.get());
  ASSERT_TRUE(root->AllCreate());
  EXPECT_FALSE(root->Draw(dest.get()));
  EXPECT_EQ(At(25, 5), 0x00555555u);
  a->SetModify();
  EXPECT_FALSE(root->Update(dest.get()));
}

// Random trees and random changes: drawing only what became dirty over the
// previous frame must give the same picture as drawing everything afresh.
TEST_F(PanelTree, UpdateOverThePreviousFrameEqualsAFullDraw) {
  std::mt19937 rng(4711);
  auto rnd = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  constexpr int kW = 64, kH = 48;
  for (int round = 0; round < 60; ++round) {
    TComponent scope(nullptr);
    std::vector<std::unique_ptr<TLuRGBBits>> pictures;
    // Pictures of one to three blocks in distinct colours, with key-coloured bands.
    auto picture = [&](int w, int h, int blocks) {
      auto pic = MakeBits(w, h * blocks);
      for (int k = 0; k < blocks; ++k) {
        pic->LuBoxFill(0, k * h, w - 1, (k + 1) * h - 1, static_cast<std::uint32_t>(rnd(1, 0xFFFFFF)));
        if (rnd(0, 1)) pic->LuBoxFill(rnd(0, w - 1), k * h, w - 1, k * h + rnd(0, h - 1), 0x00FF00FF);
      }
      pictures.push_back(std::move(pic));
      return pictures.back().get();
    };
    auto* root = new TLuRGBPanel(&scope);
    root->SetImage(picture(kW, kH, 1));
    std::vector<TLuRGBPanel*> panels{root};
    const int n = rnd(1, 12);
    for (int i = 0; i < n; ++i) {
      auto* p = new TLuRGBPanel(&scope, panels[static_cast<std::size_t>(rnd(0, static_cast<int>(panels.size()) - 1))]);
      p->SetNumBlock(rnd(1, 3));
      p->SetImage(picture(rnd(2, 30), rnd(2, 24), p->GetNumBlock()));
      p->SetOffsetX(rnd(-8, kW));
      p->SetOffsetY(rnd(-8, kH));
      p->SetMaskMode(static_cast<TMaskMode>(rnd(0, 1) * 2));  // opaque or colour key
      p->SetColorKey(RvRGB(0xFF, 0, 0xFF));
      if (rnd(0, 5) == 0) {
        // A panel that draws itself: a fill of its own, or nothing.
        const std::uint32_t fill = static_cast<std::uint32_t>(rnd(1, 0xFFFFFF));
        const bool draws = rnd(0, 1);
        p->SetMaskMode(mmCustom);
        p->OnDraw = TLuDrawEvent(nullptr, [fill, draws](TObject*, TLuRGBBits* d, int x, int y, int, int, int dx, int dy) {
          if (draws) d->LuBoxFill(x, y, x + dx - 1, y + dy - 1, fill);
          return draws;
        });
        if (!draws) p->SetMaskMode(mmOpaque);
      }
      panels.push_back(p);
    }
    root->AllCreate();
    auto frame = MakeBits(kW, kH);
    ASSERT_TRUE(root->Draw(frame.get(), 0, 0));
    for (int step = 0; step < 40; ++step) {
      TLuRGBPanel* p = panels[static_cast<std::size_t>(rnd(1, static_cast<int>(panels.size()) - 1))];
      TLuRGBBits* pic = p->GetImage();
      switch (rnd(0, 9)) {
        case 0: p->SetOffsetX(rnd(-8, kW)); break;
        case 1: p->SetOffsetY(rnd(-8, kH)); break;
        case 2: p->SetVisible(!p->GetVisible()); break;
        case 3: p->SetCreated(!p->GetCreated()); break;
        case 4: p->SetBlockIndex(rnd(0, p->GetNumBlock() - 1)); break;
        // Sizes stay within the picture, which then covers the whole panel.
        case 5: p->SetSizeX(rnd(1, pic->Width())); break;
        case 6: p->SetSizeY(rnd(1, pic->Height() / p->GetNumBlock())); break;
        case 7: {
          // Reordering marks nothing: the caller marks the moved panel.
          TLuRGBPanel* parent = p->GetParent();
          if (!parent) break;
          if (rnd(0, 1)) {
            parent->RaiseOrder(p, parent->GetChild(rnd(-1, parent->GetChildCount())));
          } else {
            parent->DownOrder(p, parent->GetChild(rnd(-1, parent->GetChildCount())));
          }
          p->SetModify();
          break;
        }
        case 8: p->SetParent(panels[static_cast<std::size_t>(rnd(0, static_cast<int>(panels.size()) - 1))]); break;
        case 9:
          if (p->GetMaskMode() != mmCustom) p->SetMaskMode(p->GetMaskMode() == mmOpaque ? mmColorKey : mmOpaque);
          break;
      }
      if (rnd(0, 2) != 0) continue;  // several changes to a frame, now and then
      RvRectSet dirty;
      root->GetModifiedRectSet(&dirty);
      for (const RvRect& r : dirty) ASSERT_TRUE(RvRect(0, 0, kW, kH).InRect(r));
      ASSERT_TRUE(root->Update(frame.get(), 0, 0));
      ASSERT_FALSE(root->GetModified());
      auto fresh = MakeBits(kW, kH);
      ASSERT_TRUE(root->Draw(fresh.get(), 0, 0));
      ASSERT_EQ(paneltest::Pixels(*frame), paneltest::Pixels(*fresh)) << "round " << round << " step " << step;
    }
    // Children are destroyed before their parents by the owner; the pictures
    // outlive the panels.
  }
}

// Handlers that change the tree while it walks its children.
TEST_F(PanelTree, HandlersMayChangeTheTreeDuringWalks) {
  TLuRGBPanel* r = Make("R", nullptr, 0, 0, 100, 100);
  TLuRGBPanel* a = Make("A", r, 0, 0, 50, 50);
  TLuRGBPanel* b = Make("B", r, 20, 20, 50, 50);
  TLuRGBPanel* c = Make("C", r, 40, 40, 50, 50);
  TLuRGBPanel* elsewhere = Make("X", nullptr, 0, 0, 10, 10);
  std::vector<std::string> seen;
  auto note = [&seen](TObject* s) { seen.push_back(static_cast<TComponent*>(s)->Name()); };

  // Creating A takes its siblings away.
  a->OnCreate = TNotifyEvent(nullptr, [&](TObject* s) {
    note(s);
    b->SetParent(elsewhere);
    c->SetParent(a);
  });
  b->OnCreate = c->OnCreate = TNotifyEvent(nullptr, note);
  EXPECT_TRUE(r->AllCreate());
  EXPECT_EQ(seen, (std::vector<std::string>{"A", "C"}));  // C, now A's child, is created with A's subtree
  EXPECT_EQ(Order(r), "A");
  EXPECT_EQ(Order(a), "C");

  // Ticks that raise, hide and release siblings.
  b->SetParent(r);
  c->SetParent(r);
  r->AllCreate();
  seen.clear();
  a->OnAnime = TNotifyEvent(nullptr, [&](TObject* s) {
    note(s);
    r->RaiseOrder(a);
    c->Hide();
  });
  b->OnAnime = TNotifyEvent(nullptr, [&](TObject* s) {
    note(s);
    c->Release();
    b->SetParent(nullptr);
  });
  c->OnAnime = TNotifyEvent(nullptr, note);
  r->Anime();
  r->Anime();
  EXPECT_GE(seen.size(), 3u);

  // Drawing while an OnDraw handler re-parents and hides panels.
  b->SetParent(r);
  c->SetParent(r);
  r->AllCreate();
  auto dest = MakeBits(100, 100);
  int draws = 0;
  a->OnDraw = TLuDrawEvent(nullptr, [&](TObject*, TLuRGBBits*, int, int, int, int, int, int) {
    ++draws;
    c->SetParent(a);
    b->Hide();
    return false;
  });
  EXPECT_TRUE(r->Draw(dest.get()));
  EXPECT_GE(draws, 1);

  // A change handler that hides and re-parents siblings during the spread.
  b->Show();
  c->SetParent(r);
  a->OnDraw = nullptr;
  bool changed = false;
  b->OnChange = TNotifyEvent(nullptr, [&](TObject*) {
    if (changed) return;
    changed = true;
    c->Hide();
    a->SetParent(b);
  });
  r->SetModify();
  b->OnChange = nullptr;

  // The wheel handler reorders and releases.
  a->SetParent(r);
  c->Show();
  r->AllCreate();
  a->OnMouseWheel = b->OnMouseWheel = c->OnMouseWheel =
      TMouseWheelEvent(nullptr, [&](TObject* s, TShiftState, int, const TPoint&, bool&) {
        note(s);
        r->DownOrder(static_cast<TLuRGBPanel*>(s));
        c->Release();
      });
  bool handled = false;
  r->MouseWheel({}, 120, TPoint{0, 0}, handled);

  // Deactivation handlers reorder during the active chain's walk.
  r->AllCreate();
  r->SetActive();
  int raises = 0;
  a->OnDeactivate = b->OnDeactivate = TNotifyEvent(nullptr, [&](TObject*) {
    if (++raises < 6) r->RaiseOrder(r->GetChild(0));
  });
  r->RaiseOrder(a);
  r->RaiseOrder(b);

  // Releasing the tree while release handlers move panels about.
  a->OnRelease = TNotifyEvent(nullptr, [&](TObject*) { c->SetParent(elsewhere); });
  b->OnRelease = TNotifyEvent(nullptr, [&](TObject*) { a->SetParent(nullptr); });
  r->AllRelease();
  EXPECT_FALSE(r->GetCreated());
}

// A subclass's StatusClear may take itself out of the tree.
class Leaving : public TLuRGBPanel {
 public:
  using TLuRGBPanel::TLuRGBPanel;
  void StatusClear() override {
    TLuRGBPanel::StatusClear();
    if (GetParent() && leave) {
      leave = false;
      SetParent(nullptr);
    }
  }
  bool leave = true;
};

TEST_F(PanelTree, StatusClearOfASubclassMayDetachIt) {
  TLuRGBPanel* r = Make("R", nullptr, 0, 0, 100, 100);
  TLuRGBPanel* b = Make("B", r, 0, 0, 10, 10);
  auto* a = new Leaving(&owner, r);
  r->StatusClear();
  EXPECT_EQ(a->GetParent(), nullptr);
  EXPECT_EQ(r->GetChildCount(), 1);
  EXPECT_EQ(r->GetChild(0), b);
  EXPECT_FALSE(b->GetModifiedSet().empty());
}

TEST_F(PanelTree, DestroyingAParentDetachesItsChildren) {
  TLuRGBPanel* r = Make("R", nullptr, 0, 0, 100, 100);
  TLuRGBPanel* a = Make("A", r, 0, 0, 10, 10);
  TLuRGBPanel* a1 = Make("a", a, 0, 0, 10, 10);
  TLuRGBPanel* b = Make("B", r, 0, 0, 10, 10);
  r->AllCreate();
  delete a;
  EXPECT_EQ(Order(r), "B");
  EXPECT_EQ(a1->GetParent(), nullptr);
  EXPECT_TRUE(a1->GetActive());  // a created root of its own activates itself
  delete r;
  EXPECT_EQ(b->GetParent(), nullptr);
}

}  // namespace
