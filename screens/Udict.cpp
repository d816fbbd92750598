#include "screens/Udict.h"

#include <algorithm>
#include <cstdio>

#include "archive/Rvfileman.h"
#include "devices/Dinputu.h"
#include "game/Gamedef.h"
#include "game/Gamefunc.h"
#include "game/Maint.h"
#include "graphics/Lurgbbits.h"
#include "platform/Formreader.h"
#include "screens/Umestext.h"

VN_DECLARE_FORM(Udict)

TDictUnit* DictUnit = nullptr;

namespace {

constexpr int kSeDecide = 0;
constexpr int kSeCancel = 1;
constexpr int kSeFocus = 3;
constexpr int kButtonCancel = 1;
constexpr unsigned kTextPixel = 0xFFFFFF;
constexpr int kTextRate = 128;

}  // namespace

TDictUnit::TDictUnit(TComponent* owner) : TScreenModule(owner) {
  platform::ReadForm(this, VN_FORM(Udict));
  SetRootPanel(DictWin);
  AddTree(DictTextMaker);
  textPanels_[0] = DictText1;
  textPanels_[1] = DictText2;
  ownMaker_ = std::make_unique<TTextGlyphMaker>(DictTextMaker);
  maker_ = ownMaker_.get();
}

TDictUnit::~TDictUnit() {
  Release();
  if (DictUnit == this) DictUnit = nullptr;
}

const platform::TClassInfo& TDictUnit::StaticClass() {
  using T = TDictUnit;
  static const platform::TClassInfo& info = []() -> const platform::TClassInfo& {
    platform::TClassBuilder<T, TScreenModule> b("TDictUnit");
    b.Field("DictWin", &T::DictWin)
        .Field("DictTextMaker", &T::DictTextMaker)
        .Field("DictText1", &T::DictText1)
        .Field("DictText2", &T::DictText2)
        .Field("CursorPanel", &T::CursorPanel)
        .Field("ScrollBar", &T::ScrollBar)
        .Field("ScrollArea", &T::ScrollArea)
        .Field("Slider", &T::Slider)
        .Field("DictList", &T::DictList)
        .Field("DictTerm", &T::DictTerm)
        .Field("DictExit", &T::DictExit);
    b.Handler("DictWinMouseDown", &T::DictWinMouseDown)
        .Handler("DictWinMouseWheel", &T::DictWinMouseWheel)
        .Handler("DictTextMakerCreate", &T::DictTextMakerCreate)
        .Handler("DictTextMakerRelease", &T::DictTextMakerRelease)
        .Handler("DictText1MouseMove", &T::DictText1MouseMove)
        .Handler("DictText1MouseDown", &T::DictText1MouseDown)
        .Handler("DictText1MouseLeave", &T::DictText1MouseLeave)
        .Handler("DictTextDraw", &T::DictTextDraw)
        .Handler("CursorPanelDraw", &T::CursorPanelDraw)
        .Handler("ScrollAreaMouseMove", &T::ScrollAreaMouseMove)
        .Handler("ScrollAreaMouseDown", &T::ScrollAreaMouseDown)
        .Handler("ModeChangeClick", &T::ModeChangeClick)
        .Handler("DictExitClick", &T::DictExitClick);
    return b.Register();
  }();
  return info;
}
VN_REGISTER_CLASS(TDictUnit)

// ---- Life cycle ------------------------------------------------------------------------

void TDictUnit::ReadTables() {
  table_.Clear();
  RvFileMan* files = Files();
  if (!files) return;
  RvStringList source;
  // A missing file is no error: that part stays empty.
  if (RvStream* s = files->FileIsExist("Dict.txt") ? files->Open("Dict.txt") : nullptr) {
    source.LoadFromStream(s);
    files->Close(s);
    table_.ReadText(source);
  }
  if (RvStream* s = files->FileIsExist("DictSort.txt") ? files->Open("DictSort.txt") : nullptr) {
    source.LoadFromStream(s);
    files->Close(s);
    table_.ReadSort(source);
  }
  maxScroll_ = table_.count - kRows;
}

bool TDictUnit::InitModule() {
  ReadTables();
  RvFileMan* files = Files();
  try {
    if (!LoadPanelImage(DictWin, files, "DictBase.png") ||
        !LoadPanelImage(ScrollBar, files, "DictScrollbar.png") ||
        !LoadPanelImage(Slider, files, "DictSlider.png") ||
        !LoadProgramImage(DictList, files, "DictListBtn") ||
        !LoadProgramImage(DictTerm, files, "DictTermBtn") ||
        !LoadProgramImage(DictExit, files, "CmExit"))
      return false;
  } catch (const EResourceError& e) {
    std::fprintf(stderr, "Glossary: %s: %s\n", e.Message().c_str(), e.Entry().c_str());
    return false;
  }
  if (!DictTextMaker->GetBufferMade()) return false;
  for (int i = 0; i < 2; ++i) {
    TLuRGBPanel* panel = textPanels_[i];
    auto* layer = new (std::nothrow) TLuAlpha(nullptr);
    if (!layer) return false;
    layers_[i] = layer;
    layer->Resize(panel->GetSizeX(), panel->GetSizeY());
    if (!layer->Create()) return false;
    layer->Fill(0);
    panel->SetAlpha(layer);
    panel->SetMaskMode(mmCustom);
  }
  return true;
}

