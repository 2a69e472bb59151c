// The carry-less product modulo MINPOLY63 on 128 bits, for the units of the
// carry-less paths (compiled with PCLMULQDQ).  Internal linkage, as in
// fieldcore.h: every unit that includes this is built for a target that has
// the instruction.
#ifndef MULMOD10_CARRYLESS_H
#define MULMOD10_CARRYLESS_H

#include <immintrin.h>

#include "fieldcore.h"

namespace mulmod10::detail {
namespace {

// One product in the scaled form: x*y = H*t^64 + L with x*y = a*b*t (degree
// <= 126 < 128, so Barrett is exact): q = floor(x*y / M') = H + hi(H*mulow),
// and the low word of x*y + q*pshift is (a*b mod M)*t.  Only low words are
// read, so the result can feed the next product as it stands.
inline __m128i clmulscaled(__m128i x, __m128i y)
{
    const __m128i consts = _mm_set_epi64x(int64_t(pshift), int64_t(mulow));
    __m128i c = _mm_clmulepi64_si128(x, y, 0x00);
    __m128i hq = _mm_clmulepi64_si128(c, consts, 0x01);  // H*mulow
    __m128i q = _mm_xor_si128(hq, c);                     // high word: q
    __m128i qp = _mm_clmulepi64_si128(q, consts, 0x11);  // q*pshift
    return _mm_xor_si128(c, qp);
}

// a*b mod MINPOLY63 for a, b < 2^63 through the scaled form.
inline uint64_t clmul63(uint64_t a, uint64_t b)
{
    __m128i rt = clmulscaled(_mm_cvtsi64_si128(int64_t(a)), _mm_cvtsi64_si128(int64_t(b << 1)));
    return uint64_t(_mm_cvtsi128_si64(rt)) >> 1;
}

} // namespace
} // namespace mulmod10::detail

#endif
