// The 256-bit path of the products modulo MINPOLY63: two chains in the two
// 128-bit lanes of one register (VPCLMULQDQ).  Built with -mavx2 -mpclmul
// -mvpclmulqdq -mpopcnt; its operations run only where the processor has
// all four.
#include "carryless.h"
#include "walkers.h"

namespace mulmod10::detail {

namespace {

// The scaled product of carryless.h in both 128-bit lanes at once: two
// chains for the price of one.
inline __m256i clmulscaled2(__m256i x, __m256i y)
{
    const __m256i consts = _mm256_set_epi64x(int64_t(pshift), int64_t(mulow), int64_t(pshift),
                                             int64_t(mulow));
    __m256i c = _mm256_clmulepi64_epi128(x, y, 0x00);
    __m256i hq = _mm256_clmulepi64_epi128(c, consts, 0x01);
    __m256i q = _mm256_xor_si256(hq, c);
    __m256i qp = _mm256_clmulepi64_epi128(q, consts, 0x11);
    return _mm256_xor_si256(c, qp);
}

// Two points, an index kernel: r1*t in the low word of the low lane, r2*t
// in the low word of the high lane.  The points are held as pairkernel
// holds them, so that twopointpass builds both kinds alike.
struct widekernel {
    struct {
        const uint64_t *point;
    } first, second;
    typedef __m256i value;
    typedef int32_t slot;
    static const bool gathered = false;
    slot at(size_t i) const { return slot(i); }
    value one() const { return _mm256_set_epi64x(0, 2, 0, 2); }
    // Coordinate i of both points, one to a lane.
    value coordinates(int32_t i) const
    {
        return _mm256_set_epi64x(0, int64_t(second.point[i]), 0, int64_t(first.point[i]));
    }
    value load(int32_t i) const { return _mm256_slli_epi64(coordinates(i), 1); }
    value times(value rt, int32_t i) const { return clmulscaled2(rt, coordinates(i)); }
    value mul(value rt, value st) const { return clmulscaled2(rt, _mm256_srli_epi64(st, 1)); }
    void words(value rt, uint64_t &w1, uint64_t &w2) const
    {
        w1 = uint64_t(_mm256_extract_epi64(rt, 0)) >> 1;
        w2 = uint64_t(_mm256_extract_epi64(rt, 2)) >> 1;
    }
};

// One point, a lane kernel: the two chains in the two lanes, r*t in the low
// word of each lane.
struct widelanes {
    const uint64_t *point;
    typedef __m256i value;
    typedef uint64_t slot;
    static const bool gathered = true;
    slot at(size_t i) const { return point[i]; }
    value one() const { return _mm256_set_epi64x(0, 2, 0, 2); }
    value block(const uint64_t *v) const
    {
        __m256i x = _mm256_set_epi64x(0, int64_t(v[2] << 1), 0, int64_t(v[0] << 1));
        return clmulscaled2(x, _mm256_set_epi64x(0, int64_t(v[3]), 0, int64_t(v[1])));
    }
    value mul(value rt, value st) const { return clmulscaled2(rt, _mm256_srli_epi64(st, 1)); }
    uint64_t word(value rt) const
    {
        __m128i low = _mm256_castsi256_si128(rt), high = _mm256_extracti128_si256(rt, 1);
        return uint64_t(_mm_cvtsi128_si64(clmulscaled(low, _mm_srli_epi64(high, 1)))) >> 1;
    }
};

uint64_t productwide(uint64_t a, uint64_t b)
{
    return clmul63(a, b);
}

} // namespace

const fieldpath widepath = {"wide256", cpupclmul | cpupopcnt | cpuavx2 | cpuvpclmulqdq,
                            {productwide, polyvalue<widelanes>, twopointpass<widekernel>, tablepass<widekernel>}};

} // namespace mulmod10::detail
