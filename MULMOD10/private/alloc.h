// Allocation: every heap request of the library goes through here.
// Private to the library, its tests and benchmarks.
#ifndef MULMOD10_ALLOC_H
#define MULMOD10_ALLOC_H

#include <cstddef>
#include <cstdint>

#pragma GCC visibility push(hidden)

namespace mulmod10::detail {

// bytes > 0 from the heap, or "out of memory" and exit 1.
void *allocbytes(size_t bytes);

// Zero-filled bytes > 0, or "out of memory" and exit 1.
void *alloczero(size_t bytes);

// Releases a block of allocbytes or alloczero (null does nothing).
void release(void *block);

// p (null or from these functions) resized to bytes > 0, its contents kept
// up to the smaller size, or "out of memory" and exit 1.
void *reallocbytes(void *p, size_t bytes);

// Whether count * w words (count, w >= 0) stay below MAXWORDS.
bool wordsfit(int64_t count, int64_t w);

// count * w words as a checked word count: refuses (one line, exit 1) any
// count that is negative or reaches MAXWORDS.
uint32_t wordcount(int64_t count, int64_t w);

} // namespace mulmod10::detail

#pragma GCC visibility pop

#endif
