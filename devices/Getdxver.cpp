/*
 * Asks the display backend on each call, storing nothing, and prints its reason on failure.
 */
#include "devices/Getdxver.h"

#include <cstdio>
#include <string>

#include "platform/Videoprobe.h"

unsigned long GetDXVersion() {
  std::string reason;
  if (platform::DisplayBackendStarts(&reason)) return 0x800;
  std::fprintf(stderr, "Couldn't create DDraw: %s\n", reason.c_str());
  return 0;
}
