// The movie screen: one movie from the "Movie" folder of the game's data,
// played full screen by the movie player (devices/Dshow.h). The picture goes
// either into MoviePanel, which the panel tree draws (draw state 3), or
// straight onto the display through the main window's movie draw hook (draw
// state 6); in that mode MoviePanel covers the picture, unseen, to take the
// clicks. The player may skip the movie once the skip delay has run out; when
// it ends or is skipped the screen can end the game thread's wait with a
// request.
//
// Life: Init, then per movie Open, Play, the hooks every frame, Close;
// Release. Open answers true even when the file does not open, so callers
// that care test IsPlaying.
//
// Threads: everything runs on the game thread, the hooks inside the game
// thread's waits; the frame work takes the main window's state lock and then
// its draw lock, in that order. The draw hook runs on the thread that redraws.
#pragma once

#include <cstdint>

#include "devices/Dshow.h"
#include "foundation/Rvstring.h"
#include "screens/Uscreen.h"
#include "widgets/Lurgbpanel.h"

class RvFileMan;
class TDInputUnit;

namespace DirectX {
class TDSurface;
}

class TMovieUnit : public TScreenModule {
 public:
  // Ticks after opening before a skip is taken.
  static constexpr int kSkipDelay = 30;
  // The logical buttons that skip.
  static constexpr int kSkipButtons[] = {0, 1, 8};

  explicit TMovieUnit(TComponent* owner);
  // Release.
  ~TMovieUnit() override;
  TMovieUnit(const TMovieUnit&) = delete;
  TMovieUnit& operator=(const TMovieUnit&) = delete;

  static const platform::TClassInfo& StaticClass();

  // Stores where the picture goes and the request posted at the end
  // (negative: none), then the module's Init with the file manager (the
  // panel has no picture): the panel made and, when not to the panel, the
  // movie draw hook installed. When a step raises, Release runs and the
  // exception passes on. Release (the module's) closes the movie, releases
  // the panel and empties the draw hook.
  bool Init(RvFileMan* fileMan, bool toPanel, int endRequest);

  void SetSkippable(bool on) { skippable_ = on ? 1 : 0; }
  bool GetSkippable() const { return skippable_ != 0; }

  // Opens "Movie\" + name, closing a movie open before; paused until Play.
  // Always true.
  bool Open(const RvString& name);
  void Play();
  bool IsPlaying() const;
  // The mute buffer played first, then the player closed.
  void Close();
  // Stops the movie and posts the end request when there is one; the movie
  // stays open until Close.
  void Finish();

  // The movie draw hook: the current frame at (0, offsetY) of target.
  void DrawFrame(DirectX::TDSurface* target, int offsetY);
  void DrawPanel();

  // The update hook: the skip delay, the next frame, the end.
  void UpdateProc(int ticks);
  // The input hook: button 0, 1 or 8 skips.
  void InputProc(int ticks, TDInputUnit* input);

  // Handler: any mouse button skips.
  void MoviePanelMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);

  bool IsOpen() const { return open_ != 0; }
  bool IsSkipAllowed() const { return skipAllowed_ != 0; }
  int GetSkipDelay() const { return skipDelay_; }
  bool GetToPanel() const { return toPanel_ != 0; }
  int GetEndRequest() const { return endRequest_; }
  TDShowStat& GetPlayer() { return player_; }

  // The screen's one panel, from the definition; Show attaches it.
  TLuRGBPanel* MoviePanel = nullptr;

 protected:
  bool InitModule() override;
  void ReleaseModule() override;

 private:
  std::int32_t toPanel_ = 0;
  std::int32_t endRequest_ = -1;
  std::uint8_t skippable_ = 1;
  std::uint8_t open_ = 0;
  std::uint8_t playing_ = 0;
  std::uint8_t skipAllowed_ = 0;
  std::int32_t skipDelay_ = 0;
  bool hookInstalled_ = false;  // the main window's movie draw hook is ours
  TDShowStat player_;
};

// The one movie screen; null while it does not exist.
extern TMovieUnit* MovieUnit;
