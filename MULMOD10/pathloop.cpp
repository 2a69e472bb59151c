// The portable path of the products modulo MINPOLY63: the shift-and-add
// loop, on every processor.
#include "walkers.h"

namespace mulmod10::detail {

namespace {

// True field products, taken in any order.
struct loopwords {
    static uint64_t one() { return 1; }
    static uint64_t enter(uint64_t a) { return a; }
    static uint64_t times(uint64_t r, uint64_t a) { return gf63loop(r, a); }
    static uint64_t mul(uint64_t r, uint64_t s) { return gf63loop(r, s); }
    static uint64_t leave(uint64_t r) { return r; }
};

uint64_t productloop(uint64_t a, uint64_t b)
{
    return gf63loop(a, b);
}

} // namespace

const fieldpath looppath = {"loop", 0,
                            {productloop, polyvalue<wordlanes<loopwords>>,
                             twopointpass<pairkernel<wordkernel<loopwords>>>,
                             tablepass<pairkernel<wordkernel<loopwords>>>}};

} // namespace mulmod10::detail
