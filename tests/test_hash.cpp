// Hashing: the stated examples and counts, the ring homomorphism as a
// property, wide terms, the fast path against the loop's rules, printhash.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "fieldref.h"
#include "fieldops.h"
#include "fieldpaths.h"
#include "testutil.h"

using mulmod10::detail::fieldops;
using mulmod10::detail::hashdiff2;
using mulmod10::detail::hashsums2;
using mulmod10::detail::hashsums2by;
using mulmod10::detail::looppath;

namespace {

using HashPath = onpath;

const uint64_t top63 = uint64_t(1) << 63;

std::vector<uint64_t> masksof(const std::vector<uint64_t> &point)
{
    std::vector<uint64_t> masks;
    for (uint64_t p : point) masks.push_back(maskref(p));
    return masks;
}

uint64_t hash63(const poly *f, const std::vector<uint64_t> &point)
{
    return hashpoly(f, point.data(), masksof(point).data(), MINPOLY63);
}

// f at the point by the schoolbook product; occurrences counts the live bits.
uint64_t evalref(const poly *f, const std::vector<uint64_t> &point, uint64_t m,
                 uint64_t *occurrences = nullptr)
{
    uint64_t h = 0, count = 0;
    for (const std::vector<uint64_t> &term : termlist(f)) {
        uint64_t r = 1;
        for (int32_t i = 0; i < f->nvars; i++)
            if ((term[size_t(i / 64)] >> (i % 64)) & 1) {
                r = mulref(r, point[size_t(i)], m);
                count++;
            }
        h ^= r;
    }
    if (occurrences) *occurrences = count;
    return h;
}

// A random point of coordinates below 2^deg(m), with some zeros and ones.
std::vector<uint64_t> randpoint(std::mt19937_64 &rng, int32_t n, uint64_t m)
{
    std::vector<uint64_t> point;
    for (int32_t i = 0; i < n; i++) {
        uint64_t r = rng() % 16;
        point.push_back(r == 0 ? 0 : r == 1 ? 1 : rng() & (maskref(m) - 1));
    }
    return point;
}

// nterms random terms over the variables in vars (bit numbers); sparse.
poly *randterms(std::mt19937_64 &rng, int32_t nvars, int32_t nterms,
                const std::vector<int32_t> &vars)
{
    poly *f = newpoly(nvars, nterms);
    size_t w = size_t(termsize(nvars));
    for (size_t k = 0; k < size_t(nterms); k++) {
        std::vector<uint64_t> t = randomterm(rng, nvars, vars, 4);
        std::copy(t.begin(), t.end(), f->terms + k * w);
    }
    return f;
}

TEST_P(HashPath, StatedExamples)
{
    const std::vector<uint64_t> point = {0x1234, 0x5678};
    const uint64_t p = point[0], q = point[1];
    poly *zero = newpoly(2, 0), *one = makepoly(2, {{}});
    poly *x2 = makepoly(2, {{2}}), *f = makepoly(2, {{1, 2}, {1}});
    struct {
        const poly *f;
        uint64_t hash, count;
    } cases[] = {{zero, 0, 0}, {one, 1, 0}, {x2, q, 1}, {f, mulref(p, q, MINPOLY63) ^ p, 3}};
    for (const auto &c : cases) {
        counter = 0;
        EXPECT_EQ(hash63(c.f, point), c.hash);
        EXPECT_EQ(counter, c.count);
    }
    // A zero coordinate makes its terms 0; every occurrence still counts.
    counter = 0;
    EXPECT_EQ(hash63(f, {0, q}), 0u);
    EXPECT_EQ(counter, 3u);
    counter = 0;
    EXPECT_EQ(hash63(f, {p, 0}), p);
    EXPECT_EQ(counter, 3u);
    for (poly *g : {zero, one, x2, f}) freepoly(g);
}

TEST(Hash, ZeroMinpolyComesFirst)
{
    poly *zero = newpoly(2, 0);
    EXPECT_TRUE(exitswith([&] { hashpoly(zero, nullptr, nullptr, 0); }, "hashpoly: minpoly=0\n"));
    freepoly(zero);
}

TEST(Hash, HashprodOfOneTerm)
{
    const uint64_t point[] = {3, 5, 6}, masks[] = {2, 4, 4};
    const uint64_t term[] = {7};
    counter = 0;
    EXPECT_EQ(hashprod(3, term, point, 11, masks, 8), mulref(mulref(3, 5, 11), 6, 11));
    EXPECT_EQ(hashprod(2, term, point, 11, masks, 8), mulref(3, 5, 11));
    EXPECT_EQ(counter, 5u);
}

// With 130 variables, x129 and x130 are bits 0 and 1 of word 2; the bits
// above belong to no variable, and the point has no coordinates for them.
TEST_P(HashPath, WideTerms)
{
    std::mt19937_64 rng(6);
    std::vector<uint64_t> point = randpoint(rng, 130, MINPOLY63);
    std::vector<uint64_t> masks = masksof(point);
    poly *f = newpoly(130, 1);
    f->terms[0] = 1;
    f->terms[1] = uint64_t(1) << 63;
    f->terms[2] = ~uint64_t(0);
    uint64_t want = mulref(mulref(mulref(point[0], point[127], MINPOLY63), point[128], MINPOLY63),
                           point[129], MINPOLY63);
    counter = 0;
    EXPECT_EQ(hashpoly(f, point.data(), masks.data(), MINPOLY63), want);
    EXPECT_EQ(counter, 4u);
    counter = 0;
    EXPECT_EQ(hashpoly(f, point.data(), masks.data(), 0x8000000000000003u),
              evalref(f, point, 0x8000000000000003u));
    EXPECT_EQ(counter, 4u);
    freepoly(f);
}

// hash(f) equals f at the point, with one count per variable occurrence,
// for moduli other than MINPOLY63 too.
TEST_P(HashPath, EvaluatesAtThePoint)
{
    for (uint64_t m : {MINPOLY63, uint64_t(0x1b), uint64_t(0x8000000000000003), uint64_t(0x211)}) {
        for (uint64_t s = 1; s <= 4; s++) {
            SCOPED_TRACE("m " + std::to_string(m) + " seed " + std::to_string(s));
            std::mt19937_64 rng(s);
            int32_t n = int32_t(1 + rng() % 130);
            std::vector<int32_t> vars;
            for (int32_t i = 0; i < n; i++) vars.push_back(i);
            poly *f = randterms(rng, n, int32_t(rng() % 40), vars);
            std::vector<uint64_t> point = randpoint(rng, n, m);
            uint64_t occurrences;
            uint64_t want = evalref(f, point, m, &occurrences);
            counter = 0;
            EXPECT_EQ(hashpoly(f, point.data(), masksof(point).data(), m), want);
            EXPECT_EQ(counter, occurrences);
            freepoly(f);
        }
    }
}

// hash(f + g) = hash(f) ^ hash(g) for disjoint term sets, and
// hash(f * g) = hash(f) * hash(g) for disjoint variable sets.
TEST_P(HashPath, RingHomomorphism)
{
    for (uint64_t m : {MINPOLY63, uint64_t(0x211)}) {  // t^9 + t^4 + 1 is irreducible
        for (uint64_t s = 1; s <= 6; s++) {
            SCOPED_TRACE("m " + std::to_string(m) + " seed " + std::to_string(s));
            std::mt19937_64 rng(s);
            const int32_t n = 130;
            std::vector<int32_t> left, right;
            for (int32_t i = 0; i < n; i++) (rng() % 2 ? left : right).push_back(i);
            std::vector<uint64_t> point = randpoint(rng, n, m);
            std::vector<uint64_t> masks = masksof(point);
            auto hash = [&](const poly *f) { return hashpoly(f, point.data(), masks.data(), m); };

            poly *f = randterms(rng, n, 12, left), *g = randterms(rng, n, 9, right);
            poly *sum = newpoly(n, f->nterms + g->nterms);
            int32_t w = termsize(n);
            std::copy(f->terms, f->terms + size_t(f->nterms) * w, sum->terms);
            std::copy(g->terms, g->terms + size_t(g->nterms) * w, sum->terms + size_t(f->nterms) * w);
            EXPECT_EQ(hash(sum), hash(f) ^ hash(g));

            poly *product = newpoly(n, f->nterms * g->nterms);
            for (int32_t i = 0; i < f->nterms; i++)
                for (int32_t j = 0; j < g->nterms; j++)
                    for (int32_t k = 0; k < w; k++)
                        product->terms[size_t(i * g->nterms + j) * w + k] =
                            f->terms[size_t(i) * w + k] | g->terms[size_t(j) * w + k];
            EXPECT_EQ(hash(product), mulmod(hash(f), hash(g), m));
            for (poly *p : {f, g, sum, product}) freepoly(p);
        }
    }
}

// The fast walk of one point over term counts odd and even, empty terms,
// words of few and of more than eight bits, and last words full or not.
TEST_P(HashPath, OnePointAgainstTheReference)
{
    const int32_t sizes[] = {1, 8, 63, 64, 65, 128, 130, 191};
    for (uint64_t s = 1; s <= 48; s++) {
        SCOPED_TRACE("seed " + std::to_string(s));
        std::mt19937_64 rng(s);
        int32_t n = sizes[s % 8];
        std::vector<int32_t> vars;
        for (int32_t i = 0; i < n; i++)
            if (s % 3 == 0 || rng() % 8 == 0) vars.push_back(i);  // dense or sparse
        poly *f = randterms(rng, n, int32_t(rng() % 42), vars);
        std::vector<uint64_t> point = randpoint(rng, n, MINPOLY63);
        uint64_t occurrences;
        uint64_t want = evalref(f, point, MINPOLY63, &occurrences);
        counter = 0;
        EXPECT_EQ(hash63(f, point), want);
        EXPECT_EQ(counter, occurrences);
        freepoly(f);
    }
}

// Points that the kernel must not take: the loop's rules decide.
TEST_P(HashPath, OddPointsFollowTheLoop)
{
    std::mt19937_64 rng(7);
    const int32_t n = 70;
    std::vector<int32_t> vars;
    for (int32_t i = 0; i < n; i++) vars.push_back(i);
    poly *f = randterms(rng, n, 30, vars);
    std::vector<uint64_t> point = randpoint(rng, n, MINPOLY63);
    for (uint64_t &p : point) p |= uint64_t(1) << 40;  // every mask at least 2^40
    std::vector<uint64_t> masks = masksof(point);

    // A mask below its coordinate's top bit: the bits above it are unread.
    std::vector<uint64_t> low = masks, cut = point;
    low[5] >>= 3;
    cut[5] &= 2 * low[5] - 1;
    EXPECT_EQ(hashpoly(f, point.data(), low.data(), MINPOLY63), evalref(f, cut, MINPOLY63));
    // A mask above it only adds idle steps.
    std::vector<uint64_t> high = masks;
    high[9] = top63;
    EXPECT_EQ(hashpoly(f, point.data(), high.data(), MINPOLY63), evalref(f, point, MINPOLY63));
    // A coordinate above 2^63 with its true mask: the loop reduces as it goes.
    std::vector<uint64_t> big = point, bigmasks = masks;
    big[3] = point[3] ^ MINPOLY63;
    bigmasks[3] = top63;
    EXPECT_EQ(hashpoly(f, big.data(), bigmasks.data(), MINPOLY63), evalref(f, point, MINPOLY63));
    freepoly(f);
}

// Dense terms over 700 variables have more than 192 live bits: the walkers
// take such a term as a product of chunk products.
TEST_P(HashPath, WideTermsInChunks)
{
    std::mt19937_64 rng(11);
    const int32_t n = 700;
    std::vector<int32_t> vars;
    for (int32_t i = 0; i < n; i++)
        if (rng() % 4 != 0) vars.push_back(i);  // with randterms' 1/4: dense terms
    poly *f = randterms(rng, n, 20, vars);
    for (int32_t k = 0; k < 20; k++)
        for (int32_t i = 0; i < n; i++)
            if (rng() % 3 != 0) setbit(i, f->terms + size_t(k) * termsize(n));
    std::vector<uint64_t> p1 = randpoint(rng, n, MINPOLY63), p2 = randpoint(rng, n, MINPOLY63);
    uint64_t occurrences = 0;
    uint64_t want1 = evalref(f, p1, MINPOLY63, &occurrences), want2 = evalref(f, p2, MINPOLY63);
    counter = 0;
    EXPECT_EQ(hash63(f, p1), want1);
    EXPECT_EQ(counter, occurrences);
    EXPECT_EQ(hash63(f, p2), want2);
    freepoly(f);
}

// hashsums2 and hashdiff2 against hashes of the polynomials they stand for:
// f0 and f1 by evalxto0 and diffpoly, S[y] = p_y * hash(d(fi)/dy), and the
// derivatives' hashes themselves; products counted as computed (a term of
// d variables besides x takes d - 1 at each point).
TEST_P(HashPath, TermSumsAndDerivatives)
{
    for (uint64_t s = 1; s <= uint64_t(seedsonpath(GetParam(), 40)); s++) {
        SCOPED_TRACE("seed " + std::to_string(s));
        std::mt19937_64 rng(s);
        int32_t n = s % 10 == 0 ? 700 : int32_t(2 + rng() % 200);
        std::vector<int32_t> vars;
        for (int32_t i = 0; i < n; i++) vars.push_back(i);
        poly *f = randterms(rng, n, int32_t(rng() % 40), vars);
        if (n == 700)  // beyond 192 live bits: the sums from the term's bits again
            for (int32_t k = 0; k < f->nterms; k++)
                for (int32_t i = 0; i < n; i++)
                    if (rng() % 2) setbit(i, f->terms + size_t(k) * termsize(n));
        int32_t x = int32_t(rng() % uint64_t(n));
        std::vector<uint64_t> p[2] = {randpoint(rng, n, MINPOLY63), randpoint(rng, n, MINPOLY63)};
        poly *fi[2] = {evalxto0(f, x), diffpoly(f, x)};
        uint64_t products = 0;
        for (const poly *q : fi)
            for (const std::vector<uint64_t> &term : termlist(q)) {
                uint64_t d = 0;
                for (uint64_t word : term) d += uint64_t(__builtin_popcountll(word));
                products += d > 0 ? 2 * (d - 1) : 0;
            }
        std::vector<uint64_t> sums(4 * size_t(n), 0);
        uint64_t h[2][2];
        counter = 0;
        hashsums2(f, x, p[0].data(), p[1].data(), sums.data(), sums.data() + 2 * n, h[0], h[1]);
        EXPECT_EQ(counter, products);
        for (int i = 0; i < 2; i++)
            for (int j = 0; j < 2; j++) EXPECT_EQ(h[i][j], hash63(fi[i], p[j]));
        for (int32_t y = 0; y < n; y++) {
            if (y == x) continue;
            uint64_t c[2], d[2];
            hashdiff2(f, x, y, p[0].data(), p[1].data(), c, d);
            for (int i = 0; i < 2; i++) {
                poly *dy = diffpoly(fi[i], y);
                for (int j = 0; j < 2; j++) {
                    uint64_t want = hash63(dy, p[j]);
                    EXPECT_EQ((i == 0 ? c : d)[j], want) << "y " << y;
                    EXPECT_EQ(sums[size_t(2 * n * i + 2 * y + j)],
                              mulref(want, p[j][size_t(y)], MINPOLY63))
                        << "y " << y;
                }
                freepoly(dy);
            }
        }
        freepoly(fi[0]);
        freepoly(fi[1]);
        freepoly(f);
    }
}

// What the two-point pass computes, by the schoolbook product: the values
// of f0's and f1's terms (x dropped) at both points, and their sums for each
// variable.
struct twopointref {
    uint64_t h[2][2] = {{0, 0}, {0, 0}};
    std::vector<uint64_t> sums;  // f0's 2n words, then f1's
};

twopointref twopointsref(const poly *f, int32_t x, const std::vector<uint64_t> *p)
{
    int32_t n = f->nvars;
    twopointref ref;
    ref.sums.assign(4 * size_t(n), 0);
    for (const std::vector<uint64_t> &term : termlist(f)) {
        auto has = [&](int32_t i) { return (term[size_t(i / 64)] >> (i % 64)) & 1; };
        int withx = int(has(x));
        uint64_t v[2] = {1, 1};
        for (int32_t i = 0; i < n; i++)
            if (i != x && has(i))
                for (int j = 0; j < 2; j++) v[j] = mulref(v[j], p[j][size_t(i)], MINPOLY63);
        for (int j = 0; j < 2; j++) {
            ref.h[withx][j] ^= v[j];
            for (int32_t y = 0; y < n; y++)
                if (y != x && has(y)) ref.sums[size_t(2 * n * withx + 2 * y + j)] ^= v[j];
        }
    }
    return ref;
}

// The bits of each term of f but x.
std::vector<uint64_t> termdegrees(const poly *f, int32_t x)
{
    std::vector<uint64_t> degrees;
    for (std::vector<uint64_t> term : termlist(f)) {
        term[size_t(x / 64)] &= ~(uint64_t(1) << (x % 64));
        uint64_t d = 0;
        for (uint64_t word : term) d += uint64_t(__builtin_popcountll(word));
        degrees.push_back(d);
    }
    return degrees;
}

// The products the pass by chains computes: d - 1 at each point for a term
// of d > 0 variables besides x.
uint64_t chainproducts(const poly *f, int32_t x)
{
    uint64_t products = 0;
    for (uint64_t d : termdegrees(f, x)) products += d > 0 ? 2 * (d - 1) : 0;
    return products;
}

// The products the pass by tables computes: at each point, one for every
// subset of two or more of a byte's variables (x left out), then one for
// each non-zero byte of a term but the first.
uint64_t tableproducts(const poly *f, int32_t x)
{
    int32_t n = f->nvars;
    uint64_t products = 0;
    for (int32_t b = 0; 8 * b < n; b++) {
        int32_t live = 0;
        for (int32_t i = 8 * b; i < 8 * b + 8 && i < n; i++) live += i != x;
        products += 2 * ((uint64_t(1) << live) - 1 - uint64_t(live));
    }
    for (const std::vector<uint64_t> &term : termlist(f)) {
        uint64_t bytes = 0;
        for (size_t j = 0; j < term.size(); j++) {
            uint64_t bits = term[j];
            if (j == size_t(x / 64)) bits &= ~(uint64_t(1) << (x % 64));
            for (int32_t b = 0; b < 8; b++) bytes += (bits >> (8 * b) & 255) != 0;
        }
        products += bytes > 0 ? 2 * (bytes - 1) : 0;
    }
    return products;
}

// The pass by byte tables and by chains against the schoolbook reference,
// on one thread and on several (in chunks; 70000 terms make 2 threads): the same values and sums, for
// term widths up to the tables' most, dense and sparse terms, points with
// zeros and ones; the tables' products counted as they are computed.
TEST_P(HashPath, TablesAndChainsAgree)
{
    const int32_t widths[] = {1, 7, 8, 9, 63, 64, 65, 80, 102, 128, 200, 256};
    for (uint64_t s = 1; s <= uint64_t(seedsonpath(GetParam(), 36)); s++) {
        std::mt19937_64 rng(s * 977);
        int32_t n = widths[s % 12];
        // Enough terms for several threads now and then (the reference is
        // then the pass by chains on one thread, checked on the others).
        bool many = s % 9 == 0;
        int32_t nterms = many ? 70000 : int32_t(rng() % 600);
        SCOPED_TRACE("seed " + std::to_string(s) + " n " + std::to_string(n) + " terms " +
                     std::to_string(nterms));
        poly *f = randterms(rng, n, nterms, allvars(n));
        if (s % 2)  // dense terms: many variables a byte
            for (int32_t k = 0; k < f->nterms; k++)
                for (int32_t i = 0; i < n; i++)
                    if (rng() % 2) setbit(i, f->terms + size_t(k) * termsize(n));
        int32_t x = int32_t(rng() % uint64_t(n));
        std::vector<uint64_t> p[2] = {randpoint(rng, n, MINPOLY63), randpoint(rng, n, MINPOLY63)};
        twopointref want;
        if (many) {
            setthreads(1);
            want.sums.assign(4 * size_t(n), 0);
            hashsums2by(f, x, p[0].data(), p[1].data(), want.sums.data(),
                        want.sums.data() + 2 * n, want.h[0], want.h[1], 0);
        } else {
            want = twopointsref(f, x, p);
        }
        for (int32_t threads : {1, 5})
            for (int32_t bytables : {0, 1}) {
                SCOPED_TRACE("threads " + std::to_string(threads) + " tables " +
                             std::to_string(bytables));
                setthreads(threads);
                std::vector<uint64_t> sums(4 * size_t(n), 0);
                uint64_t h[2][2];
                counter = 0;
                hashsums2by(f, x, p[0].data(), p[1].data(), sums.data(), sums.data() + 2 * n, h[0],
                            h[1], bytables);
                EXPECT_EQ(counter, bytables ? tableproducts(f, x) : chainproducts(f, x));
                EXPECT_EQ(sums, want.sums);
                for (int i = 0; i < 2; i++)
                    for (int j = 0; j < 2; j++) EXPECT_EQ(h[i][j], want.h[i][j]);
            }
        setthreads(0);
        freepoly(f);
    }
}

// The path's own operations against the portable loop's, word for word and
// count for count: the value at a point, the two-point pass's sums and values
// (y < 0) and its derivatives (y >= 0), over terms that fill 1 to 4 words.
TEST_P(HashPath, OperationsAsTheLoops)
{
    const fieldops &path = GetParam()->ops, &loop = looppath.ops;
    for (uint64_t s = 1; s <= 30; s++) {
        SCOPED_TRACE("seed " + std::to_string(s));
        std::mt19937_64 rng(s);
        int32_t n = int32_t(1 + rng() % 250);
        poly *f = randterms(rng, n, int32_t(rng() % 60), allvars(n));
        std::vector<uint64_t> p1 = randpoint(rng, n, MINPOLY63), p2 = randpoint(rng, n, MINPOLY63);
        counter = 0;
        uint64_t want = loop.polyvalue(f, p1.data());
        uint64_t loopcount = counter;
        counter = 0;
        EXPECT_EQ(path.polyvalue(f, p1.data()), want);
        EXPECT_EQ(counter, loopcount);
        int32_t x = int32_t(rng() % uint64_t(n));
        for (int32_t y : {-1, int32_t(rng() % uint64_t(n))}) {
            SCOPED_TRACE("y " + std::to_string(y));
            std::vector<uint64_t> sums[2] = {std::vector<uint64_t>(4 * size_t(n), 0),
                                             std::vector<uint64_t>(4 * size_t(n), 0)};
            uint64_t h[2][4] = {};
            uint64_t counts[2];
            const fieldops *both[2] = {&loop, &path};
            for (int k = 0; k < 2; k++)
                counts[k] = both[k]->twopoint(f, x, y, p1.data(), p2.data(), sums[k].data(),
                                              sums[k].data() + 2 * n, h[k], h[k] + 2);
            EXPECT_EQ(counts[1], counts[0]);
            EXPECT_EQ(std::vector<uint64_t>(h[1], h[1] + 4), std::vector<uint64_t>(h[0], h[0] + 4));
            EXPECT_EQ(sums[1], sums[0]);
        }
        freepoly(f);
    }
}

TEST(Hash, Printhash)
{
    struct {
        uint64_t a;
        char ch;
        const char *line;
    } cases[] = {{0, 't', "0;\n"},
                 {11, 't', "1+t^1+t^3;\n"},
                 {2, 't', "t^1;\n"},
                 {1, 'y', "1;\n"},
                 {top63 | 4, 'y', "y^2+y^63;\n"}};
    for (const auto &c : cases) EXPECT_EQ(printed([&] { printhash(c.a, c.ch); }), c.line);
}

INSTANTIATE_TEST_SUITE_P(paths, HashPath, EVERYPATH);

} // namespace
