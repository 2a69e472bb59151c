// Hashing: polynomials evaluated at points of GF(2)[t]/(minpoly), and the
// factorizer's two-point passes.  MINPOLY63 at a reduced point goes to the
// path taken (fieldtaken); any other modulus or point takes MULMOD's walk.
#include <cstdlib>

#include "walkers.h"
#include "run.h"
#include "failure.h"
#include "alloc.h"
#include "terms.h"
#include "jobs.h"

using namespace mulmod10::detail;

namespace mulmod10::detail {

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

} // namespace mulmod10::detail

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

namespace mulmod10::detail {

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

// a[i] ^= b[i] for i < words.
void xorinto(uint64_t *a, const uint64_t *b, size_t words)
{
    for (size_t i = 0; i < words; i++) a[i] ^= b[i];
}

// pass(part, own, h0, h1) over chunks of f's terms on threads, each thread
// into a zeroed block of words words of its own: returns those blocks XORed
// into one (words words, for the caller to release), with h0 and h1 the XOR
// of the chunks' values and the products pass returns added to the count.
// The pass only XORs, which is associative and commutative: the chunks'
// sums and values, wherever they ran, are the whole pass's bit for bit.
template <class F>
uint64_t *chunkedpass(const poly *f, size_t words, const F &pass, uint64_t *h0, uint64_t *h1)
{
    int32_t k = threadsfor(f->nterms, passgrain);
    uint64_t *own = static_cast<uint64_t *>(alloczero(size_t(k) * words * 8));
    uint64_t values[maxthreads][4] = {}, counts[maxthreads] = {};
    size_t w = size_t(termsize(f->nvars));
    auto chunk = [&](int32_t t, int32_t first, int32_t last) {
        poly part{f->nvars, last - first, f->terms + size_t(first) * w};
        uint64_t v[4];
        counts[t] += pass(&part, own + size_t(t) * words, v, v + 2);
        for (int32_t i = 0; i < 4; i++) values[t][i] ^= v[i];
    };
    chunked(k, f->nterms, chunk);
    for (int32_t t = 1; t < k; t++) xorinto(own, own + size_t(t) * words, words);
    xorpairs(values, k, 0, h0);
    xorpairs(values, k, 2, h1);
    for (int32_t t = 0; t < k; t++) counterword() += counts[t];
    return own;
}

// The pass by the chains of the terms' variables: every term's product in
// count - 1 products at each point, its value added to the sum of each of
// its variables.
void sumsbychains(const poly *f, int32_t x, const uint64_t *p1, const uint64_t *p2,
                  uint64_t *sums0, uint64_t *sums1, uint64_t *h0, uint64_t *h1)
{
    const fieldops &path = fieldtaken();
    size_t half = 2 * size_t(f->nvars);
    auto pass = [&](const poly *part, uint64_t *own, uint64_t *a, uint64_t *b) {
        return path.twopoint(part, x, -1, p1, p2, own, own + half, a, b);
    };
    uint64_t *own = chunkedpass(f, 2 * half, pass, h0, h1);
    xorinto(sums0, own, half);
    xorinto(sums1, own + half, half);
    release(own);
}

// The bytes of a term of nvars variables: its byte tables' count.
int32_t bytesof(int32_t nvars)
{
    return (nvars + 7) / 8;
}

// The bits of byte b that no term read by the pass holds: x and those at or
// above nvars.
uint32_t deadbits(int32_t nvars, int32_t x, int32_t b)
{
    uint32_t dead = 0;
    for (int32_t i = 0; i < 8; i++)
        if (8 * b + i >= nvars || 8 * b + i == x) dead |= uint32_t(1) << i;
    return dead;
}

// t[256b + s] = the product of p's coordinates of the variables 8b + i for
// the bits i of s, for every byte b of nvars variables: one product from the
// entry with s's lowest bit cleared.  An entry whose subset holds a dead
// bit is never read and is 0.  Returns the products computed.
uint64_t filltable(const uint64_t *p, int32_t nvars, int32_t x, uint64_t *t)
{
    const fieldops &path = fieldtaken();
    uint64_t products = 0;
    for (int32_t b = 0; b < bytesof(nvars); b++) {
        uint64_t *e = t + size_t(tableentries) * size_t(b);
        uint32_t dead = deadbits(nvars, x, b);
        e[0] = 1;
        for (uint32_t s = 1; s < uint32_t(tableentries); s++) {
            uint32_t rest = s & (s - 1);
            if (s & dead) {
                e[s] = 0;
                continue;
            }
            uint64_t coordinate = p[8 * b + __builtin_ctz(s)];
            if (rest == 0) {
                e[s] = coordinate;
            } else {
                e[s] = path.product(e[rest], coordinate);
                products++;
            }
        }
    }
    return products;
}

// sums[2y + j] ^= the XOR of acc[2(256b + s) + j] over the subsets s of the
// byte b of y that hold y, for every variable y < nvars.
void addbytesums(const uint64_t *acc, int32_t nvars, uint64_t *sums)
{
    for (int32_t b = 0; b < bytesof(nvars); b++)
        for (uint32_t s = 1; s < uint32_t(tableentries); s++) {
            const uint64_t *a = acc + 2 * (size_t(tableentries) * size_t(b) + s);
            if ((a[0] | a[1]) == 0) continue;
            for (uint32_t bits = s; bits != 0; bits &= bits - 1) {
                size_t y = 8 * size_t(b) + size_t(__builtin_ctz(bits));
                sums[2 * y] ^= a[0];
                sums[2 * y + 1] ^= a[1];
            }
        }
}

// The pass by byte tables: the products of every byte's subsets at both
// points first (about 250 a byte a point), then a term's value in one
// product per non-zero byte, its value added to the sums of its bytes'
// entries.
void sumsbytables(const poly *f, int32_t x, const uint64_t *p1, const uint64_t *p2,
                  uint64_t *sums0, uint64_t *sums1, uint64_t *h0, uint64_t *h1)
{
    const fieldops &path = fieldtaken();
    int32_t n = f->nvars;
    size_t entries = size_t(tableentries) * size_t(bytesof(n));
    uint64_t *tables = array64u(wordcount(2 * int64_t(entries), 1));
    const uint64_t *t1 = tables, *t2 = tables + entries;
    counterword() += filltable(p1, n, x, tables) + filltable(p2, n, x, tables + entries);
    auto pass = [&](const poly *part, uint64_t *acc, uint64_t *a, uint64_t *b) {
        return path.tablepass(part, x, t1, t2, acc, acc + 2 * entries, a, b);
    };
    uint64_t *acc = chunkedpass(f, 4 * entries, pass, h0, h1);
    addbytesums(acc, n, sums0);
    addbytesums(acc + 2 * entries, n, sums1);
    release(acc);
    release(tables);
}

// Terms a byte of the variables from which the tables pay for themselves:
// building them costs about 500 products a byte, a term saves a few.
const int64_t tableterms = 256;

// Terms whose shape decides between the passes.
const int32_t sampleterms = 4096;

// Whether the first terms of f hold at least 3/2 variables a non-zero byte.
// Fewer leave the tables little to save: a term of one variable a byte
// takes as many products either way, and the sums of the table entries are
// larger than those of the variables, which a core's first cache holds.
bool crowdedbytes(const poly *f)
{
    int32_t w = termsize(f->nvars), count = f->nterms < sampleterms ? f->nterms : sampleterms;
    int64_t bits = 0, bytes = 0;
    for (size_t i = 0; i < size_t(count) * size_t(w); i++) {
        uint64_t word = f->terms[i];
        bits += __builtin_popcountll(word);
        for (int32_t b = 0; b < 8; b++) bytes += (word >> (8 * b) & 255) != 0;
    }
    return 2 * bits >= 3 * bytes;
}

bool tablespay(const poly *f)
{
    return f->nvars > 0 && termsize(f->nvars) <= tablewords &&
           f->nterms >= tableterms * bytesof(f->nvars) && crowdedbytes(f);
}

} // namespace

void hashsums2by(const poly *f, int32_t x, const uint64_t *p1, const uint64_t *p2,
                 uint64_t *sums0, uint64_t *sums1, uint64_t *h0, uint64_t *h1, int32_t bytables)
{
    if (bytables && f->nvars > 0 && termsize(f->nvars) <= tablewords)
        sumsbytables(f, x, p1, p2, sums0, sums1, h0, h1);
    else
        sumsbychains(f, x, p1, p2, sums0, sums1, h0, h1);
}

void hashsums2(const poly *f, int32_t x, const uint64_t *p1, const uint64_t *p2, uint64_t *sums0,
               uint64_t *sums1, uint64_t *h0, uint64_t *h1)
{
    hashsums2by(f, x, p1, p2, sums0, sums1, h0, h1, tablespay(f));
}

void hashdiff2(const poly *f, int32_t x, int32_t y, const uint64_t *p1, const uint64_t *p2,
               uint64_t *c, uint64_t *d)
{
    counterword() += fieldtaken().twopoint(f, x, y, p1, p2, nullptr, nullptr, c, d);
}

} // namespace mulmod10::detail
