// The generator: the stated first draws, randbits as masked draws, and its
// two argument errors in their order.
#include <gtest/gtest.h>

#include <cstdlib>

#include "testutil.h"

namespace {

// The generator as the library starts, before any test writes it.
const uint64_t initialmult = mult, initialseed = seed;

// A caller who never seeds draws what the program draws.
TEST(Generator, StartsAsTheProgramSeedsIt)
{
    EXPECT_EQ(initialmult, drivermult);
    EXPECT_EQ(initialseed, 1u);
}

TEST(Generator, FirstDraws)
{
    seedasdriver();
    EXPECT_EQ(rand64u(), 0x5851f42d0717c7ecu);
    EXPECT_EQ(seed, 0x0717c7eccf39b139u);
    EXPECT_EQ(rand64u(), 0xbc9e47ca61e1b8b2u);
}

// Another multiplier and state: the halves are hi32(mult*seed), hi32(mult^2*seed).
TEST(Generator, DrawIsTwoHighHalves)
{
    mult = 3;
    seed = uint64_t(1) << 40;
    EXPECT_EQ(rand64u(), (uint64_t(3) << 40 & 0xffffffff00000000u) | (uint64_t(9) << 40 >> 32));
    EXPECT_EQ(seed, uint64_t(9) << 40);
}

TEST(Generator, RandbitsSixtyThree)
{
    seedasdriver();
    uint64_t *p = randbits(63, 2);
    EXPECT_EQ(p[0], 0x5851f42d0717c7ecu);
    EXPECT_EQ(p[1], 0x3c9e47ca61e1b8b2u);
    uint64_t after = seed;
    seedasdriver();
    rand64u();
    rand64u();
    EXPECT_EQ(after, seed);
    std::free(p);
}

// randbits(m, n) gives n successive draws, each cut to its low m bits.
TEST(Generator, RandbitsIsMaskedDraws)
{
    for (int32_t m : {1, 2, 31, 32, 33, 63, 64}) {
        SCOPED_TRACE("m " + std::to_string(m));
        mult = drivermult;
        seed = uint64_t(m) * 0x9e3779b97f4a7c15u;
        uint64_t start = seed;
        uint64_t *p = randbits(m, 40);
        uint64_t after = seed;
        seed = start;
        uint64_t keep = m == 64 ? ~uint64_t(0) : (uint64_t(1) << m) - 1;
        for (int k = 0; k < 40; k++) ASSERT_EQ(p[k], rand64u() & keep) << k;
        EXPECT_EQ(after, seed);
        std::free(p);
    }
}

TEST(Generator, RandbitsArgumentErrors)
{
    const char *mline = "randbits: m must be in [1,64]\n";
    const char *nline = "randbits: n must be > 0\n";
    struct {
        int32_t m, n;
        const char *line;
    } cases[] = {{0, 5, mline}, {65, 5, mline}, {-1, 5, mline}, {0, 0, mline},
                 {65, -1, mline}, {1, 0, nline}, {64, -3, nline}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.m) + "," + std::to_string(c.n));
        EXPECT_TRUE(exitswith([&] { randbits(c.m, c.n); }, c.line));
    }
}

} // namespace
