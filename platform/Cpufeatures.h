// Instruction sets that both the processor and the system let this program
// use (AVX2 also needs the system to save the wide registers), asked once.
// The kernels with wider forms choose them here at run time.
#pragma once

namespace platform {

bool HasSsse3();
bool HasAvx2();

}  // namespace platform
