// The portable path of the products modulo MINPOLY63: the shift-and-add
// loop, on every processor.
#include "walkers.h"

namespace {

// One point, one chain: true field products, taken in any order.
struct loopkernel {
    const uint64_t *point;
    typedef uint64_t value;
    value one() const { return 1; }
    value load(int32_t i) const { return point[i]; }
    value times(value r, int32_t i) const { return gf63loop(r, point[i]); }
    value mul(value r, value s) const { return gf63loop(r, s); }
    uint64_t word(value r) const { return r; }
};

// One point, two chains in one value, on a term's gathered coordinates:
// block(v) = {v0*v1, v2*v3}, mul lane by lane, word(r) = lane 0 * lane 1.
// Independent chains keep the multiplier busy where one chain would wait
// out every product's latency.
struct looplanes {
    const uint64_t *point;
    struct value {
        uint64_t a, b;
    };
    typedef uint64_t slot;
    static const bool gathered = true;
    slot at(size_t i) const { return point[i]; }
    value one() const { return value{1, 1}; }
    value block(const uint64_t *v) const { return value{gf63loop(v[0], v[1]), gf63loop(v[2], v[3])}; }
    value mul(value r, value s) const { return value{gf63loop(r.a, s.a), gf63loop(r.b, s.b)}; }
    uint64_t word(value r) const { return gf63loop(r.a, r.b); }
};

uint64_t productloop(uint64_t a, uint64_t b)
{
    return gf63loop(a, b);
}

} // namespace

const fieldpath looppath = {"loop", 0,
                            {productloop, polyvalue<looplanes>, twopointpass<pairkernel<loopkernel>>,
                             tablepass<pairkernel<loopkernel>>}};
