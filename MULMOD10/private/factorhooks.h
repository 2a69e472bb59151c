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

// How a factorization takes its terms.
struct factoring {
    // sorted: in canonical order, equal ones cancelled in pairs by
    // cancelpairs (facpoly); any: in any order, as the library's readers
    // hand them, cancelled by cancelunsorted; distinct: in any order,
    // cancelled already by the caller.  Each with facpoly's line when
    // terms cancel, and the lines and factors of facpoly on f sorted.
    enum order { sorted, any, distinct };
    order terms = sorted;
    const polywords *kept = nullptr; // the terms compacted (facpolykept)
    int32_t literal = 0;             // splitmask's literal choice (the tests)
};

// facpoly on f (taken over) as how says: facpoly, facpolykept and the
// program's runs are this one call.
polylist *factorpoly(poly *f, const factoring &how);

// The timing lines of facpoly (ticks as splitmask's, counter in millions) and
// of facpoly2 (spent: ticks in the products); shares are 0.00 for total = 0.
void printtimes(int64_t total, const int64_t *ticks);
void printtimes2(int64_t total, int64_t spent);

} // namespace mulmod10::detail

#pragma GCC visibility pop

#endif
