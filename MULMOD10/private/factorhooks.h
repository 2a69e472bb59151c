// The factorizer's internals, open to the tests and benchmarks.
// Private to the library, its tests and benchmarks.
#ifndef MULMOD10_FACTORHOOKS_H
#define MULMOD10_FACTORHOOKS_H

#include <cstdint>

#include "MULMOD10.h"

#pragma GCC visibility push(hidden)

namespace mulmod10::detail {

// The variables of x's factor (termsize(n) words; x's bit set) as the test at
// p1, p2 finds them from f0 = f at x = 0 and f1 = df/dx.  literal = 1 builds
// and hashes f0, f1 and every derivative (the reference); 0 works from the
// term products in one pass over f.  ticks[0..2] += hashing, derivative,
// projection ticks.
uint64_t *splitmask(const poly *f, int32_t x, const uint64_t *p1, const uint64_t *p2,
                    int32_t literal, int64_t *ticks);

// facpoly, each split decided by splitmask with the given literal choice.
polylist *facpolywith(poly *f, int32_t literal);

// facpoly on f with its terms in any order, as the library's readers hand
// them to the program: equal terms cancel in pairs by cancelunsorted (with
// facpoly's line), unless distinct says the caller has done so.  The lines
// and factors of facpoly on f sorted.
polylist *facpolyunsorted(poly *f, bool distinct);

// facpolykept with f's terms in any order, as facpolyunsorted takes them.
polylist *facpolykeptunsorted(poly *f, const polywords *kept, bool distinct);

// The timing lines of facpoly (ticks as splitmask's, counter in millions) and
// of facpoly2 (spent: ticks in the products); shares are 0.00 for total = 0.
void printtimes(int64_t total, const int64_t *ticks);
void printtimes2(int64_t total, int64_t spent);

} // namespace mulmod10::detail

#pragma GCC visibility pop

#endif
