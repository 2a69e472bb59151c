// Random polynomials: the seeded examples with the generator's position
// afterwards, the draws per term, the edge counts and the argument errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "testutil.h"

namespace {

using termvectors = std::vector<std::vector<uint64_t>>;

// The seed after `steps` draws from the driver's start.
uint64_t seedafter(int64_t steps)
{
    // Restarts the one shared seed and walks it forward, so a caller that still needs the current
    // position must copy it before calling this.
    seedasdriver();
    for (int64_t k = 0; k < steps; k++) rand64u();
    return seed;
}

// Canonical order with repeats merged: descending, one of each.
termvectors distinctdescending(termvectors terms)
{
    // The sort has to come first, since std::unique drops only neighbouring equals. Vectors
    // compare from word 0 on, so {1, 0} stands before {0, 1}.
    std::sort(terms.begin(), terms.end(), std::greater<std::vector<uint64_t>>());
    terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
    return terms;
}

TEST(Randpoly, SeededExamples)
{
    // Each term is a bit mask with bit i for x(i+1): 7 is x1*x2*x3 and 0 is the term 1. With at
    // most 64 variables a term takes one draw, so steps equals t even where repeats merge. In the
    // last case the four draws of the first, 7, 4, 3 and 2, lose x1 and become 6, 4, 2 and 2,
    // which leaves three terms.
    struct {
        std::function<poly *()> make;
        int32_t nvars;
        termvectors terms;
        int64_t steps;
    } cases[] = {
        {[] { return randpoly(3, 4); }, 3, {{7}, {4}, {3}, {2}}, 4},
        {[] { return randpoly(3, 6); }, 3, {{7}, {4}, {3}, {2}, {0}}, 6},
        {[] { return randpoly(2, 6); }, 2, {{3}, {2}, {0}}, 6},
        {[] { return randpoly1(3, 2, 6); }, 3, {{3}, {2}, {0}}, 6},
        {[] { return randpoly2(3, 1, 4); }, 3, {{6}, {4}, {2}}, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.steps);
        seedasdriver();
        poly *f = c.make();
        // Copied before seedafter below resets and advances the same seed.
        uint64_t after = seed;
        EXPECT_EQ(f->nvars, c.nvars);
        EXPECT_EQ(f->nterms, int32_t(c.terms.size()));
        EXPECT_EQ(termlist(f), c.terms);
        EXPECT_EQ(after, seedafter(c.steps));
        freepoly(f);
    }
}

// n = 64: one whole draw per term; n = 65: two, the second cut to one bit.
TEST(Randpoly, DrawsPerTerm)
{
    // 130 adds a term of three words, the last cut to 130 % 64 = 2 bits, mask 3.
    for (int32_t n : {64, 65, 130}) {
        SCOPED_TRACE("n " + std::to_string(n));
        const int32_t t = 50, w = termsize(n);
        seedasdriver();
        termvectors drawn;
        for (int32_t k = 0; k < t; k++) {
            std::vector<uint64_t> term;
            for (int32_t j = 0; j < w; j++) term.push_back(rand64u());
            // A multiple of 64 must skip the mask: for n = 64 it would be (1 << 0) - 1 = 0 and
            // wipe the whole word.
            if (n % 64) term.back() &= (uint64_t(1) << (n % 64)) - 1;
            drawn.push_back(term);
        }
        uint64_t want = seed;
        seedasdriver();
        poly *f = randpoly(n, t);
        EXPECT_EQ(seed, want);
        EXPECT_EQ(termlist(f), distinctdescending(drawn));
        freepoly(f);
    }
}

TEST(Randpoly, NoDrawsNoTerms)
{
    seedasdriver();
    poly *f = randpoly(5, 0);
    EXPECT_EQ(f->nterms, 0);
    EXPECT_EQ(f->terms, nullptr);
    EXPECT_EQ(seed, 1u);
    // The term width follows n = 70, not k, hence two zero words; the nine equal terms merge into
    // one.
    poly *g = randpoly1(70, 0, 9);  // k = 0: nothing drawn, every term 1
    EXPECT_EQ(termlist(g), (termvectors{{0, 0}}));
    EXPECT_EQ(seed, 1u);
    poly *h = randpoly(0, 4);  // no variables: no array, one term 1
    EXPECT_EQ(h->nterms, 1);
    EXPECT_EQ(seed, 1u);
    for (poly *p : {f, g, h}) freepoly(p);
}

TEST(Randpoly, SecondKindWithAllVariablesRemoved)
{
    seedasdriver();
    // With k = n every bit drawn is cleared, so all nine terms become 1 and merge.
    poly *f = randpoly2(70, 70, 9);
    EXPECT_EQ(termlist(f), (termvectors{{0, 0}}));
    EXPECT_EQ(seed, seedafter(9 * 2));
    freepoly(f);
}

// randpoly1 keeps to x1..xk after t*termsize(k) steps; randpoly2 to x(k+1)..xn
// after t*termsize(n); both distinct and descending.
TEST(Randpoly, SplitsKeepToTheirVariables)
{
    for (uint64_t s = 1; s <= 30; s++) {
        SCOPED_TRACE("seed " + std::to_string(s));
        std::mt19937_64 rng(s);
        // The modulus n + 1 lets k reach both 0 and n, and stays valid when n is 0.
        int32_t n = int32_t(rng() % 200), k = int32_t(rng() % uint64_t(n + 1));
        int32_t t = int32_t(rng() % 40), w = termsize(n);
        for (int kind = 1; kind <= 2; kind++) {
            seedasdriver();
            poly *f = kind == 1 ? randpoly1(n, k, t) : randpoly2(n, k, t);
            EXPECT_EQ(seed, seedafter(int64_t(t) * termsize(kind == 1 ? k : n)));
            termvectors terms = termlist(f);
            EXPECT_EQ(terms, distinctdescending(terms));
            EXPECT_LE(f->nterms, t);
            // Merging can shrink the count but never to zero, as even a term without variables
            // stays as the term 1.
            EXPECT_EQ(f->nterms > 0, t > 0);
            for (const std::vector<uint64_t> &term : terms)
                for (int32_t i = 0; i < 64 * w; i++) {
                    bool set = (term[size_t(i / 64)] >> (i % 64)) & 1;
                    // Bits from n up to the end of the last word must be clear for both kinds.
                    // With n = 70 and k = 3, bits 0 to 2 are allowed for the first kind, 3 to 69
                    // for the second, and 70 to 127 for neither.
                    bool allowed = kind == 1 ? i < k : (i >= k && i < n);
                    ASSERT_TRUE(!set || allowed) << "kind " << kind << " bit " << i;
                }
            freepoly(f);
        }
    }
}

TEST(Randpoly, ArgumentErrors)
{
    const char *sizes = "randpoly: n and t must be >= 0\n";
    // The call randpoly2(-3, -5, 1) breaks both rules and expects the sizes line, so n and t are
    // checked before k. The last case needs 1 << 29 = 536870912 words at one word a term, just one
    // above the limit.
    struct {
        std::function<void()> call;
        const char *line;
    } cases[] = {
        {[] { randpoly(-1, 2); }, sizes},
        {[] { randpoly(2, -1); }, sizes},
        {[] { randpoly1(-1, 0, 2); }, sizes},
        {[] { randpoly1(3, 1, -2); }, sizes},
        {[] { randpoly2(-3, -5, 1); }, sizes},
        {[] { randpoly1(3, 4, 1); }, "randpoly1: k must be in [0,n]\n"},
        {[] { randpoly1(3, -1, 1); }, "randpoly1: k must be in [0,n]\n"},
        {[] { randpoly2(3, 4, 1); }, "randpoly2: k must be in [0,n]\n"},
        {[] { randpoly2(3, -1, 1); }, "randpoly2: k must be in [0,n]\n"},
        {[] { randpoly(64, 1 << 29); },
         "array too large: one array holds at most 536870911 words\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_TRUE(exitswith(c.call, c.line));
    }
}

} // namespace
