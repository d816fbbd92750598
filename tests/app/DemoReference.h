// Reference pictures of the demo's still points, rendered by the test
// itself: the demo's own pictures, read out of its archives with the
// project's archive reader and PNG loader, placed at the screens' layout
// coordinates and blended here, so that a screenshot of the program can be
// held against how the screen is meant to be put together. Pictures are
// top-down RGB, three bytes a pixel, as the body of a binary PPM.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class RvFileMan;

namespace demoref {

inline constexpr int kWidth = 1024;
inline constexpr int kHeight = 576;

// A decoded picture: RGB pixels and its alpha (255 everywhere without an
// alpha channel).
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  std::vector<std::uint8_t> alpha;
};

// The screen: kWidth x kHeight RGB.
using Screen = std::vector<std::uint8_t>;

// The body of a binary PPM of the screen's size; empty when the text is not
// one.
Screen FromPpm(const std::string& ppm);

// The demo's data: its main archive, backgrounds and sprites.
class DemoPictures {
 public:
  explicit DemoPictures(const std::string& folder);
  ~DemoPictures();
  DemoPictures(const DemoPictures&) = delete;
  DemoPictures& operator=(const DemoPictures&) = delete;

  // A picture of the main archive, a background, a sprite sheet; an empty
  // picture (width 0) when it cannot be read.
  Picture Main(const std::string& name) const;
  Picture Background(const std::string& name) const;
  Picture Sprite(const std::string& name) const;
  // A sprite's definition file, as text.
  std::string SpriteText(const std::string& name) const;

 private:
  std::unique_ptr<RvFileMan> main_, bg_, chars_;
};

// ---- Composition -------------------------------------------------------------

// Draws the source rectangle (sx, sy, w, h) of the picture at (dx, dy),
// through its alpha, clipped to the screen. The demo's pictures drawn so
// have alpha 0 or 255 only, where every form of the game's kernels agrees.
void Draw(Screen& screen, const Picture& picture, int sx, int sy, int w, int h, int dx, int dy);
// Block `block` of a picture of blocks stacked top to bottom, each
// blockHeight high.
void DrawBlock(Screen& screen, const Picture& picture, int blockHeight, int block, int dx, int dy);
// Every channel of the rectangle times v / 128 (the screens' darkening).
void Tone(Screen& screen, int x, int y, int w, int h, int v);

// The game's own mouse cursor of the plain kind (cell 0 of its sheet, the
// hot spot at the cell's top-left corner) at the pointer (x, y), over
// everything else.
void Cursor(Screen& screen, const DemoPictures& demo, int x, int y);

// ---- Still points ------------------------------------------------------------

// The title at rest: its background and its eight buttons, the one of index
// `focus` focused, the album, the sound room and the bonus disabled until
// the game was finished once.
Screen TitleAtRest(const DemoPictures& demo, int focus, bool finished);

// The confirmation box over what was on the screen: the screen darkened to
// half, the frame centred, the message picture and the Yes and No buttons,
// `focus` 0 Yes, 1 No.
void DialogOver(Screen& screen, const DemoPictures& demo, const std::string& message, int focus);

// The message window at a text wait, over what was on the screen: its
// translucent back, its frame and its buttons (all plain), and the wait
// mark at frame `waitFrame` (0..3) of its loop; its text comes with
// MessageTextOver.
void MessageWindowOver(Screen& screen, const DemoPictures& demo, int waitFrame);

// The message window's text over a screen drawn by MessageWindowOver: the
// lines (UTF-8) rendered through the game's own text layer into the
// window's text plane, laid over the screen in black 2 pixels right and
// down and in white on top, as the window lays it.
void MessageTextOver(Screen& screen, const std::vector<std::string>& lines);

// The save screen (the load screen with save false) just opened on its
// first page without saves and without a focused slot: its base, the page
// buttons with the page number over them and the close button.
Screen SaveScreenAtRest(const DemoPictures& demo, bool save);

// A character on the stage: the sprite of id at stand position `slot`
// (0..6), its eyes and mouth showing the given images of its sheet.
struct StageSprite {
  int id;
  int slot;
  int eyesImage;
  int mouthImage;
};
// The stage alone (the windows hidden): the background, then the sprites
// from first to last.
Screen Stage(const DemoPictures& demo, const std::string& background,
             const std::vector<StageSprite>& sprites);

}  // namespace demoref
