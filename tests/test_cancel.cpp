// Cancelling equal terms by hashing, with the terms in any order: against
// counting, and the program's path without a sort of its input against the
// sorted path (sort, cancelpoly, facpoly), on one thread and on four.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "run.h"
#include "terms.h"
#include "output.h"
#include "factorhooks.h"
#include "testutil.h"

using mulmod10::detail::cancelunsorted;
using mulmod10::detail::cancelunsortedingroups;
using mulmod10::detail::cinterfacerun;
using mulmod10::detail::factoring;
using mulmod10::detail::factorpoly;
using mulmod10::detail::monomialsunsorted;

namespace {

using termvectors = std::vector<std::vector<uint64_t>>;

// The reference: the first copy of each term written an odd number of
// times, in the order of those first copies.
termvectors oddfirstcopies(const termvectors &terms)
{
    std::map<std::vector<uint64_t>, int> count;
    for (const auto &t : terms) count[t]++;
    termvectors kept;
    std::set<std::vector<uint64_t>> seen;
    for (const auto &t : terms)
        if (count[t] % 2 && seen.insert(t).second) kept.push_back(t);
    return kept;
}

poly *polyof(int32_t nvars, const termvectors &terms)
{
    poly *f = newpoly(nvars, int32_t(terms.size()));
    int32_t w = termsize(nvars);
    for (size_t t = 0; t < terms.size(); t++)
        std::copy(terms[t].begin(), terms[t].end(), f->terms + t * size_t(w));
    return f;
}

// n terms over nvars variables drawn from a pool of pool distinct-ish terms
// (so that terms repeat, each any number of times), each variable present
// with chance 1/density.
termvectors drawterms(std::mt19937_64 &rng, int32_t nvars, int32_t n, int32_t pool,
                      uint64_t density)
{
    termvectors from;
    for (int32_t j = 0; j < pool; j++)
        from.push_back(randomterm(rng, nvars, allvars(nvars), density));
    termvectors terms;
    for (int32_t t = 0; t < n; t++) terms.push_back(from[rng() % from.size()]);
    return terms;
}

TEST(cancelunsorted, keepsthefirstcopyofeachtermofoddcountinorder)
{
    struct drawcase {
        int32_t nvars, n, pool;
        uint64_t density;
    };
    const drawcase cases[] = {
        {0, 7, 1, 2},      {1, 9, 2, 2},        {40, 0, 1, 2},       {40, 1, 1, 2},
        {40, 2, 2, 2},     {64, 300, 40, 2},    {70, 3000, 1500, 2}, {130, 3000, 3000, 3},
        {200, 5000, 900, 8}, {70, 140000, 60000, 2}, {102, 140000, 140000, 12},
    };
    // All hash bits; none (every term one bucket and one print); only low
    // bits (one bucket, few prints); top and low bits (buckets spread, their
    // prints collide).
    const uint64_t masks[] = {~uint64_t(0), 0, 3, UINT64_C(0xff00000000000007)};
    for (const drawcase &c : cases)
        for (uint64_t mask : masks) {
            // Forced collisions make each probe walk the bucket: small cases only.
            if (mask != ~uint64_t(0) && c.n > 5000) continue;
            uint64_t seedvalue = uint64_t(c.nvars) * 7919 + uint64_t(c.n) + mask % 1000;
            std::mt19937_64 rng(seedvalue);
            termvectors terms = drawterms(rng, c.nvars, c.n, c.pool, c.density);
            termvectors expected = oddfirstcopies(terms);
            // The buckets in one group, in three, in one a bucket (more
            // groups than buckets).
            const int32_t groupings[] = {1, 3, 5000};
            for (int32_t k : {1, 4})
                for (int32_t groups : groupings) {
                    setthreads(k);
                    poly *f = polyof(c.nvars, terms);
                    if (groups == 1)
                        cancelunsorted(f, "facpoly", mask);
                    else
                        cancelunsortedingroups(f, "facpoly", mask, groups);
                    EXPECT_TRUE(termlist(f) == expected)
                        << "seed " << seedvalue << ", nvars " << c.nvars << ", n " << c.n
                        << ", mask " << mask << ", " << k << " threads, " << groups
                        << " groups: " << f->nterms << " terms left, " << expected.size()
                        << " expected";
                    EXPECT_EQ(f->terms == nullptr, expected.empty() || c.nvars == 0);
                    freepoly(f);
                }
        }
    setthreads(0);
}

TEST(cancelunsorted, refusesbitsatorabovenvars)
{
    for (int32_t k : {1, 4})
        EXPECT_TRUE(exitswith(
            [k] {
                setthreads(k);
                std::mt19937_64 rng(5);
                poly *f = polyof(70, drawterms(rng, 70, 100000, 50000, 2));
                f->terms[2 * 77777 + 1] |= uint64_t(1) << 6;
                cancelunsorted(f, "facpoly", ~uint64_t(0));
            },
            "facpoly: f has a term with bits at or above nvars\n"))
            << k << " threads";
}

// A random polynomial of about t distinct terms on vars (at least 2 terms).
poly *randomfactor(std::mt19937_64 &rng, int32_t nvars, const std::vector<int32_t> &vars, int32_t t)
{
    std::set<std::vector<uint64_t>> terms;
    for (int32_t tries = 0; tries < 4 * t && int32_t(terms.size()) < t; tries++)
        terms.insert(randomterm(rng, nvars, vars, 2));
    while (terms.size() < 2) terms.insert(randomterm(rng, nvars, vars, 2));
    return polyof(nvars, termvectors(terms.begin(), terms.end()));
}

// The product of random factors on disjoint shuffled sets of the variables
// (a monomial content among them when content), its terms shuffled, each
// written once more an even or odd number of times at random, with terms
// that cancel entirely among them.
termvectors randomproduct(std::mt19937_64 &rng, int32_t nvars, const std::vector<int32_t> &sizes,
                          bool content)
{
    std::vector<int32_t> vars = allvars(nvars);
    std::shuffle(vars.begin(), vars.end(), rng);
    poly *f = makepoly(nvars, {{}});
    size_t used = 0;
    for (int32_t size : sizes) {
        size_t share = (vars.size() - 1) / sizes.size();
        std::vector<int32_t> own(vars.begin() + used, vars.begin() + used + share);
        used += share;
        poly *g = randomfactor(rng, nvars, own, size);
        poly *product = mulpoly(f, g);
        freepoly(f);
        freepoly(g);
        f = product;
    }
    if (content)
        for (int32_t t = 0; t < f->nterms; t++)
            setbit(vars.back(), f->terms + size_t(t) * size_t(termsize(nvars)));
    termvectors terms = termlist(f);
    freepoly(f);
    size_t distinct = terms.size();
    for (size_t t = 0; t < distinct; t++)
        // A third of the terms 1 to 3 more times.
        for (uint64_t extra = rng() % 3 ? 0 : 1 + rng() % 3; extra > 0; extra--)
            terms.push_back(terms[t]);
    for (int32_t j = 0; j < 20; j++) {
        std::vector<uint64_t> noise = randomterm(rng, nvars, vars, 2);
        terms.push_back(noise);
        terms.push_back(noise);
    }
    std::shuffle(terms.begin(), terms.end(), rng);
    return terms;
}

// What a factorization prints, times masked, then its factors.
std::string listing(const std::function<polylist *()> &factor)
{
    return masktimes(printed([&] {
        seedasdriver();
        polylist *list = factor();
        int32_t k = 1;
        for (const polylist *node = list; node; node = node->next) {
            std::printf("f%d := ", k++);
            printpoly(node->factor, 'x');
        }
        freelist(list);
    }));
}

// The product of f's factors (Boolean, their variables being disjoint), sorted.
poly *multiplied(const polylist *list, int32_t nvars)
{
    poly *product = makepoly(nvars, {{}});
    for (const polylist *node = list; node; node = node->next) {
        poly *next = mulpoly(product, node->factor);
        freepoly(product);
        product = next;
    }
    sortpoly(product);
    return product;
}

TEST(cancelunsorted, programpathprintsthesortedpathslinesandfactors)
{
    struct productcase {
        int32_t nvars;
        std::vector<int32_t> sizes;
        bool content;
        int32_t seeds;
    };
    const productcase cases[] = {
        {12, {2, 2}, false, 40},      {20, {3, 2, 2}, true, 40},    {70, {30, 20}, true, 20},
        {130, {40, 30, 3}, false, 10}, {100, {300, 250}, true, 2},  {80, {200, 2, 200}, false, 2},
    };
    for (const productcase &c : cases)
        for (int32_t s = 0; s < c.seeds; s++) {
            uint64_t seedvalue = uint64_t(c.nvars) * 1000 + uint64_t(s);
            std::mt19937_64 rng(seedvalue);
            termvectors terms = randomproduct(rng, c.nvars, c.sizes, c.content);
            poly *reference = polyof(c.nvars, terms);
            sortpoly(reference);
            cancelpoly(reference);
            for (int32_t k : {1, 4}) {
                setthreads(k);
                std::string sorted = listing([&] {
                    poly *f = polyof(c.nvars, terms);
                    sortpoly(f);
                    return facpoly(f);
                });
                std::string unsorted =
                    listing([&] { return factorpoly(polyof(c.nvars, terms), factoring{factoring::any}); });
                EXPECT_EQ(unsorted, sorted) << "seed " << seedvalue << ", " << k << " threads";
                cinterfacerun().quiet = 1;
                polylist *list = factorpoly(polyof(c.nvars, terms), factoring{factoring::any});
                cinterfacerun().quiet = 0;
                poly *product = multiplied(list, c.nvars);
                EXPECT_TRUE(equalpoly(product, reference))
                    << "seed " << seedvalue << ", " << k << " threads";
                freepoly(product);
                freelist(list);
            }
            freepoly(reference);
        }
    setthreads(0);
}

// The monomial lists of the program's run: monomialspoly's terms, in an
// order of their own.
TEST(cancelunsorted, monomiallistsgivemonomialspolysterms)
{
    for (uint64_t seedvalue = 1; seedvalue <= 4; seedvalue++) {
        std::mt19937_64 rng(seedvalue);
        int32_t nvars = int32_t(20 + 60 * seedvalue);
        std::string text;
        for (const auto &t : drawterms(rng, nvars, 80000, 30000, 10)) {
            std::string line;
            for (int32_t i = 0; i < nvars; i++)
                if (t[size_t(i / 64)] >> (i % 64) & 1) line += std::to_string(i) + " ";
            text += line.empty() ? "[]" : line;
            text += rng() % 4 ? "\n" : ":" + std::to_string(rng() % 5) + "\n";
        }
        for (int32_t k : {1, 4}) {
            setthreads(k);
            FILE *file = std::fopen(tempfile(text).c_str(), "r");
            monomials m;
            initmonomials(&m);
            readfault fault;
            ASSERT_EQ(readmonomials(file, 0, nvars, &m, &fault), 0) << "seed " << seedvalue;
            std::fclose(file);
            poly *sorted = monomialspoly(&m, nvars), *unsorted = monomialsunsorted(&m, nvars, nullptr);
            freemonomials(&m);
            sortpoly(unsorted);
            EXPECT_TRUE(termlist(unsorted) == termlist(sorted))
                << "seed " << seedvalue << ", " << k << " threads";
            freepoly(sorted);
            freepoly(unsorted);
        }
    }
    setthreads(0);
}

std::string cancelled(int left)
{
    return "facpoly: repeated terms cancel in pairs: " + std::to_string(left) + " terms remain\n";
}

// The program on small files whose terms stand out of canonical order and
// repeat: a leaf is printed and listed sorted, on one thread and on four.
TEST(cancelunsorted, programrunsonsmallfiles)
{
    struct runcase {
        int n;
        std::string text, out;
    };
    const runcase cases[] = {
        {4, "x1*x2+x3+x2*x1+x3;", "#f = 4\n" + cancelled(0) + "0;\ntime = #\nf1 := 0;\n"},
        {3, "x2+x1*x3+x2;", "#f = 3\n" + cancelled(1) + "x1*x3;\ntime = #\nf1 := x1*x3;\n"},
        // Two and three terms left after the content, standing as read: 1 first.
        {4, "x1*x4+x1*x2*x4+x1*x3*x4+x1*x4*x2+x1*x3+x1*x3;",
         "#f = 6\n" + cancelled(2) +
             "facpoly: moncont(f)=x1*x4;\nx3+1;\ntime = #\nf1 := x3+1;\nf2 := x1*x4;\n"},
        {5, "x4*x5+x4*x5*x1+x4*x5*x2+x3+x3;",
         "#f = 5\n" + cancelled(3) +
             "facpoly: moncont(f)=x4*x5;\nx2+x1+1;\ntime = #\nf1 := x2+x1+1;\nf2 := x4*x5;\n"},
        {4, "x3*x2+x4*x1+x4*x1+x3*x1+x4*x2+x4*x1+x1*x3+x1*x3;",
         "#f = 8\n" + cancelled(4) +
             "facpoly: x=1\nx4+x3;\ntime = #\nf1 := x2+x1;\nf2 := x4+x3;\n"},
    };
    for (const runcase &c : cases)
        for (const char *threads : {"--threads=1", "--threads=4"}) {
            std::string path = tempfile(c.text);
            outcome r = runprogram({threads, std::to_string(c.n), path});
            EXPECT_EQ(r.status, 0) << c.text << " " << threads;
            EXPECT_EQ(masktimes(r.out), "n=" + std::to_string(c.n) + " file=" + path + "\n" + c.out)
                << c.text << " " << threads;
        }
}

} // namespace
