// Randomness and hashing: the generator, products in binary fields, evaluation
// of polynomials at points of GF(2)[t]/(minpoly), random polynomials.
#include <cstdio>

#include "internal.h"

#if defined(FACPOLY_HAVE_CLMUL)
#include <immintrin.h>
// The walkers are templates without a target of their own that pass 256-bit
// values to and from the kernels; g++ warns that such a value changes the
// calling convention.  They have internal linkage and are flattened into
// their AVX2 entry points, so no call crosses a unit that could disagree.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

uint64_t mult;
uint64_t seed;
uint64_t counter;

namespace {

const uint64_t top63 = uint64_t(1) << 63;  // degree mask of MINPOLY63

// The low m bits, 0 <= m <= 64.
uint64_t lowbits(int32_t m)
{
    return m >= 64 ? ~uint64_t(0) : (uint64_t(1) << m) - 1;
}

} // namespace

// ---------------------------------------------------------------------------
//  Generator
// ---------------------------------------------------------------------------

// s1 = mult*seed, s2 = mult*s1; draw = hi32(s1):hi32(s2).
uint64_t rand64u(void)
{
    uint64_t s1 = mult * seed;
    uint64_t s2 = mult * s1;
    seed = s2;
    return (s1 & ~uint64_t(0xffffffff)) | (s2 >> 32);
}

uint64_t *randbits(int32_t m, int32_t n)
{
    if (m < 1 || m > 64) fail("randbits: m must be in [1,64]");
    if (n <= 0) fail("randbits: n must be > 0");
    uint64_t *words = array64u(uint32_t(n));
    uint64_t keep = lowbits(m);
    for (int32_t k = 0; k < n; k++) words[k] = rand64u() & keep;
    return words;
}

// ---------------------------------------------------------------------------
//  Binary-field multiplication
// ---------------------------------------------------------------------------

namespace {

uint64_t degmask(uint64_t a)
{
    return a > 1 ? top63 >> __builtin_clzll(a) : a;
}

// All ones when bit is non-zero, else 0.
inline uint64_t whenset(uint64_t bit)
{
    return 0 - uint64_t(bit != 0);
}

// Horner over b's bits from db down: r = r*t, reduced, then r += a where b
// has the bit.  The reduction adds m when the shifted r meets dm or, for
// t^64 + m (pushedout), when the shift drops bit 63.  Masks, not branches:
// the bits of b are random, and mispredictions would cost more than the work.
inline uint64_t shiftadd(uint64_t a, uint64_t b, uint64_t m, uint64_t db, uint64_t dm,
                         bool pushedout)
{
    if (a == 0 || b == 0 || db == 0) return 0;
    uint64_t r = 0;
    for (uint64_t s = db; s != 0; s >>= 1) {
        uint64_t reduce = pushedout ? r >> 63 : (r << 1) & dm;
        r = (r << 1) ^ (m & whenset(reduce));
        r ^= a & whenset(b & s);
    }
    return r;
}

inline uint64_t mulloop(uint64_t a, uint64_t b, uint64_t m, uint64_t db, uint64_t dm)
{
    return shiftadd(a, b, m, db, dm, false);
}

// The loop's result is the true product modulo MINPOLY63 here, so the
// kernel may stand in for it: a and b reduced, db b's degree mask.
bool gf63ready(uint64_t a, uint64_t b, uint64_t m, uint64_t db, uint64_t dm)
{
    return m == MINPOLY63 && dm == top63 && a < top63 && b < top63 && db == degmask(b);
}

} // namespace

uint64_t gf63mulloop(uint64_t a, uint64_t b)
{
    return mulloop(a, b, MINPOLY63, degmask(b), top63);
}

