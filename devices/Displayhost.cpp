/*
 * Keeps one unowned pointer, null until SetDisplayHost installs a host.
 */
#include "devices/Displayhost.h"

namespace {
TDisplayHost* g_host = nullptr;
}

TDisplayHost* DisplayHost() {
  return g_host;
}

void SetDisplayHost(TDisplayHost* host) {
  g_host = host;
}
