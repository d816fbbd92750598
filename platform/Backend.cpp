#include "platform/Backend.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// -1 until chosen, then a BackendKind.
std::atomic<int> g_kind{-1};

BackendKind FromEnvironment() {
  const char* value = std::getenv("VN_BACKEND");
  if (value != nullptr && std::strcmp(value, "headless") == 0) return BackendKind::Headless;
  return BackendKind::Real;
}

}  // namespace

void SelectBackends(BackendKind kind) {
  g_kind.store(static_cast<int>(kind));
}

BackendKind SelectedBackends() {
  int kind = g_kind.load();
  if (kind < 0) {
    int chosen = static_cast<int>(FromEnvironment());
    // The first reader fixes the environment's choice for the process.
    g_kind.compare_exchange_strong(kind, chosen);
    kind = g_kind.load();
  }
  return static_cast<BackendKind>(kind);
}

}  // namespace platform
