/*
 * Keeps one process-wide pair of key tables, a focus flag and a focus counter behind a single
 * mutex, and hands out copies of them. Writers come in through detail::SetKey and
 * detail::SetFocus, which the script functions also call; readers copy a whole table under the
 * lock, so they never see half a change to it. KeyboardDevice adds a claim per object: Acquire
 * records the current focus counter, and GetDeviceState gives data only while the window is active
 * and the counter still matches.
 */
#include "platform/Keystate.h"

#include <cstring>
#include <mutex>

#include "platform/Keystatecore.h"

namespace platform {
namespace {

struct KeyTables {
  std::mutex mutex;
  std::uint8_t virtualKeys[kKeyTableSize] = {};
  std::uint8_t directKeys[kKeyTableSize] = {};
  bool active = false;
  std::uint64_t focusEpoch = 0;
};

KeyTables& Tables() {
  static KeyTables tables;
  return tables;
}

bool InTable(int key) {
  // 0 stands for no key, so byte 0 of either table stays clear.
  return key > 0 && key < kKeyTableSize;
}

}  // namespace

int GenericModifierOf(int vk) {
  switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT:
      return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL:
      return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU:
      return VK_MENU;
    default:
      return 0;
  }
}

namespace {

void SetVirtualLocked(KeyTables& t, int vk, bool down) {
  t.virtualKeys[vk] = down ? kKeyHeld : 0;
  if (const int generic = GenericModifierOf(vk)) {
    const int left = generic == VK_SHIFT     ? VK_LSHIFT
                     : generic == VK_CONTROL ? VK_LCONTROL
                                             : VK_LMENU;
    // Each right-hand code is its left-hand code plus one. With both Shifts held, releasing
    // VK_LSHIFT leaves 0xA1 at 0x80, so VK_SHIFT stays held.
    const bool either = (t.virtualKeys[left] | t.virtualKeys[left + 1]) & kKeyHeld;
    t.virtualKeys[generic] = either ? kKeyHeld : 0;
  }
}

}  // namespace

bool GetKeyboardState(std::uint8_t (&keys)[kKeyTableSize]) {
  KeyTables& t = Tables();
  std::lock_guard<std::mutex> lock(t.mutex);
  std::memcpy(keys, t.virtualKeys, sizeof keys);
  return true;
}

void GetDirectKeyState(std::uint8_t (&keys)[kKeyTableSize]) {
  KeyTables& t = Tables();
  std::lock_guard<std::mutex> lock(t.mutex);
  std::memcpy(keys, t.directKeys, sizeof keys);
}

bool IsApplicationActive() {
  KeyTables& t = Tables();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.active;
}

namespace detail {

void SetKey(int virtualKey, int directKey, bool down) {
  KeyTables& t = Tables();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (InTable(virtualKey)) SetVirtualLocked(t, virtualKey, down);
  if (InTable(directKey)) t.directKeys[directKey] = down ? kKeyHeld : 0;
}

void SetFocus(bool active) {
  KeyTables& t = Tables();
  std::lock_guard<std::mutex> lock(t.mutex);
  // A repeated gain must not advance the counter, or a device acquired in this same focus period
  // would answer InputLost.
  if (active == t.active) return;
  t.active = active;
  if (active) {
    ++t.focusEpoch;
  } else {
    // The key-up events of keys let go elsewhere never arrive.
    std::memset(t.virtualKeys, 0, sizeof t.virtualKeys);
    std::memset(t.directKeys, 0, sizeof t.directKeys);
  }
}

}  // namespace detail

void ScriptKey(int virtualKey, bool down) {
  detail::SetKey(virtualKey, 0, down);
}

void ScriptDirectKey(int directKey, bool down) {
  detail::SetKey(0, directKey, down);
}

void ScriptFocus(bool active) {
  detail::SetFocus(active);
}

void ResetKeyStateForTesting() {
  KeyTables& t = Tables();
  std::lock_guard<std::mutex> lock(t.mutex);
  // focusEpoch is kept, so a device acquired before the reset finds a different number after the
  // next focus gain.
  t.active = false;
  std::memset(t.virtualKeys, 0, sizeof t.virtualKeys);
  std::memset(t.directKeys, 0, sizeof t.directKeys);
}

InputResult KeyboardDevice::Acquire() {
  KeyTables& t = Tables();
  std::lock_guard<std::mutex> lock(t.mutex);
  // Foreground devices belong to the window with the focus.
  if (!t.active) return InputResult::Failed;
  acquired_ = true;
  focusEpoch_ = t.focusEpoch;
  return InputResult::Ok;
}

void KeyboardDevice::Unacquire() {
  acquired_ = false;
}

InputResult KeyboardDevice::GetDeviceState(std::uint8_t (&keys)[kKeyTableSize]) {
  KeyTables& t = Tables();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (!acquired_) return InputResult::NotAcquired;
  // Losing and regaining the focus between two polls leaves active true; only the counter shows
  // it, say 2 against a recorded 1. The caller's array is left untouched.
  if (!t.active || t.focusEpoch != focusEpoch_) {
    acquired_ = false;
    return InputResult::InputLost;
  }
  std::memcpy(keys, t.directKeys, sizeof keys);
  return InputResult::Ok;
}

}  // namespace platform
