// The polynomial store: records, the factor list, the canonical order and
// every sort, checked against a plain reference sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "testutil.h"

namespace {

using termvectors = std::vector<std::vector<uint64_t>>;

// Canonical order by the standard library: descending lexicographic order.
termvectors referencesort(termvectors terms)
{
    std::sort(terms.begin(), terms.end(), std::greater<std::vector<uint64_t>>());
    return terms;
}

// n random term vectors of w words; with repeats, drawn from a small pool.
poly *randomterms(std::mt19937_64 &rng, int32_t nvars, int32_t n, bool repeats)
{
    // Two shapes of input from one seeded generator. With repeats, every term is one of 8 pooled
    // vectors, so any n above 8 is sure to hold equal terms; without, each word is drawn afresh.
    // Bits past nvars may be set too, which is harmless while the vectors are only ordered as
    // words and not printed.
    poly *f = newpoly(nvars, n);
    int32_t w = termsize(nvars);
    // Sparse words give equal leading words, so that later words decide.
    std::vector<uint64_t> pool(size_t(8) * w);
    // Each bit survives the two ANDs with chance 1/8, so a word has about 8 of its 64 bits set.
    for (uint64_t &word : pool) word = rng() & rng() & rng();
    for (int32_t t = 0; t < n; t++) {
        size_t pick = rng() % 8;
        for (int32_t k = 0; k < w; k++)
            f->terms[size_t(t) * w + k] = repeats ? pool[pick * w + k] : rng() & rng() & rng();
    }
    return f;
}

uint64_t word(const poly *f, int32_t term, int32_t k = 0)
{
    // The cast comes before the product so that the index is computed in size_t, not in 32 bits.
    return f->terms[size_t(term) * termsize(f->nvars) + k];
}

} // namespace

// 64 variables fill a word: 64 still need one, 65 need a second, and no variables need no words at
// all.
TEST(store, termsize)
{
    const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {1, 1}, {64, 1}, {65, 2}, {128, 2}, {129, 3}};
    for (auto [nvars, words] : cases) EXPECT_EQ(termsize(nvars), words) << nvars;
}

// The array is empty either way, with no terms or with no words per term, but nterms is kept: 7
// terms in 0 variables are seven constants 1, told only by the count.
TEST(store, emptyarraysarenull)
{
    for (auto [nvars, nterms] : {std::pair{5, 0}, std::pair{0, 7}}) {
        poly *f = newpoly(nvars, nterms);
        EXPECT_EQ(f->terms, nullptr);
        EXPECT_EQ(f->nterms, nterms);
        poly *g = copypoly(f);
        EXPECT_EQ(g->terms, nullptr);
        freepoly(f);
        freepoly(g);
    }
    EXPECT_EQ(array64u(0), nullptr);
}

TEST(store, copyandresize)
{
    poly *f = makepoly(70, {{1, 70}, {2}, {}});
    poly *g = copypoly(f);
    EXPECT_EQ(termlist(g), termlist(f));
    EXPECT_NE(g->terms, f->terms);

    // Ownership moves along the chain: g and then smaller are handed to resizepoly and not used
    // again, so only larger and f are freed at the end.
    poly *smaller = resizepoly(g, 2);
    termvectors expected = termlist(f);
    expected.resize(2);
    EXPECT_EQ(termlist(smaller), expected);

    poly *larger = resizepoly(smaller, 5);
    // Growing from 2 to 5 terms must add three zeroed terms of two words each, since 70 variables
    // take two words.
    expected.resize(5, std::vector<uint64_t>(2, 0));
    EXPECT_EQ(termlist(larger), expected);
    freepoly(larger);
    freepoly(f);
}

// Only a single term without variables counts as 1; the repeated pair 1+1 is not reduced first. In
// 0 variables the term has no words to look at, and x130 sits in the third word, so testing the
// first word alone would take it for 1.
TEST(store, isonepoly)
{
    struct {
        poly *f;
        int32_t one;
    } cases[] = {
        {makepoly(3, {}), 0},       {makepoly(3, {{}}), 1},    {makepoly(3, {{2}}), 0},
        {makepoly(3, {{}, {}}), 0}, {makepoly(0, {{}}), 1},    {makepoly(130, {{130}}), 0},
    };
    for (auto &c : cases) {
        EXPECT_EQ(isonepoly(c.f), c.one) << c.f->nvars << " " << c.f->nterms;
        freepoly(c.f);
    }
}

TEST(store, listsjoinwithoutcopying)
{
    poly *a = makepoly(2, {{1}});
    poly *b = makepoly(2, {{2}});
    polylist *first = conspoly(a, nullptr);
    polylist *second = conspoly(b, nullptr);
    EXPECT_EQ(joinpoly(nullptr, second), second);
    EXPECT_EQ(joinpoly(first, nullptr), first);
    EXPECT_EQ(first->next, nullptr);
    polylist *both = joinpoly(first, second);
    EXPECT_EQ(both, first);
    EXPECT_EQ(both->next, second);
    EXPECT_EQ(both->next->factor, b);
    // The joined list is made of the nodes of both, so it is freed once, through its head.
    freelist(both);
}

