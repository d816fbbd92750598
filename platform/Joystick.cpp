/*
 * Holds the latest joystick snapshot in one mutex-guarded store, which publishers replace whole
 * and readers copy out. A JoystickDevice keeps only a device number and an acquired flag, and
 * compares that number with a fresh snapshot on each Acquire, Poll or GetDeviceState. The script
 * functions publish through the same path, so axes and buttons are normalised there too.
 */
#include "platform/Joystick.h"

#include <algorithm>
#include <mutex>

#include "platform/Joystickcore.h"

namespace platform {
namespace {

struct Published {
  std::mutex mutex;
  JoystickSnapshot snapshot;
  // Survives detach and reset, so a JoystickDevice from an earlier attachment cannot match a later
  // one.
  std::uint64_t lastDevice = 0;
};

Published& Store() {
  static Published store;
  return store;
}

JoystickState Normalised(const JoystickState& in) {
  JoystickState out;
  out.x = std::clamp(in.x, kJoystickAxisMin, kJoystickAxisMax);
  out.y = std::clamp(in.y, kJoystickAxisMin, kJoystickAxisMax);
  for (int i = 0; i < kJoystickButtons; ++i) out.buttons[i] = in.buttons[i] ? 0x80 : 0;
  return out;
}

}  // namespace

namespace detail {

std::uint64_t NewJoystickDevice() {
  Published& p = Store();
  std::lock_guard<std::mutex> lock(p.mutex);
  return ++p.lastDevice;
}

void PublishJoystick(const JoystickSnapshot& snapshot) {
  JoystickSnapshot s = snapshot;
  s.attached = std::max(s.attached, 0);
  s.state = s.device != 0 ? Normalised(snapshot.state) : JoystickState{};
  Published& p = Store();
  std::lock_guard<std::mutex> lock(p.mutex);
  p.snapshot = s;
}

}  // namespace detail

JoystickSnapshot ReadJoystickSnapshot() {
  Published& p = Store();
  std::lock_guard<std::mutex> lock(p.mutex);
  return p.snapshot;
}

int ScaleJoystickAxis(int raw) {
  // Raw 0 gives 32768 here; then (6553600 + 32767) / 65535 truncates to 100, and the result is 0.
  const std::int64_t from = std::clamp(raw, -32768, 32767) + std::int64_t{32768};  // 0..65535
  return static_cast<int>(-100 + (from * 200 + 32767) / 65535);
}

std::uint64_t FirstJoystick() {
  return ReadJoystickSnapshot().device;
}

InputResult JoystickDevice::Check(const JoystickSnapshot& now) const {
  // Loss is tested before acquisition, so a replaced joystick reports InputLost even when
  // unacquired.
  if (device_ == 0 || now.device != device_) return InputResult::InputLost;
  return acquired_ ? InputResult::Ok : InputResult::NotAcquired;
}

InputResult JoystickDevice::Acquire() {
  if (device_ == 0 || ReadJoystickSnapshot().device != device_) return InputResult::InputLost;
  acquired_ = true;
  return InputResult::Ok;
}

InputResult JoystickDevice::Poll() {
  return Check(ReadJoystickSnapshot());
}

InputResult JoystickDevice::GetDeviceState(JoystickState& out) {
  // One copy serves both the check and the result, so the state belongs to the device checked; out
  // is untouched unless Ok.
  const JoystickSnapshot now = ReadJoystickSnapshot();
  const InputResult r = Check(now);
  if (r == InputResult::Ok) out = now.state;
  return r;
}

std::uint64_t ScriptJoystickAttach() {
  JoystickSnapshot s;
  s.attached = 1;
  s.device = detail::NewJoystickDevice();
  detail::PublishJoystick(s);
  return s.device;
}

void ScriptJoystickDetach() {
  detail::PublishJoystick(JoystickSnapshot{});
}

void ScriptJoystickState(const JoystickState& state) {
  // The lock is released between this read and the publish, so writers must stay on one thread.
  JoystickSnapshot s = ReadJoystickSnapshot();
  if (s.device == 0) return;
  s.state = state;
  detail::PublishJoystick(s);
}

void ResetJoystickForTesting() {
  detail::PublishJoystick(JoystickSnapshot{});
}

}  // namespace platform
