// A memory manager of the test's own in place of the process's, with game
// pictures at 32 bits, so that a test can require that whatever a unit made
// it also freed: End gives the blocks the manager still held.
#pragma once

#include <memory>
#include <vector>

#include "foundation/Rvcallback.h"
#include "foundation/Rvmemman.h"
#include "game/Gamedef.h"

namespace testsupport {

class OwnMemMan {
 public:
  OwnMemMan() = default;
  OwnMemMan(const OwnMemMan&) = delete;
  OwnMemMan& operator=(const OwnMemMan&) = delete;
  ~OwnMemMan() {
    End();
    if (begun_) GameBitDepth = savedDepth_;
  }

  void Begin() {
    savedMemMan_ = MemMan;
    savedDepth_ = GameBitDepth;
    begun_ = true;
    mem_ = std::make_unique<RvMemMan>();
    mem_->OnNotRelease =
        RvMethodCallback2<OwnMemMan, void, RvMemMan*, RvMemPointer>(this, &OwnMemMan::NotRelease);
    MemMan = mem_.get();
    GameBitDepth = bd32;
  }

  // Ends the manager (once) and puts the process's back; the depth comes
  // back with the helper, after the test's last picture is gone.
  const std::vector<RvMemPointer>& End() {
    if (mem_) {
      mem_.reset();
      MemMan = savedMemMan_;
    }
    return left_;
  }

 private:
  void NotRelease(RvMemMan*, RvMemPointer p) { left_.push_back(p); }

  std::unique_ptr<RvMemMan> mem_;
  std::vector<RvMemPointer> left_;
  RvMemMan* savedMemMan_ = nullptr;
  RvBitDepth savedDepth_ = bdNone;
  bool begun_ = false;
};

}  // namespace testsupport
