// The 128-bit carry-less path of the products modulo MINPOLY63: PCLMULQDQ
// with a loop-free Barrett reduction.  Built with -mpclmul -mpopcnt; its
// operations run only where the processor has both.
#include "carryless.h"
#include "walkers.h"

namespace mulmod10::detail {

namespace {

// One point, one chain.  A running product r is kept as r*t in a vector
// register: (r*t)*b is the scaled product, so a chain needs neither moves
// nor shifts between steps.
struct clmulkernel {
    const uint64_t *point;
    typedef __m128i value;
    value one() const { return _mm_cvtsi64_si128(2); }
    value load(int32_t i) const { return _mm_cvtsi64_si128(int64_t(point[i] << 1)); }
    value times(value rt, int32_t i) const
    {
        return clmulscaled(rt, _mm_cvtsi64_si128(int64_t(point[i])));
    }
    value mul(value rt, value st) const { return clmulscaled(rt, _mm_srli_epi64(st, 1)); }
    uint64_t word(value rt) const { return uint64_t(_mm_cvtsi128_si64(rt)) >> 1; }
};

// One point, two chains on gathered coordinates (as the loop's lanes), each
// chain as r*t in its own 128-bit register.
struct clmullanes {
    const uint64_t *point;
    struct value {
        __m128i a, b;
    };
    typedef uint64_t slot;
    static const bool gathered = true;
    slot at(size_t i) const { return point[i]; }
    value one() const { return value{_mm_cvtsi64_si128(2), _mm_cvtsi64_si128(2)}; }
    // u0*u1 scaled: u0*t times u1.  The words are read one by one: they were
    // just stored one by one, and a wider load would miss store forwarding.
    __m128i pairproduct(const uint64_t *u) const
    {
        return clmulscaled(_mm_cvtsi64_si128(int64_t(u[0] << 1)), _mm_cvtsi64_si128(int64_t(u[1])));
    }
    value block(const uint64_t *v) const { return value{pairproduct(v), pairproduct(v + 2)}; }
    value mul(value r, value s) const
    {
        return value{clmulscaled(r.a, _mm_srli_epi64(s.a, 1)), clmulscaled(r.b, _mm_srli_epi64(s.b, 1))};
    }
    uint64_t word(value r) const
    {
        return uint64_t(_mm_cvtsi128_si64(clmulscaled(r.a, _mm_srli_epi64(r.b, 1)))) >> 1;
    }
};

uint64_t productclmul(uint64_t a, uint64_t b)
{
    return clmul63(a, b);
}

} // namespace

const fieldpath clmulpath = {"clmul128", cpupclmul | cpupopcnt,
                             {productclmul, polyvalue<clmullanes>, twopointpass<pairkernel<clmulkernel>>,
                              tablepass<pairkernel<clmulkernel>>}};

} // namespace mulmod10::detail
