// Helpers shared by the library's sources; not part of the installed interface.
#ifndef MULMOD10_INTERNAL_H
#define MULMOD10_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "MULMOD10.h"

// ---------------------------------------------------------------------------
//  Failures: one line on standard output, then exit status 1
// ---------------------------------------------------------------------------

// Prints line and a newline, ends the process with status 1.
[[noreturn]] void fail(const char *line);

// As fail, with a printf format; the format carries its own newline (or none).
[[noreturn]] void failf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------------------
//  Allocation: every heap request of the library goes through here
// ---------------------------------------------------------------------------

// bytes > 0 from the heap, or "out of memory" and exit 1.
void *allocbytes(size_t bytes);

// Zero-filled bytes > 0, or "out of memory" and exit 1.
void *alloczero(size_t bytes);

// count * w words as a checked word count: refuses (one line, exit 1) any
// count that is negative or reaches MAXWORDS.
uint32_t wordcount(int64_t count, int64_t w);

#endif
