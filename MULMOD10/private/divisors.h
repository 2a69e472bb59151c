// Boolean divisors of low degree: the equations g = 1 of degree 1 or 2 that
// f = 1 implies (f * g = f in the Boolean ring, x * x = x), and those that
// f = 0 implies, from a basis of the annihilators h = g + 1 (f * h = 0).
// Not part of the installed interface.
#ifndef MULMOD10_DIVISORS_H
#define MULMOD10_DIVISORS_H

#include <cstdint>
#include <vector>

#include "MULMOD10.h"
#include "factor.hpp"

#pragma GCC visibility push(hidden)

namespace mulmod10::detail {

// ---------------------------------------------------------------------------
//  Rows of bits, for the linear algebra over GF(2)
// ---------------------------------------------------------------------------

// count rows of bits columns each, words words a row (bit c of a row is bit
// c % 64 of its word c / 64, bits past the last column zero), from the
// library's allocator; room rows are allocated.
struct bitrows {
    int32_t bits = 0;
    int32_t words = 0;
    int32_t count = 0;
    int32_t room = 0;
    uint64_t *data = nullptr;

    explicit bitrows(int32_t columns);
    ~bitrows();
    bitrows(const bitrows &) = delete;
    bitrows &operator=(const bitrows &) = delete;

    uint64_t *row(int32_t i) { return data + size_t(i) * size_t(words); }
    const uint64_t *row(int32_t i) const { return data + size_t(i) * size_t(words); }
    // A new zero row at the end.
    uint64_t *add();
    // A copy of v (words words) at the end.
    void append(const uint64_t *v);
};

inline bool testbit(const uint64_t *v, int32_t c)
{
    return (v[c >> 6] >> (c & 63)) & 1;
}

inline void flipbit(uint64_t *v, int32_t c)
{
    v[c >> 6] ^= uint64_t(1) << (c & 63);
}

// The rows in reduced echelon form (each row's pivot, its lowest column set,
// the only row's bit in that column; rows by increasing pivot), in place:
// count becomes the rank, which is returned.  By M4RI (loaded on first use)
// where it is installed and no other thread is eliminating in it, else by
// echelonown.
int32_t echelonize(bitrows &rows);

// The same by the library's own elimination (strips of 8 columns, each
// strip's combinations of pivot rows from a table of 256); any number may
// run at once.
int32_t echelonown(bitrows &rows);

// ---------------------------------------------------------------------------
//  The divisors
// ---------------------------------------------------------------------------

// The records (divisor, divisorside, divisorsets) are the embedding
// interface's; here g's variables are bit numbers of f's terms.

// The degree asked for must be 1 or 2.
const int32_t maxdivisordegree = 2;

// Most unknowns (monomials of degree <= d in the variables used) of one
// system: 1 + n + n(n-1)/2 for d = 2.
const int64_t maxunknowns = int64_t(1) << 15;

// Most products of one exact check f * h = 0 (terms of f times terms of h).
const int64_t maxcheckproducts = int64_t(1) << 32;

// The sampling passes of every search from now on (passes < 0: the
// default, 24); the passes before.  A switch for the tests: with none, the
// minimal terms' points and the checks' witnesses alone decide.
int32_t samplingpasses(int32_t passes);

// The divisors of f of degree <= degree (1 or 2), exact: every element
// checked by multiplying out.  f's terms are distinct, in any order; f is
// not changed.  factors (f's factorization, the content as its monomial, in
// f's variables; null for none) decides which elements are fresh.  Runs on
// the library's threads; the result is the same for every count.  Limits
// and failures: one line (fail).
divisorsets booleandivisors(const poly *f, int32_t degree, const polylist *factors);

// The same, in two steps, for callers whose factorizer takes f over: the
// bases first, then the sets once the factors are known.
class divisorsearch {
public:
    divisorsearch(const poly *f, int32_t degree);
    ~divisorsearch();
    divisorsearch(const divisorsearch &) = delete;
    divisorsearch &operator=(const divisorsearch &) = delete;
    divisorsets sets(const polylist *factors) const;

private:
    struct state;
    state *s;
};

} // namespace mulmod10::detail

#pragma GCC visibility pop

#endif