#if defined(FACPOLY_HAVE_CLMUL)
namespace {

// The kernel reduces modulo M' = t*MINPOLY63 = t^64 + pshift, since
// (a*b*t) mod (M*t) = t*(a*b mod M): then every quantity is a whole word.
const uint64_t pshift = (MINPOLY63 ^ top63) << 1;

// Barrett constant: mu = floor(t^128 / M') = floor(t^127 / M) = t^64 + mulow.
// Long division: r runs through t^j mod M; a quotient bit where r reaches t^63.
constexpr uint64_t barrettlow()
{
    uint64_t q = 0, r = MINPOLY63 ^ top63;  // after the t^64 step: r = t^63 - M
    for (int32_t j = 63; j >= 0; j--) {
        r <<= 1;
        if (r & top63) {
            q |= uint64_t(1) << j;
            r ^= MINPOLY63;
        }
    }
    return q;
}
const uint64_t mulow = barrettlow();

// One product in the scaled form: x*y = H*t^64 + L with x*y = a*b*t (degree
// <= 126 < 128, so Barrett is exact): q = floor(x*y / M') = H + hi(H*mulow),
// and the low word of x*y + q*pshift is (a*b mod M)*t.  Only low words are
// read, so the result can feed the next product as it stands.
__attribute__((target("pclmul"))) inline __m128i clmulscaled(__m128i x, __m128i y)
{
    const __m128i consts = _mm_set_epi64x(int64_t(pshift), int64_t(mulow));
    __m128i c = _mm_clmulepi64_si128(x, y, 0x00);
    __m128i hq = _mm_clmulepi64_si128(c, consts, 0x01);  // H*mulow
    __m128i q = _mm_xor_si128(hq, c);                     // high word: q
    __m128i qp = _mm_clmulepi64_si128(q, consts, 0x11);  // q*pshift
    return _mm_xor_si128(c, qp);
}

// The same product in both 128-bit lanes at once (VPCLMULQDQ on 256 bits):
// two chains for the price of one.
#define WIDETARGET __attribute__((target("avx2,pclmul,vpclmulqdq,popcnt")))
WIDETARGET inline __m256i clmulscaled2(__m256i x, __m256i y)
{
    const __m256i consts = _mm256_set_epi64x(int64_t(pshift), int64_t(mulow), int64_t(pshift),
                                             int64_t(mulow));
    __m256i c = _mm256_clmulepi64_epi128(x, y, 0x00);
    __m256i hq = _mm256_clmulepi64_epi128(c, consts, 0x01);
    __m256i q = _mm256_xor_si256(hq, c);
    __m256i qp = _mm256_clmulepi64_epi128(q, consts, 0x11);
    return _mm256_xor_si256(c, qp);
}

__attribute__((target("pclmul"))) inline uint64_t clmul63(uint64_t a, uint64_t b)
{
    __m128i rt = clmulscaled(_mm_cvtsi64_si128(int64_t(a)), _mm_cvtsi64_si128(int64_t(b << 1)));
    return uint64_t(_mm_cvtsi128_si64(rt)) >> 1;
}

} // namespace

uint64_t gf63mulclmul(uint64_t a, uint64_t b)
{
    return clmul63(a, b);
}
#endif

namespace {

int32_t probepath()
{
#if defined(FACPOLY_HAVE_CLMUL) && !defined(FACPOLY_PORTABLE_FIELD)
    if (!__builtin_cpu_supports("pclmul") || !__builtin_cpu_supports("popcnt")) return fieldloop;
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("vpclmulqdq")) return field128;
    return field256;
#else
    return fieldloop;
#endif
}

int32_t pathcap = field256;

inline int32_t pathtaken()
{
    return pathcap < fieldbest() ? pathcap : fieldbest();
}

} // namespace

int32_t fieldbest()
{
    static const int32_t best = probepath();
    return best;
}

int32_t fieldpath(int32_t cap)
{
    pathcap = cap;
    return pathtaken();
}

int32_t fieldclmul()
{
    return pathtaken() >= field128;
}

int32_t fieldwide()
{
    return pathtaken() == field256;
}

uint64_t gf63mul(uint64_t a, uint64_t b)
{
#if defined(FACPOLY_HAVE_CLMUL)
    if (fieldclmul()) return gf63mulclmul(a, b);
#endif
    return gf63mulloop(a, b);
}