// Bit i goes to word i/64 at place i%64, counted from the low end: 129 = 2*64 + 1 sets v[2] to 2.
TEST(store, setbitacrosswords)
{
    uint64_t v[3] = {0, 0, 0};
    setbit(0, v);
    setbit(63, v);
    setbit(64, v);
    setbit(129, v);
    EXPECT_EQ(v[0], 0x8000000000000001u);
    EXPECT_EQ(v[1], 1u);
    EXPECT_EQ(v[2], 2u);
}

// The first word that differs decides: {1, 9} is below {2, 0} in spite of the 9. Vectors of no
// words are equal.
TEST(order, compare)
{
    uint64_t a[2] = {1, 9}, b[2] = {2, 0};
    EXPECT_EQ(compare(2, a, b), -1);
    EXPECT_EQ(compare(2, b, a), 1);
    EXPECT_EQ(compare(2, a, a), 0);
    EXPECT_EQ(compare(0, a, b), 0);
    sortswap(2, a, b);
    EXPECT_EQ(a[0], 2u);
    EXPECT_EQ(b[1], 9u);
    sortmove(2, a, b);
    EXPECT_EQ(a[0], 1u);
    EXPECT_EQ(a[1], 9u);
}

TEST(order, statedexamples)
{
    // All eight terms in three variables, in canonical order.
    poly *all = makepoly(3, {{}, {1}, {2}, {1, 2}, {3}, {1, 3}, {2, 3}, {1, 2, 3}});
    // With xi as bit i-1 the terms are the numbers 0 to 7, and the order is simply descending:
    // x1*x2*x3 is 7, x2*x3 is 6, x1*x3 is 5, x3 is 4, down to the constant 1, which is 0.
    sortpoly(all);
    EXPECT_EQ(text(all), "x1*x2*x3+x2*x3+x1*x3+x3+x1*x2+x2+x1+1;\n");
    freepoly(all);

    poly *f = makepoly(3, {{1}, {3}, {}, {1, 2}});
    sortpoly(f);
    EXPECT_EQ(text(f), "x3+x1*x2+x1+1;\n");
    freepoly(f);

    // Word 0 decides first: x1 before x65 before 1.
    poly *g = makepoly(65, {{}, {65}, {1}});
    sortpoly(g);
    EXPECT_EQ(text(g), "x1+x65+1;\n");
    freepoly(g);

    // Words are unsigned: x64 alone before x1*...*x63.
    poly *h = newpoly(64, 2);
    // Read as signed, the second word would be negative and would stay behind the first.
    h->terms[0] = (uint64_t(1) << 63) - 1;
    h->terms[1] = uint64_t(1) << 63;
    uint64_t scratch[2];
    mergesort2(1, 2, h->terms, scratch);
    EXPECT_EQ(word(h, 0), uint64_t(1) << 63);
    freepoly(h);
}

// Sorting must neither merge nor cancel equal terms: all eight words come out, and issorted
// accepts equal neighbours.
TEST(order, repeatedtermsstayadjacent)
{
    const uint64_t input[] = {5, 5, 1, 7, 7, 7, 0, 3};
    const uint64_t sorted[] = {7, 7, 7, 5, 5, 3, 1, 0};
    for (int method = 0; method < 4; method++) {
        poly *f = newpoly(10, 8);
        std::copy(std::begin(input), std::end(input), f->terms);
        uint64_t scratch[8];
        switch (method) {
        case 0: sortpoly(f); break;
        case 1: insertionsort(f); break;
        case 2: mergesort(f); break;
        default: mergesort2(1, 8, f->terms, scratch);
        }
        EXPECT_TRUE(std::equal(std::begin(sorted), std::end(sorted), f->terms)) << "method " << method;
        EXPECT_EQ(issorted(f), 1);
        freepoly(f);
    }
}

TEST(order, partitionarrangement)
{
    // Hand-traced: pivot 4 is A[2]; the hole walks right as greater vectors
    // are found, smaller-or-equal ones are swapped to the back.
    struct {
        std::vector<uint64_t> input, output;
        int32_t h;
    } cases[] = {
        {{3, 1, 4, 1, 5}, {5, 4, 1, 3, 1}, 1},
        {{2, 2, 2}, {2, 2, 2}, 0},
        {{9}, {9}, 0},
        {{1, 2}, {2, 1}, 0},
        {{8, 6, 7}, {8, 7, 6}, 2},
    };
    for (auto &c : cases) {
        std::vector<uint64_t> a = c.input;
        uint64_t scratch;
        // The value returned is where the pivot ends up: greater vectors stand before it, smaller
        // or equal ones after it in no set order. In 3, 1, 4, 1, 5 only 5 exceeds the pivot 4, so
        // 4 lands at index 1; with equal entries only, it lands at 0.
        EXPECT_EQ(vec2partition64s(a.data(), int32_t(a.size()), 1, &scratch), c.h);
        EXPECT_EQ(a, c.output);
    }
    // Two-word vectors move whole: (0,5) ~ 5, (1,0) ~ 6 in the order.
    std::vector<uint64_t> b = {0, 5, 1, 0, 0, 9};
    // The scratch space is one vector wide, hence two words here against one above.
    uint64_t scratch2[2];
    EXPECT_EQ(vec2partition64s(b.data(), 3, 2, scratch2), 0);
    EXPECT_EQ(b, (std::vector<uint64_t>{1, 0, 0, 9, 0, 5}));
}

