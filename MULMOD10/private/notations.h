// The notations' table: each row a notation's names and flags (factor.hpp's
// notationinfo), its reader and its factor writer, so that every front end
// reads and writes a notation through its row alone.
// Private to the library, its tests and the program.
#ifndef MULMOD10_NOTATIONS_H
#define MULMOD10_NOTATIONS_H

#include <cstdint>
#include <cstdio>

#include "MULMOD10.h"
#include "compact.h"
#include "factor.hpp"
#include "run.hpp"

#pragma GCC visibility push(hidden)

namespace mulmod10::detail {

// One polynomial as a reader hands it over.
struct readpolynomial {
    poly *f;                // the terms, in any order (the sink takes f over)
    polywords kept;         // the words f keeps (the reader releases them)
    const polynames *names; // the input's names for f's variables
    int32_t line;           // the line it stands on, 0 for a whole input
    int64_t termsread;      // the terms the input listed, repeats counted
    bool cancelled;         // equal terms cancelled already
};

// Where a reader hands what it reads.
class notationsink {
public:
    // One polynomial read.
    virtual void take(readpolynomial &p) = 0;
    // A polynomial that cannot be read (a syntax error, a number out of
    // range): fault says where and why.  A reader of one polynomial a line
    // goes on with the next line, the others stop.
    virtual void fault(const readfault &fault) = 0;
    // A note on the input that reads on (line, its text without newline).
    virtual void warning(int32_t line, const char *text) = 0;
    // Before a reader of one polynomial a line parses the polynomial on
    // line: a sink that takes one polynomial alone refuses a second here.
    virtual void next(int32_t line) { (void)line; }

protected:
    ~notationsink() = default;
};

// Reads the polynomials of file (its path for messages) with n variables
// (n < 0: the largest number read + 1, where the notation allows it) into
// sink; 0, or the errno of a read of file that failed (what was read before
// it is handed over, the rest is not).  A reader may also fail by the run's
// failure mode (out of memory, the program format's syntax errors).
using notationreader = int32_t (*)(FILE *file, const char *path, int32_t n, notationsink &sink);

// Writes factor f (compacted as kept says) in the notation, named as names
// says, with ";" and a newline.
using factorwriter = void (*)(FILE *out, const poly *f, const polynames *names,
                              const polywords *kept);

struct notationrow {
    mulmod10::notationinfo info;
    notationreader read;
    factorwriter write;
};

// The run's one step on a polynomial a reader handed over (run.cpp): p.f
// (taken over) cancelled, its content apart, factored and its divisors
// found as opt says, handed to sink.
void factorread(readpolynomial &p, const runoptions &opt, runsink &sink);

// The row of notation id.
const notationrow &notationrowof(mulmod10::notation id);

// The readers and writers of the rows, beside the parsers they call.
// textpar.cpp and text.cpp: the program's format.
int32_t readprogramfile(FILE *file, const char *path, int32_t n, notationsink &sink);
void writeprogramfactor(FILE *out, const poly *f, const polynames *names, const polywords *kept);
// notation.cpp: Boolean-polynomial lines, monomial lists, bit strings.
int32_t readanffile(FILE *file, const char *path, int32_t n, notationsink &sink);
int32_t readlistsfile(FILE *file, const char *path, int32_t n, notationsink &sink);
int32_t readbitsfile(FILE *file, const char *path, int32_t n, notationsink &sink);
void writeanffactor(FILE *out, const poly *f, const polynames *names, const polywords *kept);

} // namespace mulmod10::detail

#pragma GCC visibility pop

#endif