namespace {

// MULMOD without the count: the kernel where it gives the loop's result.
uint64_t mulmodcore(uint64_t a, uint64_t b, uint64_t m, uint64_t db, uint64_t dm)
{
    if (gf63ready(a, b, m, db, dm)) return gf63mul(a, b);
    return mulloop(a, b, m, db, dm);
}

} // namespace

uint64_t MULMOD(uint64_t a, uint64_t b, uint64_t m, uint64_t db, uint64_t dm)
{
    counter++;
    return mulmodcore(a, b, m, db, dm);
}

uint64_t mulmodGF264(uint64_t a, uint64_t b, uint64_t m, uint64_t db)
{
    counter++;
    return shiftadd(a, b, m, db, 0, true);
}

uint64_t mulmod(uint64_t a, uint64_t b, uint64_t m)
{
    if (a == 0 || b == 0) return 0;
    if (a >= m) fail("a must be in [0,m)");
    if (b >= m) fail("b must be in [0,m)");
    uint64_t dm = degmask(m);
    // An operand of m's own degree passes the checks; one subtraction of m
    // takes it below dm, where the loop's product is the true a*b mod m.
    if (a & dm) a ^= m;
    if (b & dm) b ^= m;
    counter++;
    if (m == MINPOLY63) return gf63mul(a, b);
    return mulloop(a, b, m, degmask(b), dm);
}

int32_t degpoly(uint64_t a)
{
    return a > 1 ? 63 - __builtin_clzll(a) : 0;
}

uint64_t *degrees(int32_t n, const uint64_t *a)
{
    if (n == 0) return nullptr;
    uint64_t *masks = array64u(wordcount(n, 1));
    for (int32_t i = 0; i < n; i++) masks[i] = degmask(a[i]);
    return masks;
}

// ---------------------------------------------------------------------------
//  Hashing
// ---------------------------------------------------------------------------

