// Boolean divisors of low degree.  g = 1 + h is implied by f = 1 exactly
// when f * h = 0 in the Boolean ring, that is when h vanishes on f's on-set;
// the h of degree <= d form a linear space A_d(f).  The search projects f
// onto the variables it uses, evaluates it at many points at once (64 a
// word, a word per variable), takes the on-set points as rows of a linear
// system in the coefficients of h, and solves it: its solutions contain
// A_d(f).  Every basis vector is then checked exactly by multiplying out
// f * h; a failed check gives a point of the on-set where h is 1 (the
// indicator point of a minimal monomial of f * h), which becomes a row, and
// the system is solved again.  When every vector passes, the solutions are
// A_d(f).  The side f = 0 is the same for f + 1.
//
// Coordinates: the monomials of degree <= d in the m variables used, the
// constant first, then x_0 .. x_{m-1}, then x_i x_j (i < j) by i, then j.
// A basis is printed in reduced echelon form with each vector's pivot on
// its highest monomial, which is what the free columns of the sampled
// system's reduced echelon form give directly.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "divisors.h"
#include "failure.h"
#include "alloc.h"
#include "terms.h"
#include "jobs.h"
#include "passes.h"

namespace mulmod10::detail {

namespace {

// ---------------------------------------------------------------------------
//  Blocks from the library's allocator
// ---------------------------------------------------------------------------

// count words (at least one allocated), zeroed, released with the scope.
struct wordbuffer {
    uint64_t *p;
    explicit wordbuffer(size_t count)
        : p(static_cast<uint64_t *>(alloczero((count ? count : 1) * sizeof(uint64_t))))
    {
    }
    ~wordbuffer() { release(p); }
    wordbuffer(const wordbuffer &) = delete;
    wordbuffer &operator=(const wordbuffer &) = delete;
};

} // namespace

bitrows::bitrows(int32_t columns) : bits(columns), words(columns > 0 ? (columns + 63) / 64 : 1) {}

bitrows::~bitrows()
{
    release(data);
}

uint64_t *bitrows::add()
{
    if (count == room) {
        int32_t grown = room ? room * 2 : 64;
        data = static_cast<uint64_t *>(
            reallocbytes(data, size_t(grown) * size_t(words) * sizeof(uint64_t)));
        room = grown;
    }
    uint64_t *r = row(count++);
    std::memset(r, 0, size_t(words) * sizeof(uint64_t));
    return r;
}

void bitrows::append(const uint64_t *v)
{
    moveterm(words, add(), v);
}

namespace {

// ---------------------------------------------------------------------------
//  f on the variables it uses
// ---------------------------------------------------------------------------

// f's terms over its m used variables (w words a term, at least one; held
// by terms, equal ones cancelled), the used variables' bit numbers in f in
// vars.
struct projected {
    int32_t m = 0;
    int32_t w = 1;
    int32_t nterms = 0;
    poly *held = nullptr;
    const uint64_t *terms = nullptr;
    std::vector<int32_t> vars;
    uint64_t *content = nullptr; // variables in every term (w words)
    ~projected()
    {
        freepoly(held);
        release(content);
    }
};

const uint64_t *termat(const projected &p, int64_t i)
{
    return p.terms + size_t(i) * size_t(p.w);
}

int32_t popcount(const uint64_t *t, int32_t w)
{
    int32_t c = 0;
    for (int32_t k = 0; k < w; k++) c += __builtin_popcountll(t[k]);
    return c;
}

// Terms per thread below which one thread projects or evaluates all.
const int64_t termgrain = 1 << 14;

// The projection of term t of f (full words) into out (p.w words): the
// used bits of each word moved down to the count of used bits below them.
void projectterm(const uint64_t *t, int32_t fw, const uint64_t *used, const int32_t *below,
                 uint64_t *out, int32_t w)
{
    for (int32_t k = 0; k < w; k++) out[k] = 0;
    for (int32_t k = 0; k < fw; k++) {
        for (uint64_t bits = t[k]; bits; bits &= bits - 1) {
            int32_t b = __builtin_ctzll(bits);
            int32_t v = below[k] + __builtin_popcountll(used[k] & ((uint64_t(1) << b) - 1));
            out[v >> 6] |= uint64_t(1) << (v & 63);
        }
    }
}

// The unknowns of degree <= d in m variables.
int64_t unknownsfor(int64_t m, int32_t d)
{
    return d == 1 ? 1 + m : 1 + m + m * (m - 1) / 2;
}

// f projected onto its used variables; refuses a system past the limits.
void project(const poly *f, int32_t d, projected &p)
{
    int32_t fw = termsize(f->nvars);
    wordbuffer all{size_t(fw)}, any{size_t(fw)};
    if (f->nterms > 0) foldterms(f, all.p, any.p);
    int64_t m = 0;
    for (int32_t k = 0; k < fw; k++) m += __builtin_popcountll(any.p[k]);
    if (unknownsfor(m, d) > maxunknowns)
        failf("divisors: %lld variables used need %lld unknowns for degree %d, more than the "
              "limit of %lld\n",
              static_cast<long long>(m), static_cast<long long>(unknownsfor(m, d)), d,
              static_cast<long long>(maxunknowns));
    p.m = int32_t(m);
    p.w = m > 64 ? int32_t((m + 63) / 64) : 1;
    p.nterms = f->nterms;
    std::vector<int32_t> below(size_t(fw) + 1, 0);
    for (int32_t k = 0; k < fw; k++) {
        below[size_t(k) + 1] = below[size_t(k)] + __builtin_popcountll(any.p[k]);
        for (uint64_t bits = any.p[k]; bits; bits &= bits - 1)
            p.vars.push_back(k * 64 + __builtin_ctzll(bits));
    }
    p.held = newpoly(64 * p.w, p.nterms);
    p.content = static_cast<uint64_t *>(alloczero(size_t(p.w) * sizeof(uint64_t)));
    if (f->nterms > 0) projectterm(all.p, fw, any.p, below.data(), p.content, p.w);
    int32_t k = threadsfor(p.nterms, termgrain);
    auto body = [&](int32_t t) {
        int32_t first = slicestart(p.nterms, t, k), last = slicestart(p.nterms, t + 1, k);
        for (int32_t i = first; i < last; i++)
            projectterm(f->terms + size_t(i) * size_t(fw), fw, any.p, below.data(),
                        p.held->terms + size_t(i) * size_t(p.w), p.w);
    };
    parallel(k, body);
    cancelunsorted(p.held, "divisors", ~uint64_t(0));
    // In canonical order neighbours share their first variables (evaluate).
    sortpoly(p.held);
    p.nterms = p.held->nterms;
    p.terms = p.held->terms;
}

// ---------------------------------------------------------------------------
//  Coordinates: the monomials of degree <= d
// ---------------------------------------------------------------------------

struct coordinates {
    int32_t m;
    int32_t d;
    int32_t unknowns;
    // The variables of each coordinate's monomial, -1 for none.
    std::vector<int32_t> first, second;

