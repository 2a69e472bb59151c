// Plain references for products in GF(2)[t]: schoolbook carry-less product
// into 128 bits, then the remainder by long division, one bit at a time.
#ifndef FIELDREF_H
#define FIELDREF_H

#include <cstdint>

struct word128 {
    uint64_t hi, lo;
};

// c ^= word * t^shift, 0 <= shift < 128.
inline void addshifted(word128 &c, uint64_t word, int shift)
{
    if (shift >= 64) {
        c.hi ^= word << (shift - 64);
        return;
    }
    c.lo ^= word << shift;
    if (shift > 0) c.hi ^= word >> (64 - shift);
}

inline word128 clmulref(uint64_t a, uint64_t b)
{
    word128 c{0, 0};
    for (int i = 0; i < 64; i++)
        if ((b >> i) & 1) addshifted(c, a, i);
    return c;
}

inline bool bitof(const word128 &c, int i)
{
    return ((i >= 64 ? c.hi >> (i - 64) : c.lo >> i) & 1) != 0;
}

// c mod (t^d + low), 1 <= d <= 64, low < 2^d.
inline uint64_t remref(word128 c, int d, uint64_t low)
{
    for (int i = 127; i >= d; i--)
        if (bitof(c, i)) {
            addshifted(c, uint64_t(1), i);
            addshifted(c, low, i - d);
        }
    return c.lo;
}

inline int degreeref(uint64_t m)
{
    int d = 0;
    for (int i = 0; i < 64; i++)
        if ((m >> i) & 1) d = i;
    return d;
}

// a*b mod m for a modulus m of degree >= 1.
inline uint64_t mulref(uint64_t a, uint64_t b, uint64_t m)
{
    int d = degreeref(m);
    return remref(clmulref(a, b), d, m ^ (uint64_t(1) << d));
}

// The highest set bit alone; 0 for 0.
inline uint64_t maskref(uint64_t a)
{
    return a == 0 ? 0 : uint64_t(1) << degreeref(a);
}

#endif