namespace {

// The words of a term vector that count: the bits at nvars and above
// cleared, and up to two variables dropped (the x and y of a derivative).
struct termshape {
    int32_t w;
    uint64_t last;        // live bits of word w-1
    uint64_t lasttop;     // the highest of them
    int32_t dropword[2];  // word of each dropped variable, -1 for none
    uint64_t dropbit[2];
};

termshape shapeof(int32_t nvars)
{
    uint64_t last = lowbits(nvars % 64 == 0 ? 64 : nvars % 64);
    return termshape{termsize(nvars), last, degmask(last), {-1, -1}, {0, 0}};
}

// shape with variable v dropped as well, in drop slot s.
termshape dropping(termshape shape, int32_t s, int32_t v)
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

// The point is a valid GF(2^63) point: every coordinate reduced, every mask
// its coordinate's degree mask.  Then the kernel gives the loop's results.
bool pointready(int32_t nvars, const uint64_t *point, const uint64_t *masks)
{
    for (int32_t i = 0; i < nvars; i++)
        if (point[i] >= top63 || masks[i] != degmask(point[i])) return false;
    return true;
}

// The hash walkers run on a kernel: a record that knows the point and gives
// a running value: one(), load(i) = coordinate i, times(r, i) = r * coordinate
// i, mul(r, s) = r * s, and the word that a value stands for.  The walkers
// gather a term's variables as slots, at(i) for variable i: the numbers
// themselves, or (for the lane kernels below) their coordinates.

// Any modulus, any point: MULMOD's own rules, one chain in MULMOD's order
// (the loop's results need not be field products, so the order is kept).
struct mulmodkernel {
    const uint64_t *point, *masks;
    uint64_t m, dm;
    typedef uint64_t value;
    value one() const { return 1; }
    value times(value r, int32_t i) const { return mulmodcore(r, point[i], m, masks[i], dm); }
    uint64_t word(value r) const { return r; }
};

// MINPOLY63 and reduced coordinates by the loop: true field products, so
// they may be taken in any order.
struct loopkernel {
    const uint64_t *point;
    typedef uint64_t value;
    value one() const { return 1; }
    value load(int32_t i) const { return point[i]; }
    value times(value r, int32_t i) const { return gf63mulloop(r, point[i]); }
    value mul(value r, value s) const { return gf63mulloop(r, s); }
    uint64_t word(value r) const { return r; }
};

#if defined(FACPOLY_HAVE_CLMUL)
// MINPOLY63 and reduced coordinates by the carry-less kernel.  A running
// product r is kept as r*t in a vector register: (r*t)*b is the scaled
// product, so a chain needs neither moves nor shifts between steps.
struct clmulkernel {
    const uint64_t *point;
    typedef __m128i value;
    __attribute__((target("pclmul"))) value one() const { return _mm_cvtsi64_si128(2); }
    __attribute__((target("pclmul"))) value load(int32_t i) const
    {
        return _mm_cvtsi64_si128(int64_t(point[i] << 1));
    }
    __attribute__((target("pclmul"))) value times(value rt, int32_t i) const
    {
        return clmulscaled(rt, _mm_cvtsi64_si128(int64_t(point[i])));
    }
    __attribute__((target("pclmul"))) value mul(value rt, value st) const
    {
        return clmulscaled(rt, _mm_srli_epi64(st, 1));
    }
    __attribute__((target("pclmul"))) uint64_t word(value rt) const
    {
        return uint64_t(_mm_cvtsi128_si64(rt)) >> 1;
    }
};
#endif

// Two points at once: the two chains are independent and overlap.
template <typename kernel>
struct pairkernel {
    kernel first, second;
    struct value {
        typename kernel::value a, b;
    };
    typedef int32_t slot;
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

#if defined(FACPOLY_HAVE_CLMUL)
// Two points in the two lanes of one 256-bit register: r1*t in the low word
// of the low lane, r2*t in the low word of the high lane.
struct widekernel {
    const uint64_t *p1, *p2;
    typedef __m256i value;
    typedef int32_t slot;
    slot at(size_t i) const { return slot(i); }
    WIDETARGET value one() const { return _mm256_set_epi64x(0, 2, 0, 2); }
    WIDETARGET value load(int32_t i) const
    {
        return _mm256_slli_epi64(_mm256_set_epi64x(0, int64_t(p2[i]), 0, int64_t(p1[i])), 1);
    }
    WIDETARGET value times(value rt, int32_t i) const
    {
        return clmulscaled2(rt, _mm256_set_epi64x(0, int64_t(p2[i]), 0, int64_t(p1[i])));
    }
    WIDETARGET value mul(value rt, value st) const
    {
        return clmulscaled2(rt, _mm256_srli_epi64(st, 1));
    }
    WIDETARGET void words(value rt, uint64_t &w1, uint64_t &w2) const
    {
        w1 = uint64_t(_mm256_extract_epi64(rt, 0)) >> 1;
        w2 = uint64_t(_mm256_extract_epi64(rt, 2)) >> 1;
    }
};
#endif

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
    slot at(size_t i) const { return point[i]; }
    value one() const { return value{1, 1}; }
    value block(const uint64_t *v) const
    {
        return value{gf63mulloop(v[0], v[1]), gf63mulloop(v[2], v[3])};
    }
    value mul(value r, value s) const { return value{gf63mulloop(r.a, s.a), gf63mulloop(r.b, s.b)}; }
    uint64_t word(value r) const { return gf63mulloop(r.a, r.b); }
};

#if defined(FACPOLY_HAVE_CLMUL)
// The same with PCLMULQDQ, each chain as r*t in its own 128-bit register.
struct clmullanes {
    const uint64_t *point;
    struct value {
        __m128i a, b;
    };
    typedef uint64_t slot;
    slot at(size_t i) const { return point[i]; }
    __attribute__((target("pclmul"))) value one() const
    {
        return value{_mm_cvtsi64_si128(2), _mm_cvtsi64_si128(2)};
    }
    // u0*u1 scaled: u0*t times u1.  The words are read one by one: they were
    // just stored one by one, and a wider load would miss store forwarding.
    __attribute__((target("pclmul"))) __m128i pairproduct(const uint64_t *u) const
    {
        return clmulscaled(_mm_cvtsi64_si128(int64_t(u[0] << 1)), _mm_cvtsi64_si128(int64_t(u[1])));
    }
    __attribute__((target("pclmul"))) value block(const uint64_t *v) const
    {
        return value{pairproduct(v), pairproduct(v + 2)};
    }
    __attribute__((target("pclmul"))) value mul(value r, value s) const
    {
        return value{clmulscaled(r.a, _mm_srli_epi64(s.a, 1)), clmulscaled(r.b, _mm_srli_epi64(s.b, 1))};
    }
    __attribute__((target("pclmul"))) uint64_t word(value r) const
    {
        return uint64_t(_mm_cvtsi128_si64(clmulscaled(r.a, _mm_srli_epi64(r.b, 1)))) >> 1;
    }
};

// The two chains in the two lanes of one 256-bit register, r*t in the low
// word of each lane.
struct widelanes {
    const uint64_t *point;
    typedef __m256i value;
    typedef uint64_t slot;
    slot at(size_t i) const { return point[i]; }
    WIDETARGET value one() const { return _mm256_set_epi64x(0, 2, 0, 2); }
    WIDETARGET value block(const uint64_t *v) const
    {
        __m256i x = _mm256_set_epi64x(0, int64_t(v[2] << 1), 0, int64_t(v[0] << 1));
        return clmulscaled2(x, _mm256_set_epi64x(0, int64_t(v[3]), 0, int64_t(v[1])));
    }
    WIDETARGET value mul(value rt, value st) const
    {
        return clmulscaled2(rt, _mm256_srli_epi64(st, 1));
    }
    WIDETARGET uint64_t word(value rt) const
    {
        __m128i low = _mm256_castsi256_si128(rt), high = _mm256_extracti128_si256(rt, 1);
        return uint64_t(_mm_cvtsi128_si64(clmulscaled(low, _mm_srli_epi64(high, 1)))) >> 1;
    }
};
#endif

// MULMOD's walk: r = 1, then r times each coordinate of the live bits in
// ascending order; count gets one per bit.
template <typename kernel>
inline typename kernel::value termvalue(const kernel &k, const termshape &shape,
                                        const uint64_t *term, uint64_t &count)
{
    typename kernel::value r = k.one();
    for (int32_t j = 0; j < shape.w; j++)
        for (uint64_t bits = liveword(shape, term, j); bits != 0; bits &= bits - 1) {
            r = k.times(r, 64 * j + __builtin_ctzll(bits));
            count++;
        }
    return r;
}

// r = the product of the coordinates of vars[0..c), c >= 1, in exactly c - 1
// products, on up to four chains: one chain would wait out every product's
// latency, independent chains keep the multiplier busy.  (Values pass by
// reference: a vector return would change the calling convention.)
template <typename kernel>
inline void chunkvalue(const kernel &k, const int32_t *vars, int32_t c,
                       typename kernel::value &r)
{
    typedef typename kernel::value value;
    if (c < 4) {
        r = k.load(vars[0]);
        for (int32_t j = 1; j < c; j++) r = k.times(r, vars[j]);
        return;
    }
    value r0 = k.load(vars[0]), r1 = k.load(vars[1]);
    if (c < 8) {
        int32_t j = 2;
        for (; j + 2 <= c; j += 2) {
            r0 = k.times(r0, vars[j]);
            r1 = k.times(r1, vars[j + 1]);
        }
        if (j < c) r0 = k.times(r0, vars[j]);
        r = k.mul(r0, r1);
        return;
    }
    value r2 = k.load(vars[2]), r3 = k.load(vars[3]);
    int32_t j = 4;
    for (; j + 4 <= c; j += 4) {
        r0 = k.times(r0, vars[j]);
        r1 = k.times(r1, vars[j + 1]);
        r2 = k.times(r2, vars[j + 2]);
        r3 = k.times(r3, vars[j + 3]);
    }
    for (; j < c; j++) r0 = k.times(r0, vars[j]);
    r = k.mul(k.mul(r0, r1), k.mul(r2, r3));
}

// r = the product of the gathered coordinates v[0..c), c >= 1, padded with
// ones to whole blocks: two values of two chains each, so that four chains
// are in flight, and a branch only for every eight coordinates.  v has room
// for c + 8 slots.
template <typename lanes>
inline void chunkvalue(const lanes &k, uint64_t *v, int32_t c, typename lanes::value &r)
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
    chunkvalue(k, vars, c, v);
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

// Products that termproduct computes on an index kernel for a term of count
// bits.
inline uint64_t productsfor(int32_t count)
{
    return count > 0 ? uint64_t(count - 1) : 0;
}

// f at the kernel's point: the XOR of its terms' values; counts every bit,
// as MULMOD's walk would.  Terms go two by two: one term's products form a
// short tree, and the chains of two terms in flight keep the multiplier busy.
template <typename kernel>
inline uint64_t polyvalue(const kernel &k, const poly *f)
{
    typedef typename kernel::value value;
    termshape shape = shapeof(f->nvars);
    typename kernel::slot vars[2][chunkroom + 8];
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
    counter += count;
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

// The pass of hashsums2: each term's two values P_t, x dropped, go to the
// hashes and the sums of f0 (terms without x) or f1 (terms with x).
template <typename pair>
inline void termsums(const pair &k, const poly *f, int32_t x, uint64_t *sums0, uint64_t *sums1,
                     uint64_t *h0, uint64_t *h1)
{
    termshape shape = dropping(shapeof(f->nvars), 0, x);
    size_t xword = size_t(x / 64);
    uint64_t xbit = uint64_t(1) << (x % 64);
    int32_t vars[chunkroom + 8];
    uint64_t products = 0, h[2][2] = {{0, 0}, {0, 0}};
    for (int32_t i = 0; i < f->nterms; i++) {
        const uint64_t *term = f->terms + size_t(i) * shape.w;
        typename pair::value v{};
        int32_t count = termproduct(k, shape, term, vars, v);
        products += productsfor(count);
        uint64_t v1, v2;
        k.words(v, v1, v2);
        int32_t withx = (term[xword] & xbit) != 0;
        h[withx][0] ^= v1;
        h[withx][1] ^= v2;
        addtosums(shape, term, vars, count, v1, v2, withx ? sums1 : sums0);
    }
    counter += 2 * products;
    h0[0] = h[0][0], h0[1] = h[0][1];
    h1[0] = h[1][0], h1[1] = h[1][1];
}

// The pass of hashdiff2: the terms with y, x and y dropped, to c (without
// x) or d (with x).
template <typename pair>
inline void diffsums(const pair &k, const poly *f, int32_t x, int32_t y, uint64_t *c, uint64_t *d)
{
    termshape shape = dropping(dropping(shapeof(f->nvars), 0, x), 1, y);
    size_t xword = size_t(x / 64), yword = size_t(y / 64);
    uint64_t xbit = uint64_t(1) << (x % 64), ybit = uint64_t(1) << (y % 64);
    int32_t vars[chunkroom + 8];
    uint64_t products = 0, h[2][2] = {{0, 0}, {0, 0}};
    for (int32_t i = 0; i < f->nterms; i++) {
        const uint64_t *term = f->terms + size_t(i) * shape.w;
        if ((term[yword] & ybit) == 0) continue;
        typename pair::value v{};
        products += productsfor(termproduct(k, shape, term, vars, v));
        uint64_t v1, v2;
        k.words(v, v1, v2);
        int32_t withx = (term[xword] & xbit) != 0;
        h[withx][0] ^= v1;
        h[withx][1] ^= v2;
    }
    counter += 2 * products;
    c[0] = h[0][0], c[1] = h[0][1];
    d[0] = h[1][0], d[1] = h[1][1];
}

#if defined(FACPOLY_HAVE_CLMUL)
// The kernel inlines only into a pclmul function: flatten expands the walkers
// here so that no product pays for a call.
typedef pairkernel<clmulkernel> clmulpair;
#define NARROWTARGET __attribute__((target("pclmul,popcnt"), flatten))

NARROWTARGET uint64_t polyvalueclmul(const poly *f, const uint64_t *point)
{
    return polyvalue(clmullanes{point}, f);
}

WIDETARGET __attribute__((flatten)) uint64_t polyvaluewide(const poly *f, const uint64_t *point)
{
    return polyvalue(widelanes{point}, f);
}

NARROWTARGET void termsumsclmul(const poly *f, int32_t x, const uint64_t *p1, const uint64_t *p2,
                                uint64_t *sums0, uint64_t *sums1, uint64_t *h0, uint64_t *h1)
{
    termsums(clmulpair{{p1}, {p2}}, f, x, sums0, sums1, h0, h1);
}

NARROWTARGET void diffsumsclmul(const poly *f, int32_t x, int32_t y, const uint64_t *p1,
                                const uint64_t *p2, uint64_t *c, uint64_t *d)
{
    diffsums(clmulpair{{p1}, {p2}}, f, x, y, c, d);
}

WIDETARGET __attribute__((flatten)) void termsumswide(const poly *f, int32_t x, const uint64_t *p1,
                                                      const uint64_t *p2, uint64_t *sums0,
                                                      uint64_t *sums1, uint64_t *h0, uint64_t *h1)
{
    termsums(widekernel{p1, p2}, f, x, sums0, sums1, h0, h1);
}

WIDETARGET __attribute__((flatten)) void diffsumswide(const poly *f, int32_t x, int32_t y,
                                                      const uint64_t *p1, const uint64_t *p2,
                                                      uint64_t *c, uint64_t *d)
{
    diffsums(widekernel{p1, p2}, f, x, y, c, d);
}
#endif

typedef pairkernel<loopkernel> looppair;

} // namespace

uint64_t hashprod(int32_t nvars, const uint64_t *term, const uint64_t *point, uint64_t minpoly,
                  const uint64_t *masks, uint64_t dm)
{
    uint64_t count = 0;
    uint64_t r = termvalue(mulmodkernel{point, masks, minpoly, dm}, shapeof(nvars), term, count);
    counter += count;
    return r;
}

uint64_t hashpoly(const poly *f, const uint64_t *point, const uint64_t *masks, uint64_t minpoly)
{
    if (minpoly == 0) fail("hashpoly: minpoly=0");
    if (minpoly == MINPOLY63 && pointready(f->nvars, point, masks)) {
#if defined(FACPOLY_HAVE_CLMUL)
        if (fieldwide()) return polyvaluewide(f, point);
        if (fieldclmul()) return polyvalueclmul(f, point);
#endif
        return polyvalue(looplanes{point}, f);
    }
    mulmodkernel k{point, masks, minpoly, degmask(minpoly)};
    termshape shape = shapeof(f->nvars);
    uint64_t count = 0, h = 0;
    for (int32_t i = 0; i < f->nterms; i++)
        h ^= termvalue(k, shape, f->terms + size_t(i) * shape.w, count);
    counter += count;
    return h;
}

void hashsums2(const poly *f, int32_t x, const uint64_t *p1, const uint64_t *p2, uint64_t *sums0,
               uint64_t *sums1, uint64_t *h0, uint64_t *h1)
{
#if defined(FACPOLY_HAVE_CLMUL)
    if (fieldwide()) return termsumswide(f, x, p1, p2, sums0, sums1, h0, h1);
    if (fieldclmul()) return termsumsclmul(f, x, p1, p2, sums0, sums1, h0, h1);
#endif
    termsums(looppair{{p1}, {p2}}, f, x, sums0, sums1, h0, h1);
}

void hashdiff2(const poly *f, int32_t x, int32_t y, const uint64_t *p1, const uint64_t *p2,
               uint64_t *c, uint64_t *d)
{
#if defined(FACPOLY_HAVE_CLMUL)
    if (fieldwide()) return diffsumswide(f, x, y, p1, p2, c, d);
    if (fieldclmul()) return diffsumsclmul(f, x, y, p1, p2, c, d);
#endif
    diffsums(looppair{{p1}, {p2}}, f, x, y, c, d);
}

void printhash(uint64_t a, char ch)
{
    if (a == 0) {
        std::puts("0;");
        return;
    }
    bool any = (a & 1) != 0;
    if (any) std::putchar('1');
    for (int32_t k = 1; k < 64; k++) {
        if (((a >> k) & 1) == 0) continue;
        if (any) std::putchar('+');
        std::printf("%c^%d", ch, k);
        any = true;
    }
    std::puts(";");
}

// ---------------------------------------------------------------------------
//  Random polynomials
// ---------------------------------------------------------------------------

namespace {

void checksizes(int32_t n, int32_t t)
{
    if (n < 0 || t < 0) fail("randpoly: n and t must be >= 0");
}

void checksplit(const char *line, int32_t n, int32_t k)
{
    if (k < 0 || k > n) fail(line);
}

// The first bits variables of every term drawn: one step per whole word,
// one more for the low bits % 64 of the next word.
void drawterms(poly *f, int32_t bits)
{
    if (bits == 0) return;
    int32_t w = termsize(f->nvars), whole = bits / 64, part = bits % 64;
    for (int32_t k = 0; k < f->nterms; k++) {
        uint64_t *term = f->terms + size_t(k) * w;
        for (int32_t j = 0; j < whole; j++) term[j] = rand64u();
        if (part) term[whole] = rand64u() & lowbits(part);
    }
}

// x1 .. xk removed from every term.
void clearterms(poly *f, int32_t k)
{
    if (k == 0) return;
    int32_t w = termsize(f->nvars), whole = k / 64, part = k % 64;
    for (int32_t i = 0; i < f->nterms; i++) {
        uint64_t *term = f->terms + size_t(i) * w;
        for (int32_t j = 0; j < whole; j++) term[j] = 0;
        if (part) term[whole] &= ~lowbits(part);
    }
}

// Canonical order, then one copy of each run of equal terms at the front.
void mergerepeats(poly *f)
{
    sortpoly(f);
    int32_t w = termsize(f->nvars), kept = 0;
    for (int32_t i = 0; i < f->nterms; i++) {
        const uint64_t *term = f->terms + size_t(i) * w;
        uint64_t *slot = f->terms + size_t(kept) * w;
        if (kept > 0 && compare(w, slot - w, term) == 0) continue;
        if (slot != term) sortmove(w, slot, term);
        kept++;
    }
    f->nterms = kept;
}

// t terms over x1 .. x(bits), merged.
poly *drawpoly(int32_t n, int32_t bits, int32_t t)
{
    poly *f = newpoly(n, t);
    drawterms(f, bits);
    mergerepeats(f);
    return f;
}

} // namespace

poly *randpoly(int32_t n, int32_t t)
{
    checksizes(n, t);
    return drawpoly(n, n, t);
}

poly *randpoly1(int32_t n, int32_t k, int32_t t)
{
    checksizes(n, t);
    checksplit("randpoly1: k must be in [0,n]", n, k);
    return drawpoly(n, k, t);
}

poly *randpoly2(int32_t n, int32_t k, int32_t t)
{
    checksizes(n, t);
    checksplit("randpoly2: k must be in [0,n]", n, k);
    poly *p = randpoly(n, t);
    clearterms(p, k);
    mergerepeats(p);
    return p;
}
