#include "platform/Cpufeatures.h"

namespace platform {

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
// __builtin_cpu_init sets the feature table up first, so these answer
// correctly even when asked during static initialisation.
bool HasSsse3() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3") != 0);
  return has;
}

bool HasAvx2() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
  return has;
}
#else
bool HasSsse3() {
  return false;
}
bool HasAvx2() {
  return false;
}
#endif

}  // namespace platform
