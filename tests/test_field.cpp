// Binary-field products: the stated values and counts, the range checks, and
// every routine and both kernel paths against a schoolbook reference.
#include <gtest/gtest.h>

#include <random>

#include "fieldref.h"
#include "internal.h"
#include "fieldpaths.h"
#include "testutil.h"

namespace {

using FieldPath = onpath;

const uint64_t top63 = uint64_t(1) << 63;
const uint64_t t63 = 0x63ea01c3fd1dc6e9;  // t^63 reduced modulo MINPOLY63

// Moduli of many degrees, irreducible or not; the products are remainders all
// the same.
std::vector<uint64_t> moduli(std::mt19937_64 &rng)
{
    std::vector<uint64_t> ms = {MINPOLY63, 11, 2, 3, 0x1b, 0x8000000000000001, ~uint64_t(0)};
    for (int d = 2; d <= 63; d += 3) ms.push_back((uint64_t(1) << d) | (rng() & ((uint64_t(1) << d) - 1)));
    return ms;
}

// A random word below 2^(width), width random in 0 .. maxwidth.
uint64_t randword(std::mt19937_64 &rng, int maxwidth)
{
    int width = int(rng() % uint64_t(maxwidth + 1));
    return width == 64 ? rng() : rng() & ((uint64_t(1) << width) - 1);
}

// A random non-zero operand below m: either degree, m's own included.
uint64_t below(std::mt19937_64 &rng, uint64_t m)
{
    uint64_t dm = maskref(m);
    for (;;) {
        uint64_t x = randword(rng, degreeref(m) + 1);
        if (x >= m) x ^= dm;
        if (x != 0) return x;
    }
}

TEST_P(FieldPath, ReducedPowerOfT)
{
    counter = 0;
    EXPECT_EQ(mulmod(2, uint64_t(1) << 62, MINPOLY63), t63);
    EXPECT_EQ(counter, 1u);
    EXPECT_EQ(mulmod(uint64_t(1) << 62, 2, MINPOLY63), t63);
    EXPECT_EQ(counter, 2u);
    EXPECT_EQ(gf63mul(2, uint64_t(1) << 62), t63);
    EXPECT_EQ(counter, 2u);
}

TEST(Field, ZeroOperandIsNotChecked)
{
    counter = 7;
    EXPECT_EQ(mulmod(0, 99, 5), 0u);
    EXPECT_EQ(mulmod(0, ~uint64_t(0), MINPOLY63), 0u);
    EXPECT_EQ(mulmod(99, 0, 5), 0u);
    EXPECT_EQ(mulmod(3, 0, 0), 0u);
    EXPECT_EQ(counter, 7u);
}

TEST(Field, RangeMessagesInOrder)
{
    struct {
        uint64_t a, b, m;
        const char *line;
    } cases[] = {
        {5, 3, 5, "a must be in [0,m)\n"},
        {3, 5, 5, "b must be in [0,m)\n"},
        {5, 5, 5, "a must be in [0,m)\n"},
        {1, 1, 0, "a must be in [0,m)\n"},
        {1, MINPOLY63, MINPOLY63, "b must be in [0,m)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_TRUE(exitswith([&] { mulmod(c.a, c.b, c.m); }, c.line));
    }
}

TEST(Field, OperandOfTheModulusDegreeIsReduced)
{
    // m = t^3 + t + 1: 10 = t^3 + t passes the check (10 < 11).
    struct {
        uint64_t a, b, product;
    } cases[] = {{10, 2, 2}, {2, 10, 2}, {10, 10, 1}, {9, 8, mulref(9, 8, 11)}};
    for (const auto &c : cases) {
        counter = 0;
        EXPECT_EQ(mulmod(c.a, c.b, 11), c.product) << c.a << "*" << c.b;
        EXPECT_EQ(counter, 1u);
    }
    // Above 2^63 but below MINPOLY63.
    EXPECT_EQ(mulmod(top63 | 1, 1, MINPOLY63), (top63 | 1) ^ MINPOLY63);
}

TEST(Field, MULMODCountsEveryCallAndKeepsTheLoop)
{
    counter = 0;
    EXPECT_EQ(MULMOD(5, 0, 11, 0, 8), 0u);
    EXPECT_EQ(MULMOD(0, 5, 11, 4, 8), 0u);
    EXPECT_EQ(MULMOD(5, 5, 11, 0, 8), 0u);
    EXPECT_EQ(counter, 3u);
    // Outside the preconditions the loop's word comes back: an unreduced a...
    EXPECT_EQ(MULMOD(10, 2, 11, 2, 8), 20u);
    // ... which for MINPOLY63 loses the bit that the shift pushes out,
    EXPECT_EQ(MULMOD(top63, 2, MINPOLY63, 2, top63), 0u);
    // and a db below b's top bit leaves b's higher bits unread.
    EXPECT_EQ(MULMOD(t63, 6, MINPOLY63, 2, top63), gf63mul(t63, 2));
    EXPECT_EQ(counter, 6u);
}

TEST(Field, GF264TopBitReducesToTheModulus)
{
    counter = 0;
    EXPECT_EQ(mulmodGF264(top63, 2, 0x1b, 2), 0x1bu);
    EXPECT_EQ(mulmodGF264(top63, 2, MINPOLY63, 2), MINPOLY63);
    EXPECT_EQ(mulmodGF264(0, 2, 0x1b, 2), 0u);
    EXPECT_EQ(counter, 3u);
}

TEST(Field, DegreesAndMasks)
{
    struct {
        uint64_t a;
        int32_t degree;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {6, 2}, {top63, 63}, {~uint64_t(0), 63}};
    for (const auto &c : cases) EXPECT_EQ(degpoly(c.a), c.degree) << c.a;

    const uint64_t a[] = {0, 1, 6};
    uint64_t *masks = degrees(3, a);
    EXPECT_EQ(std::vector<uint64_t>(masks, masks + 3), (std::vector<uint64_t>{0, 1, 4}));
    std::free(masks);
    EXPECT_EQ(degrees(0, a), nullptr);
}

TEST_P(FieldPath, AgreesWithReference)
{
    for (uint64_t s : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(s));
        std::mt19937_64 rng(s);
        for (uint64_t m : moduli(rng)) {
            SCOPED_TRACE("m " + std::to_string(m));
            uint64_t dm = maskref(m);
            for (int k = 0; k < 300; k++) {
                uint64_t a = below(rng, m), b = below(rng, m);
                counter = 0;
                ASSERT_EQ(mulmod(a, b, m), mulref(a, b, m)) << a << "*" << b;
                ASSERT_EQ(counter, 1u);
                // MULMOD: a reduced, b of any size with its true degree mask.
                uint64_t ar = randword(rng, degreeref(m)), bb = randword(rng, 64);
                ASSERT_EQ(MULMOD(ar, bb, m, maskref(bb), dm), mulref(ar, bb, m)) << ar << "*" << bb;
                uint64_t x = randword(rng, 64), y = randword(rng, 64);
                ASSERT_EQ(mulmodGF264(x, y, m, maskref(y)), remref(clmulref(x, y), 64, m));
                ASSERT_EQ(counter, 3u);
            }
        }
    }
}

TEST_P(FieldPath, MulmodOfOneIsIdentityBelowTheDegree)
{
    std::mt19937_64 rng(4);
    for (uint64_t m : moduli(rng))
        for (int k = 0; k < 50; k++) {
            uint64_t b = rng() & (maskref(m) - 1);
            ASSERT_EQ(mulmod(1, b, m), b) << m;
        }
}

// gf63mul on the path taken, the loop and the carry-less kernel against the
// reference, edges included.
TEST_P(FieldPath, KernelPaths)
{
    EXPECT_EQ(fieldclmul(), GetParam() >= field128 ? 1 : 0);
    EXPECT_EQ(fieldwide(), GetParam() == field256 ? 1 : 0);
    std::mt19937_64 rng(5);
    std::vector<uint64_t> edges = {0, 1, 2, top63 - 1, uint64_t(1) << 62, t63};
    for (int k = 0; k < 20000; k++) {
        uint64_t a = k < 36 ? edges[k / 6] : randword(rng, 63);
        uint64_t b = k < 36 ? edges[k % 6] : randword(rng, 63);
        uint64_t want = mulref(a, b, MINPOLY63);
        ASSERT_EQ(gf63mulloop(a, b), want) << a << "*" << b;
        ASSERT_EQ(gf63mul(a, b), want) << a << "*" << b;
#if defined(FACPOLY_HAVE_CLMUL)
        if (GetParam() >= field128) {
            ASSERT_EQ(gf63mulclmul(a, b), want) << a << "*" << b;
        }
#endif
    }
}

// The default is the best path, and never one that the processor lacks; a
// cap takes the best path below it.
TEST(Field, BestPathByDefault)
{
    int32_t best = fieldbest();
    EXPECT_LE(best, fieldbuilt());
    EXPECT_EQ(fieldpath(field256), best);
    if (!__builtin_cpu_supports("pclmul")) {
        EXPECT_EQ(best, fieldloop);
    }
    if (!__builtin_cpu_supports("vpclmulqdq")) {
        EXPECT_LE(best, field128);
    }
    EXPECT_EQ(fieldpath(field128), best < field128 ? best : field128);
    EXPECT_EQ(fieldpath(fieldloop), fieldloop);
    EXPECT_EQ(fieldclmul(), 0);
    EXPECT_EQ(fieldpath(field256), best);
}

INSTANTIATE_TEST_SUITE_P(paths, FieldPath, EVERYPATH);

} // namespace
