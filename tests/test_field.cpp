// Binary-field products: the stated values and counts, the range checks,
// every routine on every registered path against a schoolbook reference, and
// the registry's choice of path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "fieldref.h"
#include "fieldops.h"
#include "fieldpaths.h"
#include "testutil.h"

using mulmod10::detail::cpuavx2;
using mulmod10::detail::cpubmi2;
using mulmod10::detail::cpufeaturename;
using mulmod10::detail::cpufeatures;
using mulmod10::detail::cpupclmul;
using mulmod10::detail::cpupmull;
using mulmod10::detail::cpupopcnt;
using mulmod10::detail::cpuvpclmulqdq;
using mulmod10::detail::fieldbest;
using mulmod10::detail::fieldchosen;
using mulmod10::detail::fieldnamedby;
using mulmod10::detail::fieldoffered;
using mulmod10::detail::fieldpath;
using mulmod10::detail::fieldpathnamed;
using mulmod10::detail::gf63mul;
using mulmod10::detail::looppath;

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

// gf63mul and the product of the path taken, and the loop's, against the
// reference, edges included.
TEST_P(FieldPath, KernelPaths)
{
    EXPECT_EQ(&fieldchosen(), GetParam());
    std::mt19937_64 rng(5);
    std::vector<uint64_t> edges = {0, 1, 2, top63 - 1, uint64_t(1) << 62, t63};
    for (int k = 0; k < 20000; k++) {
        uint64_t a = k < 36 ? edges[k / 6] : randword(rng, 63);
        uint64_t b = k < 36 ? edges[k % 6] : randword(rng, 63);
        uint64_t want = mulref(a, b, MINPOLY63);
        ASSERT_EQ(looppath.ops.product(a, b), want) << a << "*" << b;
        ASSERT_EQ(GetParam()->ops.product(a, b), want) << a << "*" << b;
        ASSERT_EQ(gf63mul(a, b), want) << a << "*" << b;
    }
}

// The names of the paths available here, as the refusals list them.
std::string availablehere()
{
    std::string names = "available:";
    for (const fieldpath *path : registeredpaths())
        if (fieldoffered(*path)) names += std::string(" ") + path->name;
    return names;
}

// Each name once, found by its name; the loop last, needing nothing.
TEST(FieldRegistry, NamesAndOrder)
{
    std::vector<const fieldpath *> paths = registeredpaths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.back(), &looppath);
    EXPECT_EQ(looppath.features, 0u);
    EXPECT_STREQ(looppath.name, "loop");
    for (const fieldpath *path : paths) EXPECT_EQ(fieldpathnamed(path->name), path) << path->name;
    EXPECT_EQ(fieldpathnamed("Loop"), nullptr);
    EXPECT_EQ(fieldpathnamed(""), nullptr);
}

// The default is the first registered path that the processor offers, and
// the probe agrees with the compiler's own on x86-64.
TEST(FieldRegistry, BestPathByDefault)
{
    const fieldpath *first = nullptr;
    for (const fieldpath *path : registeredpaths())
        if (first == nullptr && fieldoffered(*path)) first = path;
    EXPECT_EQ(&fieldbest(), first);
    if (std::getenv("FACPOLY_FIELD") == nullptr) {
        EXPECT_EQ(&fieldchosen(), first);
    }
#if defined(__x86_64__)
    struct {
        uint32_t bit;
        bool has;
    } features[] = {{cpupclmul, __builtin_cpu_supports("pclmul") != 0},
                    {cpupopcnt, __builtin_cpu_supports("popcnt") != 0},
                    {cpuavx2, __builtin_cpu_supports("avx2") != 0},
                    {cpuvpclmulqdq, __builtin_cpu_supports("vpclmulqdq") != 0},
                    {cpupmull, false},
                    {cpubmi2, __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2")}};
    for (const auto &f : features) EXPECT_EQ((cpufeatures() & f.bit) != 0, f.has) << cpufeaturename(f.bit);
#endif
}

// FACPOLY_FIELD: unset or empty takes the best path, a name its path; a
// name that is no path here, or one the processor cannot run, is refused in
// one line naming it and the paths available.
TEST(FieldRegistry, NamedByTheEnvironment)
{
    EXPECT_EQ(&fieldnamedby(nullptr), &fieldbest());
    EXPECT_EQ(&fieldnamedby(""), &fieldbest());
    for (const fieldpath *path : registeredpaths()) {
        SCOPED_TRACE(path->name);
        if (fieldoffered(*path)) {
            EXPECT_EQ(&fieldnamedby(path->name), path);
            continue;
        }
        std::string missing;
        for (uint32_t bit = 1; bit != 0; bit <<= 1)
            if ((path->features & bit) && !(cpufeatures() & bit))
                missing += std::string(missing.empty() ? "" : " ") + cpufeaturename(bit);
        EXPECT_TRUE(exitswith([&] { fieldnamedby(path->name); },
                              std::string("FACPOLY_FIELD=") + path->name + ": this processor lacks " +
                                  missing + "; " + availablehere() + "\n"));
    }
    for (const char *name : {"bogus", "LOOP", "loop "})
        EXPECT_TRUE(exitswith([&] { fieldnamedby(name); },
                              std::string("FACPOLY_FIELD=") + name +
                                  ": no field path of that name in this build; " + availablehere() + "\n"));
}

// The program under FACPOLY_FIELD: every path prints what the default
// prints, apart from the measured times; an unknown name ends it with one
// line on standard error and status 1.
TEST(FieldRegistry, ProgramUnderEveryPath)
{
    std::string file = std::string(FACPOLY_SOURCE_DIR) + "/examples/wide.txt";
    fullrun want = runwithinput({"--quiet", "140", file}, "");
    ASSERT_EQ(want.status, 0) << want.out << want.err;
    for (const fieldpath *path : registeredpaths()) {
        if (!fieldoffered(*path)) continue;
        SCOPED_TRACE(path->name);
        setenv("FACPOLY_FIELD", path->name, 1);
        fullrun r = runwithinput({"--quiet", "140", file}, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, want.out);
        EXPECT_EQ(r.err, want.err);
    }
    setenv("FACPOLY_FIELD", "bogus", 1);
    fullrun bad = runwithinput({"5", file}, "");
    unsetenv("FACPOLY_FIELD");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "facpoly: FACPOLY_FIELD=bogus: no field path of that name in this build; " +
                           availablehere() + "\n");
}

INSTANTIATE_TEST_SUITE_P(paths, FieldPath, EVERYPATH);

} // namespace
