// The main window on the headless backends with a data folder for screens:
// the window's fixture (scripted clock and timer, per-test settings folder,
// Cursor.png and Wait.bmp in "Trial_Pak"), plus every picture and animation
// of the adventure scene's sub-windows in that folder, so that a screen made
// after ShowScreen() loads from the window's own FileMan. Helpers put the
// window in the panel state, step frames and read the presented page.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "game/Gamedef.h"
#include "game/Gamef.h"
#include "support/GameFormFixture.h"
#include "support/SubwinData.h"

namespace screentest {

class ScreenTest : public gameform::GameFormTest {
 protected:
  void SetUp() override {
    gameform::GameFormTest::SetUp();
    subwindata::Write(DataFolder());
  }

  // The folder the window's FileMan reads ("Trial_Pak").
  std::filesystem::path DataFolder() const {
    return std::filesystem::path(folder_.path()) / "Trial_Pak";
  }
  // A file of the data folder written (or replaced) with these bytes.
  void WriteData(const std::string& name, const std::string& bytes) {
    folder_.Write("Trial_Pak/" + name, bytes);
  }
  void RemoveData(const std::string& name) { std::filesystem::remove(DataFolder() / name); }

  // The window made and shown, its FileMan open on the data folder, drawing
  // the root panel's tree (draw state 3) with the cursor hidden, so that the
  // page shows the panels alone, and the hooks and input running as inside
  // a wait of the game thread.
  TGameForm& ShowScreen() {
    TGameForm& f = ShowForm();
    f.SetCursorKind(-1);
    f.EnterPanelState();
    f.SetHooksSuspended(false);
    platform::StepHeadlessVBlank();
    return f;
  }

  // Frame steps, each with the headless screen's vertical blank.
  void Steps(int n) {
    for (int i = 0; i < n; ++i) Step();
  }

  // A mouse record queued as the window's thread queues it.
  void QueueMouse(std::uint8_t kind, int x, int y, TMouseButton button = mbLeft) {
    TMesQueue r;
    r.kind = kind;
    r.x = x;
    r.y = y;
    r.button = button;
    form_->PushInput(r);
  }
  // A press and release at one point: a click on what lies there.
  void QueueClick(int x, int y, TMouseButton button = mbLeft) {
    QueueMouse(TMesQueue::kMouseMove, x, y);
    QueueMouse(TMesQueue::kMouseDown, x, y, button);
    QueueMouse(TMesQueue::kMouseUp, x, y, button);
  }

  // The pixel of the presented page, without the letterbox bars.
  std::uint32_t PagePixel(const platform::ShownImage& img, int x, int y) const {
    return img.At(x, y + form_->PictureOffset()) & 0xFFFFFFu;
  }
};

}  // namespace screentest
