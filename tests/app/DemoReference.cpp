#include "app/DemoReference.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>

#include "archive/Rvfileman.h"
#include "graphics/Lurgbbits.h"
#include "graphics/Rvpng.h"
#include "platform/Codepage.h"
#include "platform/Tfont.h"
#include "screens/Umestext.h"
#include "widgets/Lurgbtext.h"

namespace demoref {
namespace {

std::unique_ptr<RvFileMan> OpenPack(const std::string& path) {
  auto files = std::make_unique<RvFileMan>();
  if (!files->InitPack(RvString(path.c_str()))) return nullptr;
  return files;
}

Picture Decode(RvFileMan* files, const std::string& name) {
  Picture p;
  if (!files) return p;
  RvMemoryStream* s = files->Load(RvString(name.c_str()));
  if (!s) return p;
  unsigned char* pixels = nullptr;
  unsigned char* alpha = nullptr;
  int w = 0, h = 0;
  const bool withAlpha = ChkChannelPng(s) == 4;
  s->SetPosition(0);
  const bool ok = withAlpha ? LoadPng(s, &pixels, &alpha, &w, &h, pf32_888)
                            : LoadPng(s, &pixels, &w, &h, pf32_888);
  files->Release(s);
  if (!ok) return p;
  p.width = w;
  p.height = h;
  const std::size_t n = static_cast<std::size_t>(w) * h;
  p.rgb.resize(n * 3);
  p.alpha.assign(n, 255);
  for (std::size_t i = 0; i < n; ++i) {
    // pf32_888 is blue, green, red, unused.
    p.rgb[3 * i] = pixels[4 * i + 2];
    p.rgb[3 * i + 1] = pixels[4 * i + 1];
    p.rgb[3 * i + 2] = pixels[4 * i];
    if (alpha) p.alpha[i] = alpha[i];
  }
  std::free(pixels);
  std::free(alpha);
  return p;
}

// What the reference needs of a sprite definition file: the images' source
// rectangles and the parts' places and images.
struct SpriteSheet {
  int width = 0, height = 0;
  struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
  };
  std::map<int, Rect> images;
  struct Part {
    int x = 0, y = 0, image = -1;
  };
  std::map<int, Part> parts;
};

SpriteSheet ParseSheet(const std::string& text) {
  SpriteSheet sheet;
  std::istringstream in(text);
  std::string line, section;
  int id = -1;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      section = line;
      id = -1;
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const int value = std::atoi(line.c_str() + eq + 1);
    if (section == "[BASE]") {
      if (key == "WIDTH") sheet.width = value;
      if (key == "HEIGHT") sheet.height = value;
    } else if (key == "ID") {
      id = value;
    } else if (section == "[IMG]" && id >= 0) {
      SpriteSheet::Rect& r = sheet.images[id];
      if (key == "POSX") r.x = value;
      if (key == "POSY") r.y = value;
      if (key == "WIDTH") r.w = value;
      if (key == "HEIGHT") r.h = value;
    } else if (section == "[ENTRY]" && id >= 0) {
      SpriteSheet::Part& p = sheet.parts[id];
      if (key == "POSX") p.x = value;
      if (key == "POSY") p.y = value;
      if (key == "IMG_ID") p.image = value;
    }
  }
  return sheet;
}

// Rounds towards minus infinity, as the pixel kernels do for a falling
// difference too.
int FloorDiv(int num, int den) {
  return num >= 0 ? num / den : -((-num + den - 1) / den);
}

void Blend(Screen& screen, const Picture& picture, int dx, int dy, int opacity) {
  // A picture without alpha drawn at a constant opacity out of 128: each
  // channel moves floor((s - d) x opacity / 128) towards the picture.
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      const int qx = dx + x, qy = dy + y;
      if (qx < 0 || qx >= kWidth || qy < 0 || qy >= kHeight) continue;
      const std::size_t from = (static_cast<std::size_t>(y) * picture.width + x) * 3;
      const std::size_t to = (static_cast<std::size_t>(qy) * kWidth + qx) * 3;
      for (int c = 0; c < 3; ++c) {
        const int s = picture.rgb[from + c], d = screen[to + c];
        screen[to + c] = static_cast<std::uint8_t>(d + FloorDiv((s - d) * opacity, 128));
      }
    }
}

}  // namespace

