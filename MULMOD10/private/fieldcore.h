// Word-level helpers of the field arithmetic shared by the library's units:
// degree masks and the shift-and-add product.  Everything here has internal
// linkage, so that each processor path's unit, compiled for its own target,
// keeps its own copy and no unit links to code built for another target.
#ifndef MULMOD10_FIELDCORE_H
#define MULMOD10_FIELDCORE_H

#include <cstdint>

#include "fieldops.h"

namespace mulmod10::detail {
namespace {

const uint64_t top63 = uint64_t(1) << 63;  // degree mask of MINPOLY63

// ---------------------------------------------------------------------------
//  Bits and degree masks
// ---------------------------------------------------------------------------

// The low m bits, 0 <= m <= 64.
inline uint64_t lowbits(int32_t m)
{
    return m >= 64 ? ~uint64_t(0) : (uint64_t(1) << m) - 1;
}

// The highest set bit of a; 0 and 1 stay as they are.
inline uint64_t degmask(uint64_t a)
{
    return a > 1 ? top63 >> __builtin_clzll(a) : a;
}

// All ones when bit is non-zero, else 0.
inline uint64_t whenset(uint64_t bit)
{
    return 0 - uint64_t(bit != 0);
}

// ---------------------------------------------------------------------------
//  The shift-and-add product
// ---------------------------------------------------------------------------

// Horner over b's bits from db down: r = r*t, reduced, then r += a where b
// has the bit.  The reduction adds m when the shifted r meets dm or, for
// t^64 + m (pushedout), when the shift drops bit 63.  Masks, not branches:
// the bits of b are random, and mispredictions would cost more than the work.
inline uint64_t shiftadd(uint64_t a, uint64_t b, uint64_t m, uint64_t db, uint64_t dm,
                         bool pushedout)
{
    if (a == 0 || b == 0 || db == 0) return 0;
    uint64_t r = 0;
    for (uint64_t s = db; s != 0; s >>= 1) {
        uint64_t reduce = pushedout ? r >> 63 : (r << 1) & dm;
        r = (r << 1) ^ (m & whenset(reduce));
        r ^= a & whenset(b & s);
    }
    return r;
}

// MULMOD's loop, uncounted.
inline uint64_t mulloop(uint64_t a, uint64_t b, uint64_t m, uint64_t db, uint64_t dm)
{
    return shiftadd(a, b, m, db, dm, false);
}

// a*b mod MINPOLY63 by the loop, for a, b < 2^63.
inline uint64_t gf63loop(uint64_t a, uint64_t b)
{
    return mulloop(a, b, MINPOLY63, degmask(b), top63);
}

// The loop's result is the true product modulo MINPOLY63 here, so the
// kernel of the path taken may stand in for it: a and b reduced, db b's
// degree mask.
inline bool gf63ready(uint64_t a, uint64_t b, uint64_t m, uint64_t db, uint64_t dm)
{
    return m == MINPOLY63 && dm == top63 && a < top63 && b < top63 && db == degmask(b);
}

// MULMOD without the count: the path's kernel where it gives the loop's result.
inline uint64_t mulmodcore(uint64_t a, uint64_t b, uint64_t m, uint64_t db, uint64_t dm)
{
    if (gf63ready(a, b, m, db, dm)) return gf63mul(a, b);
    return mulloop(a, b, m, db, dm);
}

// ---------------------------------------------------------------------------
//  The constants of the carry-less paths' reduction
// ---------------------------------------------------------------------------

// The carry-less kernels reduce modulo M' = t*MINPOLY63 = t^64 + pshift, since
// (a*b*t) mod (M*t) = t*(a*b mod M): then every quantity is a whole word.
const uint64_t pshift = (MINPOLY63 ^ top63) << 1;

// Barrett constant: mu = floor(t^128 / M') = floor(t^127 / M) = t^64 + mulow.
// Long division: r runs through t^j mod M; a quotient bit where r reaches t^63.
constexpr uint64_t barrettlow()
{
    uint64_t q = 0, r = MINPOLY63 ^ top63;  // after the t^64 step: r = t^63 - M
    for (int32_t j = 63; j >= 0; j--) {
        r <<= 1;
        if (r & top63) {
            q |= uint64_t(1) << j;
            r ^= MINPOLY63;
        }
    }
    return q;
}
const uint64_t mulow = barrettlow();

} // namespace
} // namespace mulmod10::detail

#endif
