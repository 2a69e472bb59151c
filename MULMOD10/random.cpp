// The generator and the random polynomials drawn from it.
#include "fieldcore.h"
#include "run.h"
#include "failure.h"
#include "terms.h"

using namespace mulmod10::detail;

// ---------------------------------------------------------------------------
//  Generator
// ---------------------------------------------------------------------------

// s1 = mult*seed, s2 = mult*s1; draw = hi32(s1):hi32(s2).
uint64_t rand64u(void)
{
    uint64_t &seed = seedword();
    uint64_t mult = multword();
    uint64_t s1 = mult * seed;
    uint64_t s2 = mult * s1;
    seed = s2;
    return (s1 & ~uint64_t(0xffffffff)) | (s2 >> 32);
}

uint64_t *randbits(int32_t m, int32_t n)
{
    if (m < 1 || m > 64) fail("randbits: m must be in [1,64]");
    if (n <= 0) fail("randbits: n must be > 0");
    // An even multiplier reaches 0 modulo 2^64 within 32 draws, and the state
    // 0 stays 0: every later draw would be 0.
    if (multword() % 2 == 0 || seedword() == 0) fail("randbits: mult must be odd and seed non-zero");
    uint64_t *words = array64u(uint32_t(n));
    uint64_t keep = lowbits(m);
    for (int32_t k = 0; k < n; k++) words[k] = rand64u() & keep;
    return words;
}

namespace mulmod10::detail {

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
        if (kept > 0 && compareterms(w, slot - w, term) == 0) continue;
        if (slot != term) moveterm(w, slot, term);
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

} // namespace mulmod10::detail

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