void TDictUnit::ReleaseModule() {
  for (int i = 0; i < 2; ++i) {
    if (textPanels_[i]) textPanels_[i]->SetAlpha(nullptr);
    delete layers_[i];
    layers_[i] = nullptr;
  }
  ReleasePanelImage(DictWin);
  ReleasePanelImage(ScrollBar);
  ReleasePanelImage(Slider);
  for (TLuRGBPBtn* b : {DictList, DictTerm, DictExit}) ReleaseProgramImage(b);
}

void TDictUnit::DictTextMakerCreate(TObject* sender) {
  if (auto* maker = dynamic_cast<TLuRGBText*>(sender))
    maker->MakeBuffer(GameBitDepth == bd32 ? pf32_888 : pf24_888);
}

void TDictUnit::DictTextMakerRelease(TObject* sender) {
  if (auto* maker = dynamic_cast<TLuRGBText*>(sender)) maker->ReleaseBuffer();
}

void TDictUnit::SetGlyphMakerForTesting(TGlyphMaker* maker) {
  maker_ = maker ? maker : ownMaker_.get();
}

TLuAlpha* TDictUnit::TextLayer(int panel) const {
  return panel == 0 || panel == 1 ? layers_[panel] : nullptr;
}

// ---- Showing ----------------------------------------------------------------------------

void TDictUnit::Open(int mode, int entry, int previous) {
  if (!IsMade()) return;
  mode_ = mode != 0 ? 1 : 0;
  switchable_ = mode_ == 1;
  termA_ = entry >= 0 && entry < dict::kEntries ? entry : -1;
  termB_ = previous >= 0 && previous < dict::kEntries ? previous : -1;
  scroll_ = 0;
  cursor_ = 0;
  blink_ = 0;
  if (mode_ == 1) {
    ScrollBar->Hide();
    ShowEntry(0, termA_);
    ShowEntry(1, termB_);
  } else {
    ScrollBar->Show();
    ShowList(0);
    SelectRow(0);
  }
  SetCursor(-1);
  DictList->SetVisible(switchable_ != 0);
  DictTerm->Hide();
}

void TDictUnit::UpdateProc(int) {}

void TDictUnit::RenderLine(TLuAlpha* layer, int r, const RvString& text) {
  if (!layer || text.IsEmpty() || !maker_) return;
  TLuAlpha* plane = maker_->Render(text.c_str(), text.Length());
  if (!plane || !plane->Created()) return;
  const int w = std::min(plane->Width(), layer->Width());
  const int h = std::min(plane->Height(), kRowPitch);
  layer->Draw(0, r * kRowPitch, plane, 0, 0, w, std::min(h, layer->Height() - r * kRowPitch));
}

void TDictUnit::ShowEntry(int panel, int entry) {
  if ((panel != 0 && panel != 1) || !IsMade()) return;
  TLuRGBPanel* p = textPanels_[panel];
  if (entry < 0 || entry >= dict::kEntries) {
    p->Hide();
    return;
  }
  TLuAlpha* layer = layers_[panel];
  layer->Fill(0);
  const int lines = std::min(table_.entries[entry].count, kRows);
  for (int i = 0; i < lines; ++i) RenderLine(layer, i, table_.Line(entry, i));
  p->Show();
  p->SetModify();
}

void TDictUnit::ShowList(int s) {
  if (!IsMade()) return;
  if (s >= 0 && s <= maxScroll_) scroll_ = s;
  TLuAlpha* layer = layers_[0];
  layer->Fill(0);
  for (int r = 0; r < kRows && scroll_ + r < table_.count; ++r)
    RenderLine(layer, r, table_.Line(table_.order[scroll_ + r], 0));
  DictText1->Show();
  DictText1->SetModify();
  UpdateSlider();
}

void TDictUnit::UpdateSlider() {
  if (!IsMade()) return;
  int y;
  if (scroll_ < 0)
    y = 0;
  else if (maxScroll_ < scroll_)
    y = kSliderTravel;
  else if (maxScroll_ == 0)
    y = 0;
  else
    y = scroll_ * kSliderTravel / maxScroll_;
  Slider->SetOffsetY(y);
}

void TDictUnit::SelectRow(int r) {
  if (r >= 0 && r < kRows) cursor_ = r;
  const int at = scroll_ + cursor_;
  const int e = at >= 0 && at < dict::kEntries ? table_.order[at] : -1;
  ShowEntry(1, e >= 0 && e < table_.count ? e : -1);
}

