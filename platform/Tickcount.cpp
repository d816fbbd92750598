/*
 * Answers with the installed source's count, or with the steady clock's when none is set.
 */
#include "platform/Tickcount.h"

#include <atomic>
#include <chrono>

namespace platform {

namespace {

std::atomic<TickCountSource> g_source{nullptr};

std::uint32_t SteadyTicks() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace

std::uint32_t GetTickCount() {
  // Loaded once, so that a source reset to null between the test and the call is never called as
  // null.
  const TickCountSource source = g_source.load(std::memory_order_acquire);
  return source ? source() : SteadyTicks();
}

void SetTickCountSource(TickCountSource source) {
  g_source.store(source, std::memory_order_release);
}

}  // namespace platform
