// A memory stream driven by a script of operations against a model (a byte
// string and a position), with sizes and offsets taken from the input.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/Rvstream.h"
#include "fuzz/support/FuzzInput.h"

using fuzzsupport::Check;

// Runs the same operations on a memory stream and on a plain model, and stops at the first
// difference. Each step takes one byte for the operation and four for its value, with four more
// for a seek's offset. After every step the size, position, capacity and whole contents are
// compared, so each case must leave model and pos exactly as the stream should be.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RvMemoryStream m;
  std::string model;
  int64_t pos = 0;
  size_t i = 0;
  // Short input gives 0 but still moves i by 4, which ends the loop: with 3 bytes, the step at i =
  // 0 gets v = 0, leaves i at 5 or more and is the last.
  auto take32 = [&]() -> int32_t {
    int32_t v = 0;
    if (i + 4 <= size) std::memcpy(&v, data + i, 4);
    i += 4;
    return v;
  };
  while (i < size) {
    const uint8_t op = data[i++] % 6;
    int32_t v = take32();
    switch (op) {
      case 0: {  // write up to 300 bytes (a count from the input is tried as well)
        // Unsigned before the modulo, so n is never negative: v = -1 gives n = 101, while the
        // count passed to Write is still -1 and must write nothing.
        const int n = static_cast<int>(static_cast<uint32_t>(v) % 301);
        std::vector<char> bytes(static_cast<size_t>(n), static_cast<char>(v));
        const int wrote = m.Write(bytes.data(), v < 0 ? v : n);
        const int want = v < 0 ? 0 : n;
        Check(wrote == want);
        if (want > 0) {
          // A shrink by SetMemorySize can leave the position past the end, and the gap must read
          // as zeros: at position 100 with size 40, writing 10 bytes zeroes 40..99 and ends at
          // 110.
          if (pos > static_cast<int64_t>(model.size())) model.resize(static_cast<size_t>(pos), '\0');
          if (pos + n > static_cast<int64_t>(model.size())) model.resize(static_cast<size_t>(pos + n));
          std::memcpy(model.data() + pos, bytes.data(), static_cast<size_t>(n));
          pos += n;
        }
        break;
      }
      case 1: {  // read
        const int n = static_cast<int>(static_cast<uint32_t>(v) % 301);
        std::vector<char> buf(static_cast<size_t>(n) + 1);
        const int got = m.Read(buf.data(), n);
        const int64_t avail = std::max<int64_t>(0, static_cast<int64_t>(model.size()) - pos);
        Check(got == std::min<int64_t>(n, avail));
        Check(std::memcmp(buf.data(), model.data() + std::min<int64_t>(pos, static_cast<int64_t>(model.size())), static_cast<size_t>(got)) == 0);
        pos += got;
        break;
      }
      case 2: {  // seek
        const int whence = static_cast<int>(static_cast<uint32_t>(v) % 3);
        const int64_t offset = take32();
        const int64_t r = m.Seek(offset, static_cast<RvSeekWhence>(whence));
        int64_t p = whence == 0 ? offset : whence == 1 ? pos + offset : static_cast<int64_t>(model.size()) + offset;
        // A seek stops at both ends: from 30 in 100 bytes, an offset of -50 lands on 0.
        p = std::clamp<int64_t>(p, 0, static_cast<int64_t>(model.size()));
        Check(r == p);
        pos = p;
        break;
      }
      case 3: {  // set size: small, negative, or too large for the block's size
        const int64_t n = v < 0 ? v : v > 100000 ? int64_t{INT_MAX} + (v & 1) : v % 20000;
        const bool ok = m.SetSize(n);
        // The capacity is a multiple of 8192 held within an int; one byte above INT_MAX - 8191
        // would round up to 2^31.
        Check(ok == (n >= 0 && n <= INT_MAX - 8191));
        if (ok) {
          model.resize(static_cast<size_t>(n), '\0');
          pos = std::min<int64_t>(pos, n);
        }
        break;
      }
      case 4:
        Check(m.Reset());
        pos = 0;
        break;
      case 5: {  // set memory size: position untouched, added bytes undefined
        const int n = v < 0 ? v : v % 20000;
        const bool ok = m.SetMemorySize(n);
        Check(ok == (n >= 0));
        if (ok) {
          const size_t old = model.size();
          model.resize(static_cast<size_t>(n), '\0');
          // The model adopts whatever the stream holds in the added bytes, or the full comparison
          // below would fail on them.
          if (static_cast<size_t>(n) > old) std::memcpy(model.data() + old, static_cast<char*>(m.GetMemory()) + old, static_cast<size_t>(n) - old);
        }
        break;
      }
    }
    Check(m.GetSize() == static_cast<int64_t>(model.size()));
    Check(m.GetPosition() == pos);
    Check(m.IsOpen() == (m.GetCapacity() > 0));
    Check(m.GetCapacity() % 8192 == 0 && m.GetCapacity() >= m.GetSize());
    if (m.GetSize() > 0) Check(std::memcmp(m.GetMemory(), model.data(), model.size()) == 0);
  }
  return 0;
}
