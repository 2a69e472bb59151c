// The 64-bit ARM path of the products modulo MINPOLY63: the crypto
// extension's 64x64-bit carry-less multiply (PMULL, PMULL2 on the high
// lanes) with the same loop-free Barrett reduction as the x86 paths, and
// NEON for the rest.  Built with -march=armv8-a+crypto; its operations run
// only where the processor has PMULL.
#include <arm_neon.h>

#include "walkers.h"

namespace mulmod10::detail {

namespace {

// The 128-bit carry-less product of two words, as its two words.
inline uint64x2_t pmull(uint64_t a, uint64_t b)
{
    return vreinterpretq_u64_p128(vmull_p64(poly64_t(a), poly64_t(b)));
}

// One product in the scaled form: x*y = H*t^64 + L with x*y = a*b*t;
// q = H + hi(H*mulow), and the low word of x*y + q*pshift is (a*b mod M)*t.
inline uint64_t scaled(uint64_t x, uint64_t y)
{
    uint64x2_t c = pmull(x, y);
    uint64_t high = vgetq_lane_u64(c, 1);
    uint64_t q = high ^ vgetq_lane_u64(pmull(high, mulow), 1);
    return vgetq_lane_u64(c, 0) ^ vgetq_lane_u64(pmull(q, pshift), 0);
}

// The 128-bit products of lane 0 of x and y (PMULL) and of lane 1 (PMULL2):
// their low words in low, their high words in high.
inline void pmull2(uint64x2_t x, uint64x2_t y, uint64x2_t &low, uint64x2_t &high)
{
    uint64x2_t c0 = vreinterpretq_u64_p128(
        vmull_p64(poly64_t(vgetq_lane_u64(x, 0)), poly64_t(vgetq_lane_u64(y, 0))));
    uint64x2_t c1 = vreinterpretq_u64_p128(
        vmull_high_p64(vreinterpretq_p64_u64(x), vreinterpretq_p64_u64(y)));
    low = vzip1q_u64(c0, c1);
    high = vzip2q_u64(c0, c1);
}

// scaled in both lanes at once: two chains, one in each lane.
inline uint64x2_t scaled2(uint64x2_t x, uint64x2_t y)
{
    uint64x2_t low, high, hqlow, hq, qplow, qphigh;
    pmull2(x, y, low, high);
    pmull2(high, vdupq_n_u64(mulow), hqlow, hq);
    uint64x2_t q = veorq_u64(high, hq);
    pmull2(q, vdupq_n_u64(pshift), qplow, qphigh);
    return veorq_u64(low, qplow);
}

// Two points, an index kernel: r1*t in lane 0, r2*t in lane 1.  The points
// are held as pairkernel holds them, so that the passes build both kinds
// alike.
struct pmullpair {
    struct {
        const uint64_t *point;
    } first, second;
    typedef uint64x2_t value;
    typedef int32_t slot;
    static const bool gathered = false;
    slot at(size_t i) const { return slot(i); }
    value one() const { return vdupq_n_u64(2); }
    // Coordinate i of both points, one to a lane.
    value coordinates(int32_t i) const
    {
        return vcombine_u64(vcreate_u64(first.point[i]), vcreate_u64(second.point[i]));
    }
    value load(int32_t i) const { return vshlq_n_u64(coordinates(i), 1); }
    value times(value rt, int32_t i) const { return scaled2(rt, coordinates(i)); }
    value mul(value rt, value st) const { return scaled2(rt, vshrq_n_u64(st, 1)); }
    void words(value rt, uint64_t &w1, uint64_t &w2) const
    {
        w1 = vgetq_lane_u64(rt, 0) >> 1;
        w2 = vgetq_lane_u64(rt, 1) >> 1;
    }
};

// Products kept as r*t in a word, as the x86 paths keep them in a register.
struct pmullwords {
    static uint64_t one() { return 2; }
    static uint64_t enter(uint64_t a) { return a << 1; }
    static uint64_t times(uint64_t rt, uint64_t a) { return scaled(rt, a); }
    static uint64_t mul(uint64_t rt, uint64_t st) { return scaled(rt, st >> 1); }
    static uint64_t leave(uint64_t rt) { return rt >> 1; }
};

uint64_t productpmull(uint64_t a, uint64_t b)
{
    return pmullwords::leave(pmullwords::times(pmullwords::enter(a), b));
}

} // namespace

const fieldpath pmullpath = {"pmull", cpupmull,
                             {productpmull, polyvalue<wordlanes<pmullwords>>, twopointpass<pmullpair>,
                              tablepass<pmullpair>}};

} // namespace mulmod10::detail
