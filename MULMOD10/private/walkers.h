// The hash walkers: the term shapes and the passes over a polynomial's terms
// that every path of the products modulo MINPOLY63 runs on its own kernel.
// Internal linkage, as in fieldcore.h: each path's unit instantiates them for
// its own target, and no instance is shared between units.
//
// A kernel is a record that knows the point(s) and gives a running value:
// one(), mul(r, s) = r * s, and the words that a value stands for.  An index
// kernel (gathered = false) gathers a term's variables as their numbers and
// has load(i) = coordinate i, times(r, i) = r * coordinate i; a lane kernel
// (gathered = true) gathers the coordinates themselves and has block(v), the
// products of two pairs of them.  at(i) is the slot gathered for variable i.
#ifndef MULMOD10_WALKERS_H
#define MULMOD10_WALKERS_H

#include <cstddef>
#include <cstdint>

#include "fieldcore.h"
#include "run.h"

namespace mulmod10::detail {
namespace {

// ---------------------------------------------------------------------------
//  Term shapes
// ---------------------------------------------------------------------------

// The words of a term vector that count: the bits at nvars and above
// cleared, and up to two variables dropped (the x and y of a derivative).
struct termshape {
    int32_t w;
    uint64_t last;        // live bits of word w-1
    uint64_t lasttop;     // the highest of them
    int32_t dropword[2];  // word of each dropped variable, -1 for none
    uint64_t dropbit[2];
};

inline termshape shapeof(int32_t nvars)
{
    uint64_t last = lowbits(nvars % 64 == 0 ? 64 : nvars % 64);
    return termshape{termsize(nvars), last, degmask(last), {-1, -1}, {0, 0}};
}

// shape with variable v dropped as well, in drop slot s.
inline termshape dropping(termshape shape, int32_t s, int32_t v)
{
    shape.dropword[s] = v / 64;
    shape.dropbit[s] = uint64_t(1) << (v % 64);
    return shape;
}

inline uint64_t liveword(const termshape &shape, const uint64_t *term, int32_t k)
{
    uint64_t bits = k == shape.w - 1 ? term[k] & shape.last : term[k];
    if (k == shape.dropword[0]) bits &= ~shape.dropbit[0];
    if (k == shape.dropword[1]) bits &= ~shape.dropbit[1];
    return bits;
}

// A bit at or above every live bit of word k that stands for a variable.
inline uint64_t guardbit(const termshape &shape, int32_t k)
{
    return k == shape.w - 1 ? shape.lasttop : top63;
}

// ---------------------------------------------------------------------------
//  Two points on a one-point kernel
// ---------------------------------------------------------------------------

// The two chains are independent and overlap.
template <typename kernel>
struct pairkernel {
    kernel first, second;
    struct value {
        typename kernel::value a, b;
    };
    typedef int32_t slot;
    static const bool gathered = false;
    slot at(size_t i) const { return slot(i); }
    value one() const { return value{first.one(), second.one()}; }
    value load(int32_t i) const { return value{first.load(i), second.load(i)}; }
    value times(value v, int32_t i) const { return value{first.times(v.a, i), second.times(v.b, i)}; }
    value mul(value v, value u) const { return value{first.mul(v.a, u.a), second.mul(v.b, u.b)}; }
    void words(value v, uint64_t &w1, uint64_t &w2) const
    {
        w1 = first.word(v.a);
        w2 = second.word(v.b);
    }
};

// ---------------------------------------------------------------------------
//  Kernels on whole words
// ---------------------------------------------------------------------------

// A path whose running products are single words gives their form as a
// record of static functions: one(), enter(a) (coordinate a as a chain's
// start), times(r, a) (r times coordinate a), mul(r, s) and leave(r) (the
// field element r stands for).  The loop keeps true products; a carry-less
// path may keep them scaled.

// One point, one chain: an index kernel.
template <typename words>
struct wordkernel {
    const uint64_t *point;
    typedef uint64_t value;
    value one() const { return words::one(); }
    value load(int32_t i) const { return words::enter(point[i]); }
    value times(value r, int32_t i) const { return words::times(r, point[i]); }
    value mul(value r, value s) const { return words::mul(r, s); }
    uint64_t word(value r) const { return words::leave(r); }
};

// One point, two chains in one value, on a term's gathered coordinates:
// block(v) = {v0*v1, v2*v3}, mul lane by lane, word(r) = lane 0 * lane 1.
// Independent chains keep the multiplier busy where one chain would wait
// out every product's latency.
template <typename words>
struct wordlanes {
    const uint64_t *point;
    struct value {
        uint64_t a, b;
    };
    typedef uint64_t slot;
    static const bool gathered = true;
    slot at(size_t i) const { return point[i]; }
    value one() const { return value{words::one(), words::one()}; }
    // The words are read one by one: they were just stored one by one, and
    // a wider load would miss store forwarding.
    uint64_t pairproduct(const uint64_t *u) const { return words::times(words::enter(u[0]), u[1]); }
    value block(const uint64_t *v) const { return value{pairproduct(v), pairproduct(v + 2)}; }
    value mul(value r, value s) const { return value{words::mul(r.a, s.a), words::mul(r.b, s.b)}; }
    uint64_t word(value r) const { return words::leave(words::mul(r.a, r.b)); }
};

// ---------------------------------------------------------------------------
//  Products of a term's variables
// ---------------------------------------------------------------------------

// r = the product of the coordinates of vars[0..c), c >= 1, on an index
// kernel in exactly c - 1 products, on up to four chains: one chain would
// wait out every product's latency, independent chains keep the multiplier
// busy.  From four coordinates on there are four chains, and the last few
// coordinates go one to a chain, so that no chain is more than one product
// longer than another.
template <typename kernel>
inline void chunkchains(const kernel &k, const int32_t *vars, int32_t c,
                        typename kernel::value &r)
{
    typedef typename kernel::value value;
    if (c < 4) {
        r = k.load(vars[0]);
        for (int32_t j = 1; j < c; j++) r = k.times(r, vars[j]);
        return;
    }
    value r0 = k.load(vars[0]), r1 = k.load(vars[1]), r2 = k.load(vars[2]), r3 = k.load(vars[3]);
    int32_t j = 4;
    for (; j + 4 <= c; j += 4) {
        r0 = k.times(r0, vars[j]);
        r1 = k.times(r1, vars[j + 1]);
        r2 = k.times(r2, vars[j + 2]);
        r3 = k.times(r3, vars[j + 3]);
    }
    if (j < c) r0 = k.times(r0, vars[j]);
    if (j + 1 < c) r1 = k.times(r1, vars[j + 1]);
    if (j + 2 < c) r2 = k.times(r2, vars[j + 2]);
    r = k.mul(k.mul(r0, r1), k.mul(r2, r3));
}

// r = the product of the gathered coordinates v[0..c), c >= 1, on a lane
// kernel, padded with ones to whole blocks: two values of two chains each,
// so that four chains are in flight, and a branch only for every eight
// coordinates.  v has room for c + 8 slots.
template <typename lanes>
inline void chunkblocks(const lanes &k, uint64_t *v, int32_t c, typename lanes::value &r)
{
    for (int32_t j = 0; j < 8; j++) v[c + j] = 1;
    typename lanes::value r0 = k.block(v), r1 = k.block(v + 4);
    for (int32_t j = 8; j < c; j += 8) {
        r0 = k.mul(r0, k.block(v + j));
        r1 = k.mul(r1, k.block(v + j + 4));
    }
    r = k.mul(r0, r1);
}

// Variables gathered before their product is taken: a word adds at most 64,
// so a chunk is flushed once it holds more than chunkroom - 64.
const int32_t chunkroom = 256;

// Appends k.at(base + b) for each set bit b of bits, in ascending order, to
// out and returns their number.  Eight slots are written whatever the number
// (past it with the variable of guard, a bit at or above every bit of bits),
// so that a word of at most eight bits, the usual one, takes no branch that
// depends on its bits: such branches are as random as the terms.
template <typename kernel>
inline int32_t gatherbits(const kernel &k, uint64_t bits, uint64_t guard, size_t base,
                          typename kernel::slot *out)
{
    int32_t count = __builtin_popcountll(bits);
    for (int32_t j = 0; j < 8; j++) {
        out[j] = k.at(base + size_t(__builtin_ctzll(bits | guard)));
        bits &= bits - 1;
    }
    for (int32_t j = 8; j < count; j++) {
        out[j] = k.at(base + size_t(__builtin_ctzll(bits)));
        bits &= bits - 1;
    }
    return count;
}

// r = the product of the chunk vars[0..c) (c >= 1) when total is 0, else
// r times it; total += c.
template <typename kernel>
inline void foldchunk(const kernel &k, typename kernel::slot *vars, int32_t c, int32_t &total,
                      typename kernel::value &r)
{
    typename kernel::value v;
    if constexpr (kernel::gathered)
        chunkblocks(k, vars, c, v);
    else
        chunkchains(k, vars, c, v);
    r = total == 0 ? v : k.mul(r, v);
    total += c;
}

// r = the product of the coordinates of the term's live bits, in any order;
// returns their count (r is one() for none).  A term of more than
// chunkroom - 64 bits is a product of chunk products; on the index kernels
// count - 1 products in every case.  vars has room for chunkroom + 8 slots;
// when the count is at most chunkroom - 64, it holds them all on return.
template <typename kernel>
inline int32_t termproduct(const kernel &k, const termshape &shape, const uint64_t *term,
                           typename kernel::slot *vars, typename kernel::value &r)
{
    int32_t c = 0, total = 0;
    for (int32_t j = 0; j < shape.w; j++) {
        if (c > chunkroom - 64) {
            foldchunk(k, vars, c, total, r);
            c = 0;
        }
        c += gatherbits(k, liveword(shape, term, j), guardbit(shape, j), 64 * size_t(j), vars + c);
    }
    if (c > 0) foldchunk(k, vars, c, total, r);
    if (total == 0) r = k.one();
    return total;
}

// ---------------------------------------------------------------------------
//  Passes over a polynomial
// ---------------------------------------------------------------------------

// f at the point on a lane kernel: the XOR of its terms' values; counts
// every bit, as MULMOD's walk would.  Terms go two by two: one term's
// products form a short tree, and the chains of two terms in flight keep the
// multiplier busy.  A path's polyvalue operation; flattened, so that no
// product pays for a call.
template <typename lanes>
__attribute__((flatten)) uint64_t polyvalue(const poly *f, const uint64_t *point)
{
    typedef typename lanes::value value;
    const lanes k{point};
    termshape shape = shapeof(f->nvars);
    typename lanes::slot vars[2][chunkroom + 8];
    uint64_t count = 0, h = 0;
    int32_t i = 0;
    for (; i + 2 <= f->nterms; i += 2) {
        value r{}, s{};
        count += uint64_t(termproduct(k, shape, f->terms + size_t(i) * shape.w, vars[0], r));
        count += uint64_t(termproduct(k, shape, f->terms + size_t(i + 1) * shape.w, vars[1], s));
        h ^= k.word(r) ^ k.word(s);
    }
    if (i < f->nterms) {
        value r{};
        count += uint64_t(termproduct(k, shape, f->terms + size_t(i) * shape.w, vars[0], r));
        h ^= k.word(r);
    }
    counterword() += count;
    return h;
}

inline void addpair(uint64_t *sums, size_t y, uint64_t v1, uint64_t v2)
{
    sums[2 * y] ^= v1;
    sums[2 * y + 1] ^= v2;
}

// sums[2y], sums[2y+1] ^= v1, v2 for every live variable y of the term;
// the count variables of vars are those when count <= chunkroom - 64.
inline void addtosums(const termshape &shape, const uint64_t *term, const int32_t *vars,
                      int32_t count, uint64_t v1, uint64_t v2, uint64_t *sums)
{
    if (count <= chunkroom - 64) {
        for (int32_t j = 0; j < count; j++) addpair(sums, size_t(vars[j]), v1, v2);
        return;
    }
    for (int32_t j = 0; j < shape.w; j++)
        for (uint64_t bits = liveword(shape, term, j); bits != 0; bits &= bits - 1)
            addpair(sums, 64 * size_t(j) + size_t(__builtin_ctzll(bits)), v1, v2);
}

// What the two-point pass gathers: the products counted, the values of the
// terms without and with x (h[0], h[1]), and with sums the sums of each.
struct twopointstate {
    size_t xword;
    uint64_t xbit;
    uint64_t *sums0, *sums1;  // null for none
    uint64_t products;
    uint64_t h[2][2];
};

// A term whose product v over count variables is taken, into the state.
template <typename pair>
inline void taketerm(const pair &k, const termshape &shape, const uint64_t *term,
                     const int32_t *vars, int32_t count, const typename pair::value &v,
                     twopointstate &s)
{
    // An index kernel takes count - 1 products for count > 0.
    s.products += count > 0 ? uint64_t(count - 1) : 0;
    uint64_t v1, v2;
    k.words(v, v1, v2);
    int32_t withx = (term[s.xword] & s.xbit) != 0;
    s.h[withx][0] ^= v1;
    s.h[withx][1] ^= v2;
    if (s.sums0) addtosums(shape, term, vars, count, v1, v2, withx ? s.sums1 : s.sums0);
}

// The two-point pass of hashsums2 and hashdiff2 at p1 and p2 on an index
// kernel for both points.  With y < 0: every term, x dropped, its two values
// P_t to h0 and sums0 (terms without x) or h1 and sums1 (terms with x).
// With y >= 0: the terms with y only, x and y dropped, to h0 or h1 alone
// (sums0 and sums1 unused).  Returns the products computed.  A path's
// twopoint operation; flattened as polyvalue.
template <typename pair>
__attribute__((flatten)) uint64_t twopointpass(const poly *f, int32_t x, int32_t y,
                                               const uint64_t *p1, const uint64_t *p2,
                                               uint64_t *sums0, uint64_t *sums1, uint64_t *h0,
                                               uint64_t *h1)
{
    typedef typename pair::value value;
    const pair k{{p1}, {p2}};
    termshape shape = dropping(shapeof(f->nvars), 0, x);
    // A term is taken when it holds ybit of word yword: all of them for none.
    size_t yword = 0;
    uint64_t ybit = 0;
    if (y >= 0) {
        shape = dropping(shape, 1, y);
        yword = size_t(y / 64);
        ybit = uint64_t(1) << (y % 64);
    }
    twopointstate s{size_t(x / 64), uint64_t(1) << (x % 64), y < 0 ? sums0 : nullptr,
                    y < 0 ? sums1 : nullptr, 0, {{0, 0}, {0, 0}}};
    int32_t vars[chunkroom + 8];
    for (int32_t i = 0; i < f->nterms; i++) {
        const uint64_t *term = f->terms + size_t(i) * shape.w;
        if ((term[yword] & ybit) != ybit) continue;
        value v{};
        int32_t count = termproduct(k, shape, term, vars, v);
        taketerm(k, shape, term, vars, count, v, s);
    }
    h0[0] = s.h[0][0], h0[1] = s.h[0][1];
    h1[0] = s.h[1][0], h1[1] = s.h[1][1];
    return 2 * s.products;
}

// ---------------------------------------------------------------------------
//  The two-point pass by byte tables
// ---------------------------------------------------------------------------

// A term read a byte at a time: byte b of the term (bits 8b .. 8b+7) with
// value s stands for entry 256*b + s of a point's table, the product of the
// coordinates of the variables of s.  A term's value is then the product of
// one entry per non-zero byte, at most eight a word, whatever its bits.
const int32_t tableentries = 256;

// Appends 256*(base + b) + (byte b of bits) to out for each non-zero byte b
// of bits and returns their number.  Every byte writes its slot (out has
// room for eight), and only a non-zero one moves on: no branch on the bits.
inline int32_t gatherbytes(uint64_t bits, int32_t base, int32_t *out)
{
    int32_t c = 0;
    for (int32_t b = 0; b < 8; b++) {
        int32_t byte = int32_t(bits >> (8 * b) & 255);
        out[c] = tableentries * (base + b) + byte;
        c += byte != 0;
    }
    return c;
}

// The two-point pass of hashsums2 on an index kernel for both points whose
// "coordinates" are the entries of the tables t1 and t2: every term, x
// dropped, its two values to h0 (terms without x) or h1 (terms with x), and
// to acc0 or acc1 at 2*e and 2*e + 1 for each entry e that it took.  The
// sum of a variable y is then the XOR of the entries of y's byte whose
// subsets hold y (addbytesums).  Terms of at most tablewords words.
// Returns the products computed.  A path's tablepass operation.
template <typename pair>
__attribute__((flatten)) uint64_t tablepass(const poly *f, int32_t x, const uint64_t *t1,
                                            const uint64_t *t2, uint64_t *acc0, uint64_t *acc1,
                                            uint64_t *h0, uint64_t *h1)
{
    typedef typename pair::value value;
    const pair k{{t1}, {t2}};
    termshape shape = dropping(shapeof(f->nvars), 0, x);
    size_t xword = size_t(x / 64);
    uint64_t xbit = uint64_t(1) << (x % 64), products = 0, h[2][2] = {{0, 0}, {0, 0}};
    int32_t entries[8 * tablewords];
    for (int32_t i = 0; i < f->nterms; i++) {
        const uint64_t *term = f->terms + size_t(i) * shape.w;
        int32_t c = 0;
        for (int32_t j = 0; j < shape.w; j++) c += gatherbytes(liveword(shape, term, j), 8 * j, entries + c);
        uint64_t v1 = 1, v2 = 1;
        if (c > 0) {
            value v;
            chunkchains(k, entries, c, v);
            k.words(v, v1, v2);
            products += uint64_t(c - 1);
        }
        int32_t withx = (term[xword] & xbit) != 0;
        h[withx][0] ^= v1;
        h[withx][1] ^= v2;
        uint64_t *acc = withx ? acc1 : acc0;
        for (int32_t j = 0; j < c; j++) addpair(acc, size_t(entries[j]), v1, v2);
    }
    h0[0] = h[0][0], h0[1] = h[0][1];
    h1[0] = h[1][0], h1[1] = h[1][1];
    return 2 * products;
}

} // namespace
} // namespace mulmod10::detail

#endif
