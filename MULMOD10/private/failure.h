// Failures of the library: one line, then exit status 1 (or thrown in a call).
// Private to the library, its tests and benchmarks.
#ifndef MULMOD10_FAILURE_H
#define MULMOD10_FAILURE_H

#include <cstdarg>
#include <cstdint>
#include <string>

#include "MULMOD10.h"

#pragma GCC visibility push(hidden)

namespace mulmod10::detail {

// Ends the process with status 1, the failure's line printed already: the
// one way out of every failure of the library.
[[noreturn]] void failed();

// Takes the lock that the C interface's first failure holds until the
// process ends (a second failing thread waits on it), before its line is
// printed.
void holdfailure();

// Prints line and a newline, then failed().
[[noreturn]] void fail(const char *line);

// As fail, with a printf format; the format carries its own newline (or none).
[[noreturn]] void failf(const char *format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void vfailf(const char *format, va_list args);

// A file that cannot be opened or read: fail(line), or in a call
// mulmod10::fileerror with line, errnum (an errno value) and path ("" for
// null).
[[noreturn]] void failfile(const std::string &line, int32_t errnum, const char *path);

// A read of the file name that failed with errnum (0 counts as EIO):
// failfile with "NAME: cannot read the file: REASON" (NAME "readpoly" for a
// null name, the C interface's reader on a stream it was handed).
[[noreturn]] void failread(const char *name, int32_t errnum);

// As fail with the line label, then f in the text form with letter.
[[noreturn]] void failpoly(const char *label, const poly *f, char letter);

} // namespace mulmod10::detail

#pragma GCC visibility pop

#endif
