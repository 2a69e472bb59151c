// Hashing: polynomials evaluated at points of GF(2)[t]/(minpoly), and the
// factorizer's two-point passes.  MINPOLY63 at a reduced point goes to the
// path taken (fieldtaken); any other modulus or point takes MULMOD's walk.
#include <cstdlib>

#include "walkers.h"

namespace {

// The point is a valid GF(2^63) point: every coordinate reduced, every mask
// its coordinate's degree mask.  Then the path's kernel gives the loop's
// results.
bool pointready(int32_t nvars, const uint64_t *point, const uint64_t *masks)
{
    for (int32_t i = 0; i < nvars; i++)
        if (point[i] >= top63 || masks[i] != degmask(point[i])) return false;
    return true;
}

// Any modulus, any point: MULMOD's own rules, one chain in MULMOD's order
// (the loop's results need not be field products, so the order is kept).
struct mulmodkernel {
    const uint64_t *point, *masks;
    uint64_t m, dm;
    uint64_t times(uint64_t r, int32_t i) const { return mulmodcore(r, point[i], m, masks[i], dm); }
};

// MULMOD's walk: r = 1, then r times each coordinate of the live bits in
// ascending order; count gets one per bit.
uint64_t termvalue(const mulmodkernel &k, const termshape &shape, const uint64_t *term,
                   uint64_t &count)
{
    uint64_t r = 1;
    for (int32_t j = 0; j < shape.w; j++)
        for (uint64_t bits = liveword(shape, term, j); bits != 0; bits &= bits - 1) {
            r = k.times(r, 64 * j + __builtin_ctzll(bits));
            count++;
        }
    return r;
}

} // namespace

uint64_t hashprod(int32_t nvars, const uint64_t *term, const uint64_t *point, uint64_t minpoly,
                  const uint64_t *masks, uint64_t dm)
{
    checkatleast(nvars, 0, "hashprod", "nvars");
    checkarray(term, termsize(nvars), "hashprod", "term");
    checkarray(point, nvars, "hashprod", "point");
    checkarray(masks, nvars, "hashprod", "masks");
    uint64_t count = 0;
    uint64_t r = termvalue(mulmodkernel{point, masks, minpoly, dm}, shapeof(nvars), term, count);
    counterword() += count;
    return r;
}

uint64_t hashpoly(const poly *f, const uint64_t *point, const uint64_t *masks, uint64_t minpoly)
{
    if (minpoly == 0) fail("hashpoly: minpoly=0");
    checkpoly(f, "hashpoly", "f");
    checkarray(point, f->nvars, "hashpoly", "point");
    checkarray(masks, f->nvars, "hashpoly", "masks");
    if (minpoly == MINPOLY63 && pointready(f->nvars, point, masks))
        return fieldtaken().polyvalue(f, point);
    mulmodkernel k{point, masks, minpoly, degmask(minpoly)};
    termshape shape = shapeof(f->nvars);
    uint64_t count = 0, h = 0;
    for (int32_t i = 0; i < f->nterms; i++)
        h ^= termvalue(k, shape, f->terms + size_t(i) * shape.w, count);
    counterword() += count;
    return h;
}

namespace {

// Terms below which one thread makes the whole two-point pass.
const int64_t passgrain = int64_t(1) << 15;

// The XOR of the k pairs at pairs[4t + offset].
void xorpairs(const uint64_t (*pairs)[4], int32_t k, int32_t offset, uint64_t *out)
{
    out[0] = out[1] = 0;
    for (int32_t t = 0; t < k; t++) {
        out[0] ^= pairs[t][offset];
        out[1] ^= pairs[t][offset + 1];
    }
}

} // namespace

// On threads, each a slice of the terms with sums of its own.  The pass
// only XORs, which is associative and commutative: the slices' sums and
// values, combined in a fixed order, are the whole pass's bit for bit.
void hashsums2(const poly *f, int32_t x, const uint64_t *p1, const uint64_t *p2, uint64_t *sums0,
               uint64_t *sums1, uint64_t *h0, uint64_t *h1)
{
    const fieldops &path = fieldtaken();
    int32_t n = f->nvars, k = threadsfor(f->nterms, passgrain);
    if (k == 1) {
        counterword() += path.twopoint(f, x, -1, p1, p2, sums0, sums1, h0, h1);
        return;
    }
    // Threads 1 .. k-1 sum into own arrays, thread 0 into the caller's.
    size_t words = 4 * size_t(n);
    uint64_t *own = static_cast<uint64_t *>(alloczero(size_t(k - 1) * words * 8));
    uint64_t values[maxthreads][4], counts[maxthreads];
    size_t w = size_t(termsize(n));
    auto slice = [&](int32_t t) {
        int32_t first = slicestart(f->nterms, t, k), last = slicestart(f->nterms, t + 1, k);
        poly part{n, last - first, f->terms + size_t(first) * w};
        uint64_t *s0 = t == 0 ? sums0 : own + size_t(t - 1) * words;
        uint64_t *s1 = t == 0 ? sums1 : s0 + 2 * size_t(n);
        counts[t] = path.twopoint(&part, x, -1, p1, p2, s0, s1, values[t], values[t] + 2);
    };
    parallel(k, slice);
    for (int32_t t = 1; t < k; t++) {
        const uint64_t *s0 = own + size_t(t - 1) * words, *s1 = s0 + 2 * size_t(n);
        for (size_t i = 0; i < 2 * size_t(n); i++) {
            sums0[i] ^= s0[i];
            sums1[i] ^= s1[i];
        }
    }
    xorpairs(values, k, 0, h0);
    xorpairs(values, k, 2, h1);
    for (int32_t t = 0; t < k; t++) counterword() += counts[t];
    release(own);
}

void hashdiff2(const poly *f, int32_t x, int32_t y, const uint64_t *p1, const uint64_t *p2,
               uint64_t *c, uint64_t *d)
{
    counterword() += fieldtaken().twopoint(f, x, y, p1, p2, nullptr, nullptr, c, d);
}