void TDictUnit::SetCursor(int r) {
  if (!IsMade()) return;
  if (mode_ == 0 && r >= 0 && r < kRows) {
    CursorPanel->SetOffsetY(r * kRowPitch);
    CursorPanel->Show();
  } else {
    CursorPanel->Hide();
  }
}

int TDictUnit::RowAt(int y) {
  return y >= 0 && y < kRows * kRowPitch ? (y + 2) / kRowPitch : -1;
}

int TDictUnit::ScrollAt(int y) const {
  return maxScroll_ * std::min(std::max(y - 19, 0), kSliderTravel) / kSliderTravel;
}

void TDictUnit::Close() {
  if (Callback().IsValid())
    SendEvent(seClosed);
  else
    EndMainWait(0);
}

// ---- Handlers ----------------------------------------------------------------------------

void TDictUnit::DictText1MouseMove(TObject*, TShiftState, int, int y) {
  if (mode_ == 0) SetCursor(RowAt(y));
}

void TDictUnit::DictText1MouseLeave(TObject*) {
  if (mode_ == 0) SetCursor(-1);
}

void TDictUnit::DictText1MouseDown(TObject*, TMouseButton button, TShiftState, int, int y) {
  if (button == mbLeft) {
    if (mode_ != 0) return;
    PlaySystemSe(kSeDecide);
    const int row = RowAt(y);
    SetCursor(row);
    SelectRow(row);
  } else if (button == mbRight) {
    PlaySystemSe(kSeCancel);
    Close();
  }
}

void TDictUnit::ScrollAreaMouseDown(TObject*, TMouseButton button, TShiftState, int, int y) {
  if (button == mbLeft) {
    PlaySystemSe(kSeDecide);
    ShowList(ScrollAt(y));
  } else if (button == mbRight) {
    PlaySystemSe(kSeCancel);
    Close();
  }
}

void TDictUnit::ScrollAreaMouseMove(TObject*, TShiftState shift, int, int y) {
  if (shift.Contains(ssLeft)) ShowList(ScrollAt(y));
}

void TDictUnit::DictWinMouseWheel(TObject*, TShiftState, int delta, const TPoint&, bool& handled) {
  if (mode_ != 0) return;
  handled = true;
  // The wheel stops one short of the maximum that the scroll bar reaches.
  if (delta < 0) {
    if (scroll_ < maxScroll_ - 1) {
      PlaySystemSe(kSeFocus);
      ShowList(scroll_ + 1);
    }
  } else if (delta > 0 && scroll_ > 0) {
    PlaySystemSe(kSeFocus);
    ShowList(scroll_ - 1);
  }
}

void TDictUnit::ModeChangeClick(TObject*) {
  if (!switchable_) return;
  PlaySystemSe(kSeDecide);
  if (mode_ == 1) {
    mode_ = 0;
    ScrollBar->Show();
    ShowList(scroll_);
    SelectRow(cursor_);
    DictList->Hide();
    DictTerm->Show();
    SetCursor(-1);
  } else {
    mode_ = 1;
    ScrollBar->Hide();
    ShowEntry(0, termA_);
    ShowEntry(1, termB_);
    DictList->Show();
    DictTerm->Hide();
  }
}

void TDictUnit::DictExitClick(TObject*) {
  PlaySystemSe(kSeDecide);
  Close();
}

void TDictUnit::DictWinMouseDown(TObject*, TMouseButton button, TShiftState, int, int) {
  if (button != mbRight) return;
  PlaySystemSe(kSeCancel);
  Close();
}

// ---- Hooks and drawing -----------------------------------------------------------------------

void TDictUnit::InputProc(int, TDInputUnit* input) {
  if (!IsMade()) return;
  if (CursorPanel->GetVisible()) {
    blink_ = blink_ + 1 >= kBlinkSteps ? 0 : blink_ + 1;
    CursorPanel->SetModify();
  }
  if (input && input->IsButtonPush(kButtonCancel)) Close();
}

bool TDictUnit::DictTextDraw(TObject* sender, TLuRGBBits* dest, int x, int y, int sx, int sy,
                             int dx, int dy) {
  FillPanelBlock(static_cast<TLuRGBPanel*>(sender), dest, x, y, sx, sy, dx, dy, kTextPixel,
                 kTextRate);
  return true;
}

bool TDictUnit::CursorPanelDraw(TObject*, TLuRGBBits* dest, int x, int y, int, int, int dx,
                                int dy) {
  if (!dest || dx <= 0 || dy <= 0) return true;
  const int k = blink_;
  const unsigned long t = static_cast<unsigned long>(k < 8 ? 128 + 8 * k : 128 + 8 * (16 - k));
  dest->ToneChange(x, y, x + dx - 1, y + dy - 1, t << 16 | t << 8 | t);
  return true;
}
