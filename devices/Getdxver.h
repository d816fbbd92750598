// The DirectX generation the program runs with, asked once by the main
// window, which refuses to start below DirectX 8. Here that is the display
// layer: 0x800 when its backend starts (what start-up needs, and nothing
// asks for more), else 0 with the reason on the standard error output.
// Nothing is left open behind.
#pragma once

// Major version in the high byte, minor in the low one; 0: no usable display.
unsigned long GetDXVersion();