TEST(order, allsortsagreewithreference)
{
    const int32_t sizes[] = {0, 1, 2, 3, 29, 30, 31, 32, 49, 50, 51, 100, 777};
    // These give terms of 1, 1, 2 and 3 words.
    for (int32_t nvars : {20, 64, 100, 190}) {
        for (int32_t n : sizes) {
            for (bool repeats : {false, true}) {
                // The seed follows from the case alone, so a failing case gives the same terms
                // when run again; nvars 20, n 3 with repeats gives 20000060 + 21 + 1 = 20000082.
                uint64_t seedvalue = uint64_t(nvars) * 1000003u + uint64_t(n) * 7u + repeats;
                SCOPED_TRACE(testing::Message() << "seed " << seedvalue << " nvars " << nvars << " n " << n
                                                << " repeats " << repeats);
                std::mt19937_64 rng(seedvalue);
                poly *f = randomterms(rng, nvars, n, repeats);
                termvectors expected = referencesort(termlist(f));
                int32_t w = termsize(nvars);
                for (int method = 0; method < 4; method++) {
                    // Every method sorts its own copy, so all four start from the same unsorted
                    // terms.
                    poly *g = copypoly(f);
                    if (method == 0) sortpoly(g);
                    if (method == 1) insertionsort(g);
                    if (method == 2) mergesort(g);
                    if (method == 3) {
                        // The extra word keeps the vector non-empty when n is 0, where data()
                        // could otherwise be null.
                        std::vector<uint64_t> s(size_t(n) * w + 1);
                        mergesort2(w, n, g->terms, s.data());
                    }
                    EXPECT_EQ(termlist(g), expected) << "method " << method;
                    EXPECT_EQ(issorted(g), 1);
                    freepoly(g);
                }
                freepoly(f);
            }
        }
    }
}

TEST(order, issorted)
{
    poly *empty = makepoly(3, {});
    poly *single = makepoly(3, {{1}});
    poly *equal = makepoly(3, {{2}, {2}, {2}});
    // As words these are 4, 1, 2: the first pair is in order and only the last breaks it, so a
    // check that stops early would miss it.
    poly *rising = makepoly(3, {{3}, {1}, {2}});
    EXPECT_EQ(issorted(empty), 1);
    EXPECT_EQ(issorted(single), 1);
    EXPECT_EQ(issorted(equal), 1);
    EXPECT_EQ(issorted(rising), 0);
    for (poly *f : {empty, single, equal, rising}) freepoly(f);
}

TEST(order, sortisfastonrepeatsandadversarialorders)
{
    // A quadratic sort would not finish these within the test timeout.
    const int32_t n = 300000;
    for (int pattern = 0; pattern < 4; pattern++) {
        SCOPED_TRACE(pattern);
        poly *f = newpoly(128, n);
        for (int32_t t = 0; t < n; t++) {
            uint64_t *v = f->terms + size_t(t) * 2;
            switch (pattern) {
            case 0: v[0] = 7; v[1] = 1; break;                            // one term
            case 1: v[0] = uint64_t(t % 3); v[1] = 0; break;              // three values
            // Rises from 0 to 149999, then falls from 150000 to 1, so nearly every value occurs
            // twice, far apart.
            case 2: v[0] = uint64_t(t < n / 2 ? t : n - t); break;        // organ pipe
            // Ascending is the exact reverse of the canonical order, and with equal first words
            // the second has to decide.
            default: v[0] = 0; v[1] = uint64_t(t); break;                 // ascending
            }
        }
        sortpoly(f);
        EXPECT_EQ(issorted(f), 1);
        freepoly(f);
        poly *g = newpoly(64, n);
        // Terms of one word, with heavy repeats only: a single value for pattern 0, otherwise 0
        // and 1 by turns.
        for (int32_t t = 0; t < n; t++) g->terms[t] = pattern == 0 ? 5 : uint64_t(t % 2);
        sortpoly(g);
        EXPECT_EQ(issorted(g), 1);
        freepoly(g);
    }
}

TEST(limits, oversizedarraysarerefused)
{
    // The limit is on words, not terms: the last request has 1024 words a term and 2^20 terms, so
    // 2^30 words, which still fits an int32_t and has to be caught by the limit of 2^29 - 1
    // itself.
    const std::string message = "array too large: one array holds at most 536870911 words\n";
    const std::function<void()> requests[] = {
        [] { array64u(MAXWORDS); },
        [] { newpoly(64, int32_t(MAXWORDS)); },
        [] { newpoly(128, int32_t(MAXWORDS / 2)); },
        [] { newpoly(64 * 1024, 1 << 20); },
    };
    for (const auto &request : requests) {
        EXPECT_TRUE(exitswith(request, message));
    }
}
