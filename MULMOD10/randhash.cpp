// Randomness and hashing: the generator, products in binary fields, evaluation
// of polynomials at points of GF(2)[t]/(minpoly), random polynomials.
#include <cstdio>

#include "internal.h"

#if defined(FACPOLY_HAVE_CLMUL)
#include <wmmintrin.h>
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

int32_t fieldclmul()
{
#if defined(FACPOLY_HAVE_CLMUL) && !defined(FACPOLY_PORTABLE_FIELD)
    static const int32_t present = __builtin_cpu_supports("pclmul") ? 1 : 0;
    return present;
#else
    return 0;
#endif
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

// The words of a term vector with the bits at nvars and above cleared.
struct termshape {
    int32_t w;
    uint64_t last;  // live bits of word w-1
};

termshape shapeof(int32_t nvars)
{
    return termshape{termsize(nvars), lowbits(nvars % 64 == 0 ? 64 : nvars % 64)};
}

inline uint64_t liveword(termshape shape, const uint64_t *term, int32_t k)
{
    return k == shape.w - 1 ? term[k] & shape.last : term[k];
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
// the running value 1, the product of a value by coordinate i, and the word
// that a value stands for.

// Any modulus, any point: MULMOD's own rules.
struct mulmodkernel {
    const uint64_t *point, *masks;
    uint64_t m, dm;
    typedef uint64_t value;
    value one() const { return 1; }
    value times(value r, int32_t i) const { return mulmodcore(r, point[i], m, masks[i], dm); }
    uint64_t word(value r) const { return r; }
};

// MINPOLY63 and reduced coordinates by the loop.
struct loopkernel {
    const uint64_t *point;
    typedef uint64_t value;
    value one() const { return 1; }
    value times(value r, int32_t i) const { return gf63mulloop(r, point[i]); }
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
    __attribute__((target("pclmul"))) value times(value rt, int32_t i) const
    {
        return clmulscaled(rt, _mm_cvtsi64_si128(int64_t(point[i])));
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
    value one() const { return value{first.one(), second.one()}; }
    value times(value v, int32_t i) const { return value{first.times(v.a, i), second.times(v.b, i)}; }
};

// The term's value: the product of the coordinates of its live bits in
// ascending order; count gets one per bit.
template <typename kernel>
inline typename kernel::value termvalue(const kernel &k, termshape shape, const uint64_t *term,
                                        uint64_t &count)
{
    typename kernel::value r = k.one();
    for (int32_t j = 0; j < shape.w; j++)
        for (uint64_t bits = liveword(shape, term, j); bits != 0; bits &= bits - 1) {
            r = k.times(r, 64 * j + __builtin_ctzll(bits));
            count++;
        }
    return r;
}

// f at the kernel's point: the XOR of its terms' values; counts every bit.
template <typename kernel>
inline uint64_t polyvalue(const kernel &k, const poly *f)
{
    termshape shape = shapeof(f->nvars);
    uint64_t count = 0, h = 0;
    for (int32_t i = 0; i < f->nterms; i++)
        h ^= k.word(termvalue(k, shape, f->terms + size_t(i) * shape.w, count));
    counter += count;
    return h;
}

template <typename kernel>
inline void polyvalue2(const pairkernel<kernel> &k, const poly *f, uint64_t *h1, uint64_t *h2)
{
    termshape shape = shapeof(f->nvars);
    uint64_t count = 0, a1 = 0, a2 = 0;
    for (int32_t i = 0; i < f->nterms; i++) {
        auto v = termvalue(k, shape, f->terms + size_t(i) * shape.w, count);
        a1 ^= k.first.word(v.a);
        a2 ^= k.second.word(v.b);
    }
    counter += 2 * count;
    *h1 = a1;
    *h2 = a2;
}

#if defined(FACPOLY_HAVE_CLMUL)
// The kernel inlines only into a pclmul function: flatten expands the walkers
// here so that no product pays for a call.
__attribute__((target("pclmul"), flatten)) uint64_t polyvalueclmul(const poly *f,
                                                                  const uint64_t *point)
{
    return polyvalue(clmulkernel{point}, f);
}

__attribute__((target("pclmul"), flatten)) void polyvalue2clmul(const poly *f, const uint64_t *p1,
                                                                const uint64_t *p2, uint64_t *h1,
                                                                uint64_t *h2)
{
    polyvalue2(pairkernel<clmulkernel>{{p1}, {p2}}, f, h1, h2);
}
#endif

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
#if defined(FACPOLY_HAVE_CLMUL)
    if (fieldclmul() && minpoly == MINPOLY63 && pointready(f->nvars, point, masks))
        return polyvalueclmul(f, point);
#endif
    return polyvalue(mulmodkernel{point, masks, minpoly, degmask(minpoly)}, f);
}

void hashpoly2(const poly *f, const uint64_t *p1, const uint64_t *p2, uint64_t *h1, uint64_t *h2)
{
#if defined(FACPOLY_HAVE_CLMUL)
    if (fieldclmul()) {
        polyvalue2clmul(f, p1, p2, h1, h2);
        return;
    }
#endif
    polyvalue2(pairkernel<loopkernel>{{p1}, {p2}}, f, h1, h2);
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