Screen FromPpm(const std::string& ppm) {
  const std::string header =
      "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
  const std::size_t size = static_cast<std::size_t>(kWidth) * kHeight * 3;
  if (ppm.size() != header.size() + size || ppm.compare(0, header.size(), header) != 0) return {};
  return Screen(ppm.begin() + static_cast<std::ptrdiff_t>(header.size()), ppm.end());
}

DemoPictures::DemoPictures(const std::string& folder)
    : main_(OpenPack(folder + "/Trial.pak")),
      bg_(OpenPack(folder + "/EvBG.pak")),
      chars_(OpenPack(folder + "/EvCG.pak")) {}

DemoPictures::~DemoPictures() = default;

Picture DemoPictures::Main(const std::string& name) const {
  return Decode(main_.get(), name);
}
Picture DemoPictures::Background(const std::string& name) const {
  return Decode(bg_.get(), name);
}
Picture DemoPictures::Sprite(const std::string& name) const {
  return Decode(chars_.get(), name);
}

std::string DemoPictures::SpriteText(const std::string& name) const {
  if (!chars_) return {};
  RvMemoryStream* s = chars_->Load(RvString(name.c_str()));
  if (!s) return {};
  std::string text(static_cast<const char*>(s->GetMemory()),
                   static_cast<std::size_t>(s->GetSize()));
  chars_->Release(s);
  return text;
}

void Draw(Screen& screen, const Picture& picture, int sx, int sy, int w, int h, int dx, int dy) {
  if (screen.size() != static_cast<std::size_t>(kWidth) * kHeight * 3) return;
  for (int y = 0; y < h; ++y) {
    const int py = sy + y, qy = dy + y;
    if (py < 0 || py >= picture.height || qy < 0 || qy >= kHeight) continue;
    for (int x = 0; x < w; ++x) {
      const int px = sx + x, qx = dx + x;
      if (px < 0 || px >= picture.width || qx < 0 || qx >= kWidth) continue;
      const std::size_t from = static_cast<std::size_t>(py) * picture.width + px;
      const std::size_t to = (static_cast<std::size_t>(qy) * kWidth + qx) * 3;
      const int a = picture.alpha[from];
      for (int c = 0; c < 3; ++c) {
        const int s = picture.rgb[3 * from + c], d = screen[to + c];
        screen[to + c] = static_cast<std::uint8_t>((s * a + d * (255 - a)) / 255);
      }
    }
  }
}

void DrawBlock(Screen& screen, const Picture& picture, int blockHeight, int block, int dx, int dy) {
  Draw(screen, picture, 0, blockHeight * block, picture.width, blockHeight, dx, dy);
}

void Tone(Screen& screen, int x, int y, int w, int h, int v) {
  for (int qy = std::max(0, y); qy < std::min(kHeight, y + h); ++qy)
    for (int qx = std::max(0, x); qx < std::min(kWidth, x + w); ++qx)
      for (int c = 0; c < 3; ++c) {
        std::uint8_t& p = screen[(static_cast<std::size_t>(qy) * kWidth + qx) * 3 + c];
        p = static_cast<std::uint8_t>(p * v / 128);
      }
}

void Cursor(Screen& screen, const DemoPictures& demo, int x, int y) {
  const Picture sheet = demo.Main("Cursor.png");
  Draw(screen, sheet, 0, 0, 32, 32, x, y);
}

Screen TitleAtRest(const DemoPictures& demo, int focus, bool finished) {
  Screen screen(static_cast<std::size_t>(kWidth) * kHeight * 3, 0);
  const Picture back = demo.Main("TitleBG.png");
  Draw(screen, back, 0, 0, back.width, back.height, 0, 0);
  // The buttons top to bottom, at x 0; the demo's menu buttons show block 0
  // plain, 1 focused and 2 disabled.
  const char* names[8] = {"TitleStart", "TitleLoad", "TitleAlbum",  "TitleSound",
                          "TitleBonus", "TitleDict", "TitleOption", "TitleExit"};
  const int ys[8] = {31, 86, 141, 196, 251, 306, 361, 440};
  for (int i = 0; i < 8; ++i) {
    const Picture button = demo.Main(std::string(names[i]) + ".png");
    const bool disabled = !finished && (i == 2 || i == 3 || i == 4);
    const int block = disabled ? 2 : i == focus ? 1 : 0;
    DrawBlock(screen, button, button.height / 3, block, 0, ys[i]);
  }
  return screen;
}