    coordinates(int32_t vars, int32_t degree)
        : m(vars), d(degree), unknowns(int32_t(unknownsfor(vars, degree)))
    {
        first.assign(size_t(unknowns), -1);
        second.assign(size_t(unknowns), -1);
        for (int32_t i = 0; i < m; i++) first[size_t(1 + i)] = i;
        if (d < 2) return;
        for (int32_t i = 0; i < m; i++)
            for (int32_t j = i + 1; j < m; j++) {
                first[size_t(pair(i, j))] = i;
                second[size_t(pair(i, j))] = j;
            }
    }
    // x_i x_j, i < j.
    int32_t pair(int32_t i, int32_t j) const
    {
        return 1 + m + int32_t(int64_t(i) * (2 * int64_t(m) - i - 1) / 2) + (j - i - 1);
    }
    // The coordinate of the monomial of variables a and b (-1: none; a may
    // equal b).
    int32_t monomial(int32_t a, int32_t b) const
    {
        if (a > b) return monomial(b, a);
        if (a < 0) return b < 0 ? 0 : 1 + b;
        return a == b ? 1 + a : pair(a, b);
    }
    int32_t degreeof(int32_t c) const { return c == 0 ? 0 : c <= m ? 1 : 2; }
};

// The highest coordinate set in v, -1 for none.
int32_t highest(const uint64_t *v, int32_t words)
{
    for (int32_t k = words - 1; k >= 0; k--)
        if (v[k]) return k * 64 + 63 - __builtin_clzll(v[k]);
    return -1;
}

// The count bits of src (words words) from bit from on, ORed into row from
// bit at on.
void orbits(uint64_t *row, int64_t at, const uint64_t *src, int32_t words, int32_t from,
            int32_t count)
{
    for (int32_t k = 0; k < count; k += 64) {
        int32_t b = from + k, q = b >> 6, r = b & 63;
        uint64_t bits = src[q] >> r;
        if (r && q + 1 < words) bits |= src[q + 1] << (64 - r);
        if (count - k < 64) bits &= (uint64_t(1) << (count - k)) - 1;
        int64_t t = at + k;
        row[t >> 6] |= bits << (t & 63);
        if ((t & 63) && bits >> (64 - (t & 63))) row[(t >> 6) + 1] |= bits >> (64 - (t & 63));
    }
}

// The row of the point p (projected term words, w of them): every
// monomial's value.  x_i x_j for j > i stand together, so each variable set
// in p brings p's bits above it as one block.
void pointrow(const coordinates &c, const uint64_t *p, int32_t w, uint64_t *row)
{
    flipbit(row, 0);
    orbits(row, 1, p, w, 0, c.m);
    if (c.d < 2) return;
    for (int32_t q = 0; q < w; q++)
        for (uint64_t bits = p[q]; bits; bits &= bits - 1) {
            int32_t i = q * 64 + __builtin_ctzll(bits);
            if (i + 1 < c.m) orbits(row, c.pair(i, i + 1), p, w, i + 1, c.m - i - 1);
        }
}

// out = v * x_j (coordinates of degree <= 2); false when a monomial of v
// times x_j has degree 3 (out then incomplete).
bool timesvariable(const coordinates &c, const uint64_t *v, int32_t words, int32_t j, uint64_t *out)
{
    for (int32_t k = 0; k < words; k++) out[k] = 0;
    for (int32_t k = 0; k < words; k++) {
        for (uint64_t bits = v[k]; bits; bits &= bits - 1) {
            int32_t col = k * 64 + __builtin_ctzll(bits);
            int32_t a = c.first[size_t(col)], b = c.second[size_t(col)];
            if (b >= 0 && a != j && b != j) return false;
            if (b < 0 && a >= 0 && a != j && c.d < 2) return false;
            flipbit(out, b >= 0 ? col : c.monomial(a, j));
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
//  Echelon forms with each row's pivot on its highest coordinate
// ---------------------------------------------------------------------------

void reversed(const bitrows &from, bitrows &to)
{
    to.count = 0;
    for (int32_t i = 0; i < from.count; i++) {
        uint64_t *r = to.add();
        const uint64_t *v = from.row(i);
        for (int32_t k = 0; k < from.words; k++)
            for (uint64_t bits = v[k]; bits; bits &= bits - 1)
                flipbit(r, from.bits - 1 - (k * 64 + __builtin_ctzll(bits)));
    }
}

// rows in reduced echelon form with pivots on the highest coordinates, rows
// by increasing pivot; the rank.
int32_t echelonhigh(bitrows &rows)
{
    bitrows flipped(rows.bits);
    reversed(rows, flipped);
    echelonize(flipped);
    bitrows back(rows.bits);
    reversed(flipped, back);
    rows.count = 0;
    for (int32_t i = back.count - 1; i >= 0; i--) rows.append(back.row(i));
    return rows.count;
}

// v reduced by rows of echelonhigh: the bits at their pivots cleared.
void reduceby(const bitrows &rows, uint64_t *v)
{
    for (int32_t i = rows.count - 1; i >= 0; i--) {
        const uint64_t *r = rows.row(i);
        if (testbit(v, highest(r, rows.words)))
            for (int32_t k = 0; k < rows.words; k++) v[k] ^= r[k];
    }
}

bool iszero(const uint64_t *v, int32_t words)
{
    for (int32_t k = 0; k < words; k++)
        if (v[k]) return false;
    return true;
}

// ---------------------------------------------------------------------------
//  Bit-sliced evaluation: f at 64 * P points at once
// ---------------------------------------------------------------------------

// Most words of points per variable in one pass.
const int32_t maxpointwords = 128;

// The variables term t shares with the term p before it (null: none) in the
// order of the walk (word 0 first, in a word the highest bit first): their
// count; *word and *rest are where t's own begin (its bits of that word
// from there on).
int32_t sharedprefix(const uint64_t *t, const uint64_t *p, int32_t w, int32_t *word,
                     uint64_t *rest)
{
    int32_t shared = 0;
    for (int32_t k = 0; k < w; k++) {
        uint64_t differ = p ? t[k] ^ p[k] : ~uint64_t(0);
        if (differ == 0) {
            shared += __builtin_popcountll(t[k]);
            continue;
        }
        int32_t top = 63 - __builtin_clzll(differ);
        uint64_t above = top == 63 ? 0 : t[k] >> (top + 1) << (top + 1);
        shared += __builtin_popcountll(above);
        *word = k;
        *rest = t[k] & ~above;
        return shared;
    }
    *word = w;
    *rest = 0;
    return shared;
}

// values[k] bit b = f(point 64k + b), where x[v * pw + k] holds coordinate v
// of points 64k .. 64k + 63.  f's terms are in canonical order, so that
// neighbours share their first variables: level l holds the AND of a term's
// first l variables' words, and a term starts from the level its
// predecessor shares.  On threads; XOR of the slices' sums.
// evaluate's terms first .. last - 1 into sum (pw words), levels holding
// (m + 1) * pw words.  Inlined into a plain and an AVX2 entry (the latter
// taken where the processor has AVX2), each compiled for its own target.
inline __attribute__((always_inline)) void evaluaterange(const projected &f, const uint64_t *x,
                                                         int32_t pw, int32_t first, int32_t last,
                                                         uint64_t *levels, uint64_t *sum)
{
    for (int32_t j = 0; j < pw; j++) levels[j] = ~uint64_t(0);
    for (int32_t i = first; i < last; i++) {
        const uint64_t *term = termat(f, i);
        int32_t q;
        uint64_t bits;
        int32_t level = sharedprefix(term, i > first ? termat(f, i - 1) : nullptr, f.w, &q, &bits);
        for (; q < f.w; bits = ++q < f.w ? term[q] : 0)
            for (; bits; level++) {
                int32_t b = 63 - __builtin_clzll(bits);
                bits ^= uint64_t(1) << b;
                const uint64_t *xv = x + size_t(q * 64 + b) * size_t(pw);
                const uint64_t *from = levels + size_t(level) * size_t(pw);
                uint64_t *to = levels + size_t(level + 1) * size_t(pw);
                for (int32_t j = 0; j < pw; j++) to[j] = from[j] & xv[j];
            }
        const uint64_t *acc = levels + size_t(level) * size_t(pw);
        for (int32_t j = 0; j < pw; j++) sum[j] ^= acc[j];
    }
}

void evaluateplain(const projected &f, const uint64_t *x, int32_t pw, int32_t first, int32_t last,
                   uint64_t *levels, uint64_t *sum)
{
    evaluaterange(f, x, pw, first, last, levels, sum);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void evaluatewide(const projected &f, const uint64_t *x,
                                                  int32_t pw, int32_t first, int32_t last,
                                                  uint64_t *levels, uint64_t *sum)
{
    evaluaterange(f, x, pw, first, last, levels, sum);
}
#endif

// The entry for this processor.
void evaluateslice(const projected &f, const uint64_t *x, int32_t pw, int32_t first, int32_t last,
                   uint64_t *levels, uint64_t *sum)
{
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) return evaluatewide(f, x, pw, first, last, levels, sum);
#endif
    evaluateplain(f, x, pw, first, last, levels, sum);
}

void evaluate(const projected &f, const uint64_t *x, int32_t pw, uint64_t *values)
{
    int32_t k = threadsfor(int64_t(f.nterms) * pw, termgrain * maxpointwords);
    wordbuffer parts(size_t(k) * size_t(pw));
    auto body = [&](int32_t t) {
        wordbuffer levels((size_t(f.m) + 1) * size_t(pw));
        evaluateslice(f, x, pw, slicestart(f.nterms, t, k), slicestart(f.nterms, t + 1, k),
                      levels.p, parts.p + size_t(t) * size_t(pw));
    };
    parallel(k, body);
    for (int32_t j = 0; j < pw; j++) {
        values[j] = 0;
        for (int32_t t = 0; t < k; t++) values[j] ^= parts.p[size_t(t) * size_t(pw) + size_t(j)];
    }
}

// The search's own generator (splitmix64), the same sequence for every run.
struct generator {
    uint64_t state = UINT64_C(0x243f6a8885a308d3);
    uint64_t next()
    {
        uint64_t z = (state += UINT64_C(0x9e3779b97f4a7c15));
        z = (z ^ (z >> 30)) * UINT64_C(0xbf58476d1ce4e5b9);
        z = (z ^ (z >> 27)) * UINT64_C(0x94d049bb133111eb);
        return z ^ (z >> 31);
    }
    // A word whose bits are 1 with probability ones / 8 (ones 1, 2, 4, 6, 7).
    uint64_t biased(int32_t ones)
    {
        uint64_t a = next();
        if (ones == 4) return a;
        uint64_t b = next();
        if (ones == 1) return a & b & next();
        if (ones == 2) return a & b;
        if (ones == 6) return a | b;
        return a | b | next();
    }
};

// ---------------------------------------------------------------------------
//  The exact check: f * h = 0 by multiplying out
// ---------------------------------------------------------------------------

// f's terms (the constant added for plusone) times h's monomials, cancelled
// by a table per slice; the products of terms with different residuals
// outside h's variables never meet, so each slice holds the terms of a set of
// residuals.
struct checkwork {
    const projected &f;
    bool plusone;
    const uint64_t *h;    // hcount monomials, f.w words each
    int32_t hcount;
    std::vector<uint64_t> vars; // the variables of h
    int32_t slicebits;
    int64_t total;        // terms of f + plusone
};

const uint64_t *checkterm(const checkwork &c, int64_t i, const uint64_t *zero)
{
    return i < c.f.nterms ? termat(c.f, i) : zero;
}

uint32_t sliceof(const checkwork &c, const uint64_t *t)
{
    uint64_t r[8];
    uint64_t h = UINT64_C(0x9e3779b97f4a7c15);
    for (int32_t k = 0; k < c.f.w; k += 8) {
        int32_t n = c.f.w - k < 8 ? c.f.w - k : 8;
        for (int32_t j = 0; j < n; j++) r[j] = t[k + j] & ~c.vars[size_t(k + j)];
        h ^= termhash(r, n) + uint64_t(k);
    }
    return c.slicebits ? uint32_t(h >> (64 - c.slicebits)) : 0;
}

// a before b as a witness: fewer variables, then the canonical order.
bool witnessbefore(const uint64_t *a, const uint64_t *b, int32_t w)
{
    int32_t ca = popcount(a, w), cb = popcount(b, w);
    return ca != cb ? ca < cb : compareterms(w, a, b) > 0;
}

// One slice's products in a table with linear probing; the first surviving
// product by witnessbefore into best (found set), if any survives.
void checkslice(const checkwork &c, const int32_t *members, int64_t count, uint64_t *&table,
                size_t &tableroom, uint64_t *best, bool &found)
{
    int32_t w = c.f.w, ew = w + 1; // a product's words, then its parity and use
    size_t slots = 16;
    while (slots < size_t(count) * size_t(c.hcount) * 2) slots *= 2;
    size_t need = slots * size_t(ew) * sizeof(uint64_t);
    if (need > tableroom) {
        release(table);
        table = static_cast<uint64_t *>(allocbytes(need));
        tableroom = need;
    }
    for (size_t s = 0; s < slots; s++) table[s * size_t(ew) + size_t(w)] = 0;
    std::vector<uint64_t> zero(size_t(w), 0);
    std::vector<uint64_t> product(size_t(w), 0);
    for (int64_t i = 0; i < count; i++) {
        const uint64_t *t = checkterm(c, members[i], zero.data());
        for (int32_t j = 0; j < c.hcount; j++) {
            const uint64_t *s = c.h + size_t(j) * size_t(w);
            for (int32_t k = 0; k < w; k++) product[size_t(k)] = t[k] | s[k];
            size_t slot = size_t(termhash(product.data(), w)) & (slots - 1);
            for (;; slot = (slot + 1) & (slots - 1)) {
                uint64_t *e = table + slot * size_t(ew);
                if (e[w] == 0) {
                    moveterm(w, e, product.data());
                    e[w] = 3; // used, odd
                    break;
                }
                if (compareterms(w, e, product.data()) == 0) {
                    e[w] ^= 1;
                    break;
                }
            }
        }
    }
    for (size_t s = 0; s < slots; s++) {
        const uint64_t *e = table + s * size_t(ew);
        if ((e[w] & 1) == 0) continue;
        if (!found || witnessbefore(e, best, w)) moveterm(w, best, e);
        found = true;
    }
}

// Products per slice the check aims at (a slice's table fits a cache).
const int64_t sliceproducts = int64_t(1) << 17;

// Whether f_s * h = 0 (f_s = f + plusone); if not, witness gets the minimal
// monomial of the product that comes first by witnessbefore.
bool checkexact(const projected &f, bool plusone, const uint64_t *h, int32_t hcount,
                uint64_t *witness)
{
    checkwork c{f, plusone, h, hcount, std::vector<uint64_t>(size_t(f.w), 0), 0,
                int64_t(f.nterms) + (plusone ? 1 : 0)};
    int64_t products = c.total * hcount;
    for (int32_t j = 0; j < hcount; j++)
        for (int32_t k = 0; k < f.w; k++) c.vars[size_t(k)] |= h[size_t(j) * size_t(f.w) + size_t(k)];
    int32_t threads = threadsfor(products, sliceproducts);
    while (c.slicebits < 16 && (products >> c.slicebits) > sliceproducts) c.slicebits++;
    while (c.slicebits < 16 && (int64_t(1) << c.slicebits) < 4 * int64_t(threads) && threads > 1)
        c.slicebits++;
    int32_t slices = 1 << c.slicebits;
    // The terms slice by slice, each slice's in the order of f.
    std::vector<uint64_t> zero(size_t(f.w), 0);
    wordbuffer ids(size_t(c.total) / 2 + 1);
    uint32_t *id = reinterpret_cast<uint32_t *>(ids.p);
    int32_t k = threadsfor(c.total, termgrain);
    auto ofterm = [&](int32_t t) {
        int64_t first = int64_t(c.total) * t / k, last = int64_t(c.total) * (t + 1) / k;
        for (int64_t i = first; i < last; i++) id[i] = sliceof(c, checkterm(c, i, zero.data()));
    };
    parallel(k, ofterm);
    std::vector<int64_t> start(size_t(slices) + 1, 0);
    for (int64_t i = 0; i < c.total; i++) start[size_t(id[i]) + 1]++;
    for (int32_t s = 0; s < slices; s++) start[size_t(s) + 1] += start[size_t(s)];
    wordbuffer order(size_t(c.total) / 2 + 1);
    int32_t *members = reinterpret_cast<int32_t *>(order.p);
    {
        std::vector<int64_t> at(start.begin(), start.end() - 1);
        for (int64_t i = 0; i < c.total; i++) members[at[size_t(id[i])]++] = int32_t(i);
    }
    // Each thread takes every threads-th slice and keeps its own first witness.
    wordbuffer bests(size_t(threads) * size_t(f.w));
    std::vector<char> founds(size_t(threads), 0);
    auto body = [&](int32_t t) {
        uint64_t *table = nullptr;
        size_t room = 0;
        bool found = false;
        uint64_t *best = bests.p + size_t(t) * size_t(f.w);
        for (int32_t s = t; s < slices; s += threads)
            if (start[size_t(s) + 1] > start[size_t(s)])
                checkslice(c, members + start[size_t(s)], start[size_t(s) + 1] - start[size_t(s)],
                           table, room, best, found);
        release(table);
        founds[size_t(t)] = found;
    };
    parallel(threads, body);
    bool any = false;
    for (int32_t t = 0; t < threads; t++) {
        const uint64_t *b = bests.p + size_t(t) * size_t(f.w);
        if (!founds[size_t(t)] || (any && !witnessbefore(b, witness, f.w))) continue;
        moveterm(f.w, witness, b);
        any = true;
    }
    return !any;
}

// ---------------------------------------------------------------------------
//  One side's system
// ---------------------------------------------------------------------------

// Passes of sampled points before the checks take over.
const int32_t maxpasses = 24;

// The passes a search samples, maxpasses unless a test asks for fewer.
std::atomic<int32_t> passestaken{maxpasses};

// On-set rows after which a side whose rank has not grown is taken as
// complete (the checks decide).
const int32_t settledrows = 48;

struct side {
    bool plusone;
    bool empty = false;
    bool settled = false;
    bitrows sample;   // the system: reduced echelon form after each solve
    bitrows affine;   // the checked basis of the affine part
    bitrows multiples; // the affine part's multiples, echelonhigh
    bitrows quadratic; // the checked basis modulo the multiples
    bitrows kernel;    // while sampling: the solutions of the system, or none
    bool filtered = false; // new rows are kept only where they break a solution
    int32_t added = 0;  // rows appended since the last elimination
    int32_t quiet = 0;  // on-set rows seen since the rank last grew
    int64_t onset = 0;  // on-set points seen in all
    std::vector<uint64_t> pool; // some on-set points seen (f.w words each)
    side(bool one, int32_t unknowns)
        : plusone(one), sample(unknowns), affine(unknowns), multiples(unknowns),
          quadratic(unknowns), kernel(unknowns)
    {
    }
};

// The monomials of v (coordinates) as projected terms, w words each.
int32_t monomialsof(const coordinates &c, const uint64_t *v, int32_t words, int32_t w,
                    std::vector<uint64_t> &out)
{
    out.clear();
    int32_t n = 0;
    for (int32_t k = 0; k < words; k++)
        for (uint64_t bits = v[k]; bits; bits &= bits - 1) {
            int32_t col = k * 64 + __builtin_ctzll(bits);
            out.resize(out.size() + size_t(w), 0);
            uint64_t *t = out.data() + size_t(n) * size_t(w);
            if (c.first[size_t(col)] >= 0) flipbit(t, c.first[size_t(col)]);
            if (c.second[size_t(col)] >= 0) flipbit(t, c.second[size_t(col)]);
            n++;
        }
    return n;
}

struct search {
    const projected &f;
    coordinates c;
    generator random;
    side sides[2];
    search(const projected &p, int32_t d)
        : f(p), c(p.m, d), sides{side(false, c.unknowns), side(true, c.unknowns)}
    {
    }
};

// The rows of the indicator points of f_s's terms of least degree (they lie
// in the on-set: no other term of f_s is inside one of them).
void minimalrows(search &s, side &sd)
{
    const projected &f = s.f;
    bool constant = false;
    int32_t least = -1;
    for (int32_t i = 0; i < f.nterms; i++) {
        int32_t c = popcount(termat(f, i), f.w);
        if (c == 0) constant = true;
        if (c > 0 && (least < 0 || c < least)) least = c;
    }
    // f + 1 holds the constant exactly when f does not.
    if (constant != sd.plusone) least = 0;
    std::vector<uint64_t> zero(size_t(f.w), 0);
    if (least == 0) {
        pointrow(s.c, zero.data(), f.w, sd.sample.add());
        return;
    }
    int32_t taken = 0;
    for (int32_t i = 0; i < f.nterms && taken < 256; i++)
        if (popcount(termat(f, i), f.w) == least) {
            pointrow(s.c, termat(f, i), f.w, sd.sample.add());
            taken++;
        }
}

// Whether the row of a point breaks some vector of kernel (the vector is 1
// there): only such a row makes the system's rank grow.
bool breaks(const bitrows &kernel, const uint64_t *row)
{
    for (int32_t i = 0; i < kernel.count; i++) {
        const uint64_t *h = kernel.row(i);
        uint64_t parity = 0;
        for (int32_t k = 0; k < kernel.words; k++) parity ^= row[k] & h[k];
        if (__builtin_popcountll(parity) & 1) return true;
    }
    return false;
}

// Point j of the pass (x: pw words a variable) as a projected term.
void pointof(const projected &f, const uint64_t *x, int32_t pw, int32_t j, uint64_t *point)
{
    for (int32_t k = 0; k < f.w; k++) point[k] = 0;
    for (int32_t v = 0; v < f.m; v++)
        if ((x[size_t(v) * size_t(pw) + size_t(j / 64)] >> (j % 64)) & 1) flipbit(point, v);
}

// On-set points a side keeps for the passes around them.
const int32_t poolpoints = 512;

// The point into the side's pool: while it is not full at its end, then in
// the place of one drawn at random.
void pool(search &s, side &sd, const uint64_t *point)
{
    size_t w = size_t(s.f.w), held = sd.pool.size() / w;
    size_t at = held < size_t(poolpoints) ? held : size_t(s.random.next() % held);
    if (at == held) sd.pool.resize(sd.pool.size() + w);
    std::copy(point, point + w, sd.pool.begin() + ptrdiff_t(at * w));
}

// The points of one pass, 64 * pw of them (x: pw words a variable): around
// the on-set points of side around (each variable of one of them drawn at
// random flipped with probability 1/8), else of kind (a cycle of points
// with f's content set, uniform points, points drawn as f's terms, and
// biased points).
void drawpoints(search &s, const side *around, int32_t kind, int32_t pw, uint64_t *x)
{
    const projected &f = s.f;
    static const int32_t ones[6] = {4, 4, 4, 6, 2, 7};
    static const bool forced[6] = {true, false, false, true, false, true};
    size_t held = around ? around->pool.size() / size_t(f.w) : 0;
    if (held > 0 || (kind == 2 && f.nterms > 0)) {
        for (int32_t j = 0; j < 64 * pw; j++) {
            uint64_t pick = s.random.next();
            const uint64_t *t = held ? around->pool.data() + size_t(pick % held) * size_t(f.w)
                                     : termat(f, int64_t(pick % uint64_t(f.nterms)));
            for (int32_t v = 0; v < f.m; v++)
                if (testbit(t, v))
                    x[size_t(v) * size_t(pw) + size_t(j / 64)] |= uint64_t(1) << (j % 64);
        }
        if (held)
            for (size_t k = 0; k < size_t(f.m) * size_t(pw); k++) x[k] ^= s.random.biased(1);
        return;
    }
    for (int32_t v = 0; v < f.m; v++)
        for (int32_t j = 0; j < pw; j++)
            x[size_t(v) * size_t(pw) + size_t(j)] = forced[kind] && testbit(f.content, v)
                                                        ? ~uint64_t(0)
                                                        : s.random.biased(ones[kind]);
}

// One pass of 64 * pw points (as drawpoints draws them); each on-set point
// of each side still open becomes a row of it (of a filtered side, only
// when it breaks one of its solutions) and may join its pool.
void samplepass(search &s, const side *around, int32_t kind, int32_t pw)
{
    const projected &f = s.f;
    wordbuffer x(size_t(f.m) * size_t(pw));
    drawpoints(s, around, kind, pw, x.p);
    wordbuffer values{size_t(pw)};
    evaluate(f, x.p, pw, values.p);
    std::vector<uint64_t> point(size_t(f.w));
    // Rows past what a side's rank lacks (and some) would only repeat.
    int32_t room[2];
    for (int32_t k = 0; k < 2; k++)
        room[k] = s.c.unknowns - s.sides[k].sample.count + 2 * settledrows;
    for (int32_t j = 0; j < 64 * pw; j++) {
        bool value = (values.p[j / 64] >> (j % 64)) & 1;
        for (side &sd : s.sides) {
            if (sd.empty || sd.settled || value == sd.plusone || sd.added >= room[sd.plusone])
                continue;
            pointof(f, x.p, pw, j, point.data());
            uint64_t *row = sd.sample.add();
            pointrow(s.c, point.data(), f.w, row);
            sd.quiet++;
            sd.onset++;
            pool(s, sd, point.data());
            if (sd.filtered && !breaks(sd.kernel, row))
                sd.sample.count--;
            else
                sd.added++;
        }
    }
}

void solutions(const search &s, const side &sd, bitrows &out);

// Solutions past which a side's new rows are not filtered (the filter would
// cost more than the elimination).
const int32_t filterlimit = 1024;

// The side's system after new rows: eliminated, settled when the rank is
// full or has not grown over settledrows on-set rows, else its solutions
// kept for the filter.
void settle(search &s, side &sd)
{
    if (sd.added > 0) {
        int32_t before = sd.sample.count - sd.added;
        echelonize(sd.sample);
        if (sd.sample.count > before) sd.quiet = 0;
        sd.added = 0;
    }
    if (sd.sample.count == s.c.unknowns || sd.quiet >= settledrows) {
        sd.settled = true;
        return;
    }
    solutions(s, sd, sd.kernel);
    sd.filtered = sd.kernel.count <= filterlimit;
}

// Words of points for the next pass: enough for every open side to expect
// the rows it lacks (its rank's distance to full, plus settledrows) at the
// share of its on-set seen so far; some 2.5 points an unknown at first.
int32_t nextwords(const search &s, int64_t points)
{
    int64_t words = 1;
    for (const side &sd : s.sides) {
        if (sd.empty || sd.settled) continue;
        int64_t lacking = int64_t(s.c.unknowns) - sd.sample.count + settledrows;
        int64_t want = points == 0 ? 5 * int64_t(s.c.unknowns) / 2
                                   : lacking * points / (sd.onset > 0 ? sd.onset : 1);
        words = std::max(words, (want + 63) / 64);
    }
    return int32_t(std::min<int64_t>(words, maxpointwords));
}

// The open side whose on-set has been met least often, where it is met in
// fewer than one point in 8 and has points pooled; null for none.
const side *sparsest(const search &s, int64_t points)
{
    const side *best = nullptr;
    for (const side &sd : s.sides)
        if (!sd.empty && !sd.settled && !sd.pool.empty() && 8 * sd.onset < points &&
            (best == nullptr || sd.onset < best->onset))
            best = &sd;
    return best;
}

// Samples until each side's rank stops growing (or the passes run out);
// after the first pass a side's rows count only where they break one of
// its solutions.  Every other pass goes around the on-set points of a side
// whose on-set is rare, if there is one.
void sample(search &s)
{
    for (side &sd : s.sides) {
        if (sd.empty) continue;
        minimalrows(s, sd);
        echelonize(sd.sample);
    }
    int64_t points = 0;
    for (int32_t pass = 0, kinds = 0; pass < passestaken.load(); pass++) {
        bool open = false;
        for (side &sd : s.sides) open |= !sd.empty && !sd.settled;
        if (!open) return;
        int32_t pw = nextwords(s, points);
        const side *around = pass % 2 ? sparsest(s, points) : nullptr;
        samplepass(s, around, around ? 0 : kinds++ % 6, pw);
        points += 64 * int64_t(pw);
        for (side &sd : s.sides)
            if (!sd.empty && !sd.settled) settle(s, sd);
    }
}

// The solutions of the side's system (reduced echelon form): a vector for
// each free coordinate, in increasing order, its pivot on that coordinate.
void solutions(const search &s, const side &sd, bitrows &out)
{
    const bitrows &rows = sd.sample;
    std::vector<int32_t> which(size_t(s.c.unknowns), -1);
    std::vector<uint64_t> free(size_t(rows.words), 0);
    for (int32_t col = 0; col < s.c.unknowns; col++) flipbit(free.data(), col);
    std::vector<int32_t> pivots(size_t(rows.count));
    for (int32_t i = 0; i < rows.count; i++) {
        const uint64_t *r = rows.row(i);
        int32_t k = 0;
        while (r[k] == 0) k++;
        pivots[size_t(i)] = k * 64 + __builtin_ctzll(r[k]);
        flipbit(free.data(), pivots[size_t(i)]);
    }
    out.count = 0;
    for (int32_t k = 0; k < rows.words; k++)
        for (uint64_t bits = free[size_t(k)]; bits; bits &= bits - 1) {
            int32_t col = k * 64 + __builtin_ctzll(bits);
            which[size_t(col)] = out.count;
            flipbit(out.add(), col);
        }
    // Only the bits at free columns: the others are the rows' pivots.
    for (int32_t i = 0; i < rows.count; i++) {
        const uint64_t *r = rows.row(i);
        for (int32_t k = 0; k < rows.words; k++)
            for (uint64_t bits = r[k] & free[size_t(k)]; bits; bits &= bits - 1)
                flipbit(out.row(which[size_t(k * 64 + __builtin_ctzll(bits))]), pivots[size_t(i)]);
    }
}

// Checks each vector of candidates; a failed one's witness becomes a row of
// the side's system.  Whether all passed.
// A candidate whose check would pass the budget waits while others fail
// (their witnesses may remove it); when it is all that is left unchecked,
// the search fails with one line.
bool checkall(search &s, side &sd, const bitrows &candidates)
{
    std::vector<uint64_t> monomials, witness(size_t(s.f.w));
    bool all = true;
    int32_t over = 0;
    int64_t total = int64_t(s.f.nterms) + (sd.plusone ? 1 : 0);
    for (int32_t i = 0; i < candidates.count; i++) {
        int32_t n = monomialsof(s.c, candidates.row(i), candidates.words, s.f.w, monomials);
        if (total * n > maxcheckproducts) {
            over = n;
            continue;
        }
        if (checkexact(s.f, sd.plusone, monomials.data(), n, witness.data())) continue;
        pointrow(s.c, witness.data(), s.f.w, sd.sample.add());
        all = false;
    }
    if (!all) {
        echelonize(sd.sample);
        return false;
    }
    if (over)
        failf("divisors: checking a divisor of %d terms against %lld terms passes the budget of "
              "%lld products\n",
              over, static_cast<long long>(total),
              static_cast<long long>(maxcheckproducts));
    return true;
}

// The multiples a and a * x_j of the affine part, echelonhigh.
void multiplesof(const search &s, side &sd)
{
    sd.multiples.count = 0;
    for (int32_t i = 0; i < sd.affine.count; i++) {
        sd.multiples.append(sd.affine.row(i));
        for (int32_t j = 0; j < s.c.m; j++)
            timesvariable(s.c, sd.affine.row(i), sd.affine.words, j, sd.multiples.add());
    }
    echelonhigh(sd.multiples);
}

// Solves one side until every basis vector passes its check.
void solve(search &s, side &sd)
{
    for (;;) {
        bitrows all(s.c.unknowns);
        solutions(s, sd, all);
        sd.affine.count = 0;
        bitrows quadratic(s.c.unknowns);
        for (int32_t i = 0; i < all.count; i++)
            (highest(all.row(i), all.words) <= s.c.m ? sd.affine : quadratic).append(all.row(i));
        if (!checkall(s, sd, sd.affine)) continue;
        if (s.c.d < 2) return;
        multiplesof(s, sd);
        for (int32_t i = 0; i < quadratic.count; i++) reduceby(sd.multiples, quadratic.row(i));
        echelonhigh(quadratic);
        sd.quadratic.count = 0;
        for (int32_t i = 0; i < quadratic.count; i++) sd.quadratic.append(quadratic.row(i));
        if (checkall(s, sd, sd.quadratic)) return;
    }
}

// ---------------------------------------------------------------------------
//  What the disjoint factorization gives directly
// ---------------------------------------------------------------------------

// p (an annihilator of degree <= d) into known, and where p has degree 2 its
// products with single variables that stay of degree <= 2.
void addknown(const coordinates &c, const uint64_t *p, bitrows &known)
{
    known.append(p);
    if (c.d < 2 || highest(p, known.words) <= c.m) return;
    std::vector<uint64_t> product(size_t(known.words));
    for (int32_t j = 0; j < c.m; j++)
        if (timesvariable(c, p, known.words, j, product.data())) known.append(product.data());
}

// The terms of g (fw words each) as coordinates, plus one, each bit b of a
// term standing for the projected variable index(b); false when its degree
// passes d.
template <class M>
bool ascoordinates(const coordinates &c, const uint64_t *terms, int32_t nterms, int32_t fw,
                   M index, bool plusone, uint64_t *out, int32_t words)
{
    for (int32_t k = 0; k < words; k++) out[k] = 0;
    if (plusone) flipbit(out, 0);
    for (int32_t i = 0; i < nterms; i++) {
        const uint64_t *t = terms + size_t(i) * size_t(fw);
        int32_t vars[3], n = 0;
        for (int32_t k = 0; k < fw; k++)
            for (uint64_t bits = t[k]; bits; bits &= bits - 1) {
                if (n == c.d) return false;
                vars[n++] = index(k * 64 + __builtin_ctzll(bits));
            }
        flipbit(out, c.monomial(n > 0 ? vars[0] : -1, n > 1 ? vars[1] : -1));
    }
    return true;
}

// The projected variable of bit b of f's terms.
int32_t projectedvar(const projected &f, int32_t b)
{
    return int32_t(std::lower_bound(f.vars.begin(), f.vars.end(), b) - f.vars.begin());
}

// The known annihilators of side one: x_i + 1 for each variable of a factor
// of one term (the content), phi + 1 for each factor phi of degree <= d.
void knownone(const search &s, const polylist *factors, bitrows &known)
{
    std::vector<uint64_t> v(size_t(known.words));
    for (const polylist *node = factors; node; node = node->next) {
        const poly *phi = node->factor;
        if (phi->nterms == 1) {
            int32_t fw = termsize(phi->nvars);
            for (int32_t k = 0; k < fw; k++)
                for (uint64_t bits = phi->terms[k]; bits; bits &= bits - 1) {
                    int32_t x = projectedvar(s.f, k * 64 + __builtin_ctzll(bits));
                    std::fill(v.begin(), v.end(), 0);
                    flipbit(v.data(), 0);
                    flipbit(v.data(), 1 + x);
                    known.append(v.data());
                }
            continue;
        }
        auto index = [&](int32_t b) { return projectedvar(s.f, b); };
        if (ascoordinates(s.c, phi->terms, phi->nterms, termsize(phi->nvars), index, true,
                          v.data(), known.words))
            addknown(s.c, v.data(), known);
    }
}

// ---------------------------------------------------------------------------
//  The result
// ---------------------------------------------------------------------------

// g = v + 1 in the variables of f, printing order.
divisor divisorof(const search &s, const uint64_t *v, int32_t words, bool fresh)
{
    divisor out;
    out.degree = s.c.degreeof(highest(v, words));
    out.fresh = fresh;
    for (int32_t col = 1; col < s.c.unknowns; col++) {
        if (!testbit(v, col)) continue;
        std::vector<int32_t> m;
        m.push_back(s.f.vars[size_t(s.c.first[size_t(col)])]);
        if (s.c.second[size_t(col)] >= 0) m.push_back(s.f.vars[size_t(s.c.second[size_t(col)])]);
        out.g.push_back(m);
    }
    if (!testbit(v, 0)) out.g.push_back({});
    return out;
}

// Whether v lies outside the span of known (echelonhigh).
bool outside(const bitrows &known, const uint64_t *v)
{
    std::vector<uint64_t> r(v, v + known.words);
    reduceby(known, r.data());
    return !iszero(r.data(), known.words);
}

// The side's elements, each fresh when it lies outside the span of known
// (for the quadratic part, of known and the affine part's multiples).
void listside(const search &s, const side &sd, bitrows &known, divisorside &out)
{
    out.never = sd.empty;
    if (sd.empty) return;
    echelonhigh(known);
    for (int32_t i = 0; i < sd.affine.count; i++)
        out.list.push_back(
            divisorof(s, sd.affine.row(i), sd.affine.words, outside(known, sd.affine.row(i))));
    out.affine = sd.affine.count;
    for (int32_t i = 0; i < sd.multiples.count; i++) known.append(sd.multiples.row(i));
    echelonhigh(known);
    for (int32_t i = 0; i < sd.quadratic.count; i++)
        out.list.push_back(divisorof(s, sd.quadratic.row(i), sd.quadratic.words,
                                     outside(known, sd.quadratic.row(i))));
}

} // namespace

int32_t samplingpasses(int32_t passes)
{
    return passestaken.exchange(passes < 0 ? maxpasses : passes);
}

struct divisorsearch::state {
    projected f;
    search *run = nullptr;
    // f itself where it has degree <= d: what f = 0 gives directly.
    std::vector<uint64_t> itself;
    ~state() { delete run; }
};

divisorsearch::divisorsearch(const poly *f, int32_t degree) : s(new state)
{
    try {
        if (degree < 1 || degree > maxdivisordegree)
            failf("divisors: the degree must be 1 or 2, not %d\n", degree);
        project(f, degree, s->f);
        s->run = new search(s->f, degree);
        search &r = *s->run;
        int32_t words = r.sides[0].sample.words;
        s->itself.assign(size_t(words), 0);
        auto same = [](int32_t b) { return b; };
        if (s->f.nterms == 0 || !ascoordinates(r.c, s->f.terms, s->f.nterms, s->f.w, same, false,
                                               s->itself.data(), words))
            s->itself.clear();
        r.sides[0].empty = s->f.nterms == 0;
        r.sides[1].empty = s->f.nterms == 1 && s->f.m == 0;
        sample(r);
        for (side &sd : r.sides)
            if (!sd.empty) solve(r, sd);
        // The factorizer may take f over now; the sets need its variables alone.
        freepoly(s->f.held);
        s->f.held = nullptr;
        s->f.terms = nullptr;
    } catch (...) {
        delete s;
        throw;
    }
}

divisorsearch::~divisorsearch()
{
    delete s;
}

divisorsets divisorsearch::sets(const polylist *factors) const
{
    const search &r = *s->run;
    divisorsets out;
    bitrows known(r.c.unknowns);
    knownone(r, factors, known);
    listside(r, r.sides[0], known, out.one);
    // f = 0 gives f's own equation where f has degree <= d.
    bitrows knownzero(r.c.unknowns);
    if (!s->itself.empty()) addknown(r.c, s->itself.data(), knownzero);
    listside(r, r.sides[1], knownzero, out.zero);
    return out;
}

divisorsets booleandivisors(const poly *f, int32_t degree, const polylist *factors)
{
    divisorsearch search(f, degree);
    return search.sets(factors);
}

} // namespace mulmod10::detail

