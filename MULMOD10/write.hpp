// MULMOD10 writing what a run hands to a front end: a result's factors in
// the input's notation, its polynomials and variables by the input's names,
// onto a stdio stream, as the program prints them.
#ifndef MULMOD10_WRITE_HPP
#define MULMOD10_WRITE_HPP

#include <cstdint>
#include <cstdio>

#include "MULMOD10.h"
#include "factor.hpp"

namespace mulmod10 {

// f (its terms compacted as kept says) as a factor of the listing in
// format's notation, ended by ";" and a newline: the program's own with the
// letter its reader read (MULMOD10.h's variable), any other in the
// Boolean-polynomial notation with names.
void writefactor(FILE *out, notation format, const poly *f, const polynames *names,
                 const polywords *kept);

// f (its terms compacted as kept says) in the Boolean-polynomial notation
// with names, nothing after it: "x1*x2+x3+1", "0" for no term.
void writenamed(FILE *out, const poly *f, const polynames *names, const polywords *kept);

// The name of variable i (0-based, of the full term vector) in names.
void writevariable(FILE *out, const polynames *names, int32_t i);

} // namespace mulmod10

#endif