void DialogOver(Screen& screen, const DemoPictures& demo, const std::string& message, int focus) {
  Tone(screen, 0, 0, kWidth, kHeight, 64);
  const Picture frame = demo.Main("DlgBase.png");
  const int fx = (kWidth - frame.width) / 2, fy = (kHeight - frame.height) / 2;
  Draw(screen, frame, 0, 0, frame.width, frame.height, fx, fy);
  const Picture text = demo.Main(message);
  Draw(screen, text, 0, 0, 512, 96, fx + 8, fy + 8);
  // The buttons show block 0 plain and 1 highlighted.
  const Picture yes = demo.Main("DlgBtnYes.png");
  const Picture no = demo.Main("DlgBtnNo.png");
  DrawBlock(screen, yes, yes.height / 4, focus == 0 ? 1 : 0, fx + 120, fy + 104);
  DrawBlock(screen, no, no.height / 4, focus == 1 ? 1 : 0, fx + 300, fy + 104);
}

void MessageWindowOver(Screen& screen, const DemoPictures& demo, int waitFrame) {
  // The window stands at (0, 332); its back at (69, 37) inside it, at the
  // opacity of the default 30 % transparency, 89 of 128; the frame at
  // (47, 0) over it, with the buttons inside the frame.
  const int winX = 0, winY = 332;
  const Picture back = demo.Main("MesBack.png");
  Blend(screen, back, winX + 69, winY + 37, 89);
  const Picture frame = demo.Main("MesFrame.png");
  const int fx = winX + 47, fy = winY;
  Draw(screen, frame, 0, 0, frame.width, frame.height, fx, fy);
  struct Button {
    const char* picture;
    int x, y;
  };
  const Button buttons[] = {{"MesHide.png", 874, 1},   {"MesDict.png", 834, 1},
                            {"MesAuto.png", 874, 41},  {"MesSkip.png", 874, 81},
                            {"MesJump.png", 874, 121}, {"MesSave.png", 844, 202},
                            {"MesLoad.png", 782, 202}, {"MesSetup.png", 874, 161}};
  for (const Button& b : buttons) {
    const Picture button = demo.Main(b.picture);
    DrawBlock(screen, button, button.height / 4, 0, fx + b.x, fy + b.y);
  }
  // The wait mark, placed in the window's parent.
  const Picture wait = demo.Main("MesWait.png");
  DrawBlock(screen, wait, wait.height / 4, waitFrame, 892, 490);
}

namespace {

// The window's text plane: 832 x 152, line n in rows 40 n .. 40 n + 31,
// rendered by the window's first line font (Gothic, 32 pixels a column,
// antialiased) through the text layer.
std::vector<std::uint8_t> MessageTextPlane(const std::vector<std::string>& lines) {
  constexpr int kPlaneW = 832, kPlaneH = 152;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(kPlaneW) * kPlaneH, 0);
  TLuRGBText label(nullptr);
  label.SetAutoSize(false);
  label.SetSizeX(832);
  label.SetSizeY(32);
  label.SetAntiAliase(true);
  label.SetFontSize(32);
  label.GetFont()->SetCharset(SHIFTJIS_CHARSET);
  label.GetFont()->SetHeight(-64);
  label.GetFont()->SetPitch(fpFixed);
  if (!label.MakeBuffer(pf32_888)) return out;
  TTextGlyphMaker maker(&label);
  TGlyphMakers makers;
  makers.line[0] = &maker;
  TLuAlpha plane(nullptr);
  plane.SetWidth(kPlaneW);
  plane.SetHeight(kPlaneH);
  if (!plane.Create()) return out;
  plane.Fill(0);  // as the window clears its text
  for (std::size_t n = 0; n < lines.size() && n < 4; ++n) {
    char cell[kTextCellBytes] = {};
    const std::optional<std::string> bytes = platform::Utf8ToCp932(lines[n]);
    if (!bytes) continue;
    FillLine(cell, 0, kTextCellColumns, RvString(bytes->c_str()));
    DrawTextLine(makers, cell, kTextCellColumns, &plane, 0, 40 * static_cast<int>(n), 0);
  }
  plane.GetAlpha(0, 0, kPlaneW, kPlaneH, out.data());
  return out;
}

