// Compacted polynomials: the draws at the kept words are the full vector's,
// and the program prints the same lines whatever variable count above the
// variables used it is given.
#include <gtest/gtest.h>

#include <cstdlib>

#include "internal.h"
#include "testutil.h"

namespace {

TEST(compact, drawsatkeptwordsarethefullvectorsdraws)
{
    struct drawcase {
        int32_t nvars;
        std::vector<int32_t> words;
    };
    const drawcase cases[] = {
        {64, {0}}, {130, {2}}, {130, {0, 2}}, {1000, {1, 5, 15}}, {100000, {0, 700, 1562}},
    };
    for (const drawcase &c : cases) {
        polywords kept{c.nvars, int32_t(c.words.size()), const_cast<int32_t *>(c.words.data())};
        mult = UINT64_C(0x5851f42d4c957f2b);
        seed = 12345;
        uint64_t *full = randbits(63, c.nvars);
        uint64_t after = seed;
        seed = 12345;
        setkeptwords(&kept);
        int32_t n = 64 * kept.count;
        uint64_t *point = drawpoint(n);
        setkeptwords(nullptr);
        EXPECT_EQ(seed, after) << c.nvars;
        for (int32_t j = 0; j < n; j++) {
            int32_t v = c.words[size_t(j / 64)] * 64 + j % 64;
            EXPECT_EQ(point[j], v < c.nvars ? full[v] : 1) << c.nvars << " at " << j;
        }
        std::free(full);
        std::free(point);
    }
}

TEST(compact, fullvariablenumbers)
{
    int32_t words[] = {3, 9};
    polywords kept{700, 2, words};
    EXPECT_EQ(setkeptwords(&kept), nullptr);
    EXPECT_EQ(fullvariable(0), 192);
    EXPECT_EQ(fullvariable(65), 577);
    EXPECT_EQ(fullvariable(128), 700); // none: one past the variables
    EXPECT_EQ(keptnumbers(), words);
    EXPECT_EQ(setkeptwords(nullptr), &kept);
    EXPECT_EQ(fullvariable(65), 65);
}

// The program's lines after its header.
std::string linesafterheader(const outcome &r)
{
    return masktimes(r.out.substr(r.out.find('\n') + 1));
}

TEST(compact, variablecountfaraboveprintsthesamelines)
{
    // Three factors and a content on variables spread over many words.
    poly *f = makepoly(65000, {{3, 70}, {3, 200}, {1000, 70}, {1000, 200}});
    poly *g = makepoly(65000, {{4000}, {4001, 9000}, {1}});
    poly *fg = mulpoly(f, g);
    poly *content = makepoly(65000, {{65000}});
    poly *all = mulpoly(fg, content);
    std::string path = tempfile(printed([&] { printpoly(all, 'z'); }));
    outcome small = runprogram({"65000", path});
    EXPECT_EQ(small.status, 0);
    EXPECT_NE(small.out.find("f4 := "), std::string::npos) << small.out;
    for (const char *n : {"65001", "1000000", "536870911"}) {
        outcome big = runprogram({n, path});
        EXPECT_EQ(big.status, 0) << n;
        EXPECT_EQ(linesafterheader(big), linesafterheader(small)) << n;
    }
    // Above the variables used, a bad file still gets the serial diagnostic.
    std::string bad = tempfile("z5+z1000001;");
    outcome r = runprogram({"1000000", bad});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "n=1000000 file=" + bad + "\nvariable out of range z1000001\n");
    for (poly *p : {f, g, fg, content, all}) freepoly(p);
}

} // namespace