// A colour laid over the screen through a coverage plane at (x, y): per
// channel dst + floor((colour - dst) x k / 128) with k = (a + 1) >> 1, or in
// the vector form dst + floor((colour - dst) x m / 256), m = a but 256 for
// 255.
void FillThrough(Screen& screen, const std::vector<std::uint8_t>& plane, int pw, int ph, int x,
                 int y, int colour, bool vector) {
  for (int py = 0; py < ph; ++py)
    for (int px = 0; px < pw; ++px) {
      const int a = plane[static_cast<std::size_t>(py) * pw + px];
      if (a == 0) continue;
      const int qx = x + px, qy = y + py;
      if (qx < 0 || qx >= kWidth || qy < 0 || qy >= kHeight) continue;
      for (int c = 0; c < 3; ++c) {
        std::uint8_t& d = screen[(static_cast<std::size_t>(qy) * kWidth + qx) * 3 + c];
        const int diff = colour - d;
        const int num = vector ? diff * (a == 255 ? 256 : a) : diff * ((a + 1) >> 1);
        const int den = vector ? 256 : 128;
        d = static_cast<std::uint8_t>(d + FloorDiv(num, den));
      }
    }
}

}  // namespace

void MessageTextOver(Screen& screen, const std::vector<std::string>& lines) {
  const std::vector<std::uint8_t> plane = MessageTextPlane(lines);
  // The game's buffers take the vector kernels where the processor has
  // them; the last pixels of a row, which those do in the plain form, carry
  // no text here.
  const bool vector = LuCPUID().IsMmxSupport();
  // The text panel at (18, 8) inside the back at (69, 369); its shadow at
  // (20, 10), drawn first.
  FillThrough(screen, plane, 832, 152, 69 + 20, 369 + 10, 0, vector);
  FillThrough(screen, plane, 832, 152, 69 + 18, 369 + 8, 255, vector);
}

Screen SaveScreenAtRest(const DemoPictures& demo, bool save) {
  Screen screen(static_cast<std::size_t>(kWidth) * kHeight * 3, 0);
  const Picture back = demo.Main(save ? "SaveBaseS.png" : "SaveBaseL.png");
  Draw(screen, back, 0, 0, back.width, back.height, 0, 0);
  // In the form's order: the page buttons, the page number (block = page),
  // the close button; the demo's buttons show block 0 plain. No slot has
  // the focus yet, so the highlight is hidden.
  const Picture left = demo.Main("SaveBtnLeft.png");
  DrawBlock(screen, left, left.height / 4, 0, 758, 41);
  const Picture right = demo.Main("SaveBtnRight.png");
  DrawBlock(screen, right, right.height / 4, 0, 859, 41);
  const Picture page = demo.Main("SavePage.png");
  DrawBlock(screen, page, page.height / 9, 0, 797, 43);
  const Picture close = demo.Main("CmExit.png");
  DrawBlock(screen, close, close.height / 4, 0, 879, 516);
  return screen;
}

Screen Stage(const DemoPictures& demo, const std::string& background,
             const std::vector<StageSprite>& sprites) {
  Screen screen(static_cast<std::size_t>(kWidth) * kHeight * 3, 0);
  const Picture back = demo.Background(background);
  Draw(screen, back, 0, 0, back.width, back.height, 0, 0);
  for (const StageSprite& s : sprites) {
    char name[32];
    std::snprintf(name, sizeof name, "chr%03d", s.id);
    const Picture sheet = demo.Sprite(std::string(name) + ".png");
    const SpriteSheet def = ParseSheet(demo.SpriteText(std::string(name) + ".ini"));
    // A stand position's point is ((2 slot + 2) x 64, 0); the sprite's
    // bottom edge lies on the stage's.
    const int left = (2 * s.slot + 2) * 64 - def.width / 2;
    const int top = kHeight - def.height;
    for (const auto& [index, part] : def.parts) {
      const int image = index == 1 ? s.eyesImage : index == 2 ? s.mouthImage : part.image;
      const auto it = def.images.find(image);
      if (it == def.images.end()) continue;
      const SpriteSheet::Rect& r = it->second;
      Draw(screen, sheet, r.x, r.y, r.w, r.h, left + part.x, top + part.y);
    }
  }
  return screen;
}

}  // namespace demoref
