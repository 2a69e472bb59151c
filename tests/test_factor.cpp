// The hash-based factorizer: its small cases and progress lines, the draws,
// the certified split (retry at new points), the consistency stop, a property
// over random products of factors on disjoint variable sets, and the fast
// variable test against the literal one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <random>
#include <set>

#include <unistd.h>

#include "output.h"
#include "factorhooks.h"
#include "fieldpaths.h"
#include "testutil.h"

using mulmod10::detail::factoring;
using mulmod10::detail::factorpoly;
using mulmod10::detail::printtimes;
using mulmod10::detail::printtimes2;
using mulmod10::detail::readtext;
using mulmod10::detail::splitmask;

namespace {

using term = std::vector<uint64_t>;
using termset = std::set<term>;

// The generator state after k draws from the driver's seed: two products a draw.
uint64_t seedafter(int k)
{
    uint64_t s = 1;
    for (int i = 0; i < 2 * k; i++) s *= drivermult;
    return s;
}

// What facpoly printed and the factors it returned, each as printpoly's line.
struct factored {
    std::string out;
    std::vector<std::string> factors;
};

std::vector<std::string> texts(const polylist *list)
{
    std::vector<std::string> out;
    for (; list; list = list->next) out.push_back(text(list->factor));
    return out;
}

factored runfacpoly(poly *f, int32_t literal = 0)
{
    polylist *list = nullptr;
    factored r;
    r.out = masktimes(printed([&] { list = factorpoly(f, factoring{factoring::sorted, nullptr, literal}); }));
    r.factors = texts(list);
    freelist(list);
    return r;
}

// Factorizer runs on every path of the field products that this build and
// processor offer: the small cases, the fast test against the literal one.
using splitmaskpath = onpath;
using facpolypath = onpath;
INSTANTIATE_TEST_SUITE_P(paths, splitmaskpath, EVERYPATH);
INSTANTIATE_TEST_SUITE_P(paths, facpolypath, EVERYPATH);

// ---------------------------------------------------------------------------
//  Small cases and progress lines
// ---------------------------------------------------------------------------

struct smallcase {
    int n;
    const char *input;
    std::string out;
    std::vector<std::string> factors;
};

// Each case through facpoly as the driver seeds it: its lines and its factors.
template <size_t count> void checksmallcases(const smallcase (&cases)[count])
{
    for (const smallcase &c : cases) {
        SCOPED_TRACE(c.input);
        seedasdriver();
        factored r = runfacpoly(readtext(c.n, c.input));
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.factors, c.factors);
    }
}

// On every path, and so in every build: a 256-bit path whose vector values
// crossed into code built for another target crashed here without
// optimisation.
TEST_P(facpolypath, smallcasesprintandreturn)
{
    const smallcase cases[] = {
        {3, "x1*x3", "x1*x3;\n", {"x1*x3;\n"}},
        {3, "1", "1;\n", {"1;\n"}},
        {3, "x1*x2+x1", "facpoly: moncont(f)=x1;\nx2+1;\n", {"x2+1;\n", "x1;\n"}},
        {3, "x1+x2+x3", "x3+x2+x1;\n", {"x3+x2+x1;\n"}},
        {4, "x1*x3+x1*x4+x2*x3+x2*x4", "facpoly: x=1\nx4+x3;\n", {"x2+x1;\n", "x4+x3;\n"}},
        {6, "x1*x3+x1*x4+x2*x3+x2*x4", "facpoly: x=1\nx4+x3;\n", {"x2+x1;\n", "x4+x3;\n"}},
        {5, "x5*x1*x3+x5*x1*x4+x5*x2*x3+x5*x2*x4",
         "facpoly: moncont(f)=x5;\nfacpoly: x=1\nx4+x3;\n", {"x2+x1;\n", "x5;\n", "x4+x3;\n"}},
        {3, "x1*x2+x1*x3+x2*x3+1", "facpoly: x=1\n", {"x2*x3+x1*x3+x1*x2+1;\n"}},
    };
    checksmallcases(cases);
}

// x128*(x1+x70)*(x65+x130+1)*(x2*x100+x3+x140), expanded: three factors over
// more than 64 variables and a content in word 1.
TEST(facpoly, widefactorsinorder)
{
    std::string terms;
    for (const char *a : {"x1", "x70"})
        for (const char *b : {"x65", "x130", "1"})
            for (const char *c : {"x2*x100", "x3", "x140"})
                terms += std::string(terms.empty() ? "" : "+") + "x128*" + a + "*" + b + "*" + c;
    seedasdriver();
    factored r = runfacpoly(readtext(140, terms));
    EXPECT_EQ(r.out, "facpoly: moncont(f)=x128;\nfacpoly: x=1\nfacpoly: x=2\nx65+x130+1;\n");
    EXPECT_EQ(r.factors, (std::vector<std::string>{"x1+x70;\n", "x128;\n", "x3+x2*x100+x140;\n",
                                                    "x65+x130+1;\n"}));
}

TEST(facpoly, emptypolynomialisitsownfactor)
{
    poly *f = newpoly(3, 0);
    polylist *list = nullptr;
    EXPECT_EQ(printed([&] { list = facpoly(f); }), "0;\n");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->factor, f);
    EXPECT_EQ(list->next, nullptr);
    freelist(list);
}

// Fewer than 2 terms and a leaf without content return the argument itself
// and draw nothing; a split draws 2n words.
TEST(facpoly, argumenttakenoveranddraws)
{
    struct drawcase {
        int n;
        const char *input;
        bool self;
        int draws;
    } cases[] = {
        {3, "x1*x3", true, 0},
        {3, "x1+x2+x3", true, 0},
        {3, "x1*x2+x1", false, 0},
        {4, "x1*x3+x1*x4+x2*x3+x2*x4", false, 8},
        {9, "x1*x3+x1*x4+x2*x3+x2*x4", false, 18},
        // Two splits: (x1+x2) from 8 terms, then (x3+x4)(x5+x6) with 4.
        {6, "x1*x3*x5+x1*x3*x6+x1*x4*x5+x1*x4*x6+x2*x3*x5+x2*x3*x6+x2*x4*x5+x2*x4*x6", false, 24},
    };
    for (const drawcase &c : cases) {
        SCOPED_TRACE(c.input);
        seedasdriver();
        poly *f = readtext(c.n, c.input);
        polylist *list = nullptr;
        printed([&] { list = facpoly(f); });
        EXPECT_EQ(seed, seedafter(c.draws));
        if (c.self) {
            EXPECT_EQ(list->factor, f);
        }
        freelist(list);
    }
}

// Equal terms cancel in pairs before anything else, with one line when some
// do; what is left is factored as any polynomial.
TEST(facpoly, repeatedtermscancelinpairs)
{
    const std::string cancel = "facpoly: repeated terms cancel in pairs: ";
    const smallcase cases[] = {
        {4, "x1*x3+x1*x4+x2*x3+x2*x4+x1*x2+x1*x2",
         cancel + "4 terms remain\nfacpoly: x=1\nx4+x3;\n", {"x2+x1;\n", "x4+x3;\n"}},
        {4, "x1+x1+x2+x2", cancel + "0 terms remain\n0;\n", {"0;\n"}},
        {4, "1+1+x1+x2", cancel + "2 terms remain\nx2+x1;\n", {"x2+x1;\n"}},
        {4, "1+1+x1+x1*x2", cancel + "2 terms remain\nfacpoly: moncont(f)=x1;\nx2+1;\n",
         {"x2+1;\n", "x1;\n"}},
        {12, "1+1+1+1", cancel + "0 terms remain\n0;\n", {"0;\n"}},
        {2, "1+1+1+1", cancel + "0 terms remain\n0;\n", {"0;\n"}},
        {0, "1+1+1+1", cancel + "0 terms remain\n0;\n", {"0;\n"}},
        {0, "1+1+1", cancel + "1 terms remain\n1;\n", {"1;\n"}},
        {3, "x1*x3+x1*x3+x1*x3", cancel + "1 terms remain\nx1*x3;\n", {"x1*x3;\n"}},
    };
    checksmallcases(cases);
}

// Terms in another order, or with bits above nvars, are refused before any
// line is printed: the split would rest on a false premise.
TEST(facpoly, refusestermsoutoforderorabovenvars)
{
    EXPECT_TRUE(exitswith([] { facpoly(makepoly(3, {{1}, {3}})); },
                          "facpoly: f must be in canonical order\n"));
    EXPECT_TRUE(exitswith([] { facpoly(makepoly(4, {{1, 3}, {1, 4}, {2, 3}, {1, 3}})); },
                          "facpoly: f must be in canonical order\n"));
    EXPECT_TRUE(exitswith([] { facpoly(makepoly(3, {{4}, {1}})); },
                          "facpoly: f has a term with bits at or above nvars\n"));
    EXPECT_TRUE(exitswith([] { facpoly(makepoly(65, {{66}, {1}})); },
                          "facpoly: f has a term with bits at or above nvars\n"));
    EXPECT_TRUE(exitswith([] { facpoly(nullptr); }, "facpoly: f is null\n"));
}

// No tick elapsed: shares of 0.00, never a division by zero.
TEST(printtimes, formatsandzeroelapsed)
{
    struct linecase {
        int64_t total;
        int64_t ticks[3];
        uint64_t muls;
        const char *line;
    } cases[] = {
        {0, {0, 0, 0}, 0, "facpoly: time=   0.0000 ( 0.00%) ( 0.00%) ( 0.00%) #muls=  0.00 million\n"},
        {1500000, {750000, 150000, 15000}, 46680000,
         "facpoly: time=   1.5000 (50.00%) (10.00%) ( 1.00%) #muls= 46.68 million\n"},
        {12345678900, {12345678900, 0, 0}, 1234567890000,
         "facpoly: time=12345.6789 (100.00%) ( 0.00%) ( 0.00%) #muls=1234567.89 million\n"},
    };
    for (const linecase &c : cases) {
        counter = c.muls;
        EXPECT_EQ(printed([&] { printtimes(c.total, c.ticks); }), c.line);
    }
    EXPECT_EQ(printed([] { printtimes2(0, 0); }), "facpoly2: time=   0.0000 ( 0.00%)\n");
    EXPECT_EQ(printed([] { printtimes2(2000000, 500000); }), "facpoly2: time=   2.0000 (25.00%)\n");
}

// ---------------------------------------------------------------------------
//  The certified split at chosen points
// ---------------------------------------------------------------------------

struct splitrun {
    std::string out;
    std::string g, h;
};

// facsplit of f at two all-zero points: every hash of a polynomial without a
// constant term is 0, so every variable is missed.
splitrun splitatzero(poly *f)
{
    std::vector<uint64_t> zero(size_t(f->nvars), 0);
    poly *g = nullptr, *h = nullptr;
    int64_t ticks[3] = {0, 0, 0};
    splitrun r;
    r.out = printed([&] { facsplit(f, zero.data(), zero.data(), &g, &h, ticks); });
    r.g = text(g);
    r.h = text(h);
    freepoly(g);
    freepoly(h);
    freepoly(f);
    return r;
}

TEST(facsplit, missedvariablesaredecidedagainatnewpoints)
{
    seedasdriver();
    splitrun r = splitatzero(readtext(4, "x1*x3+x1*x4+x2*x3+x2*x4"));
    EXPECT_EQ(r.out, "facpoly: x=1\n");
    EXPECT_EQ(r.g, "x2+x1;\n");
    EXPECT_EQ(r.h, "x4+x3;\n");
    EXPECT_EQ(seed, seedafter(8));

    seedasdriver();
    r = splitatzero(readtext(140, "x2*x70+x2*x130+x65*x70+x65*x130"));
    EXPECT_EQ(r.out, "facpoly: x=2\n");
    EXPECT_EQ(r.g, "x2+x65;\n");
    EXPECT_EQ(r.h, "x70+x130;\n");
    EXPECT_EQ(seed, seedafter(280));
}

// The counts certify a split only for distinct terms, so facsplit takes
// nothing else; its points must lie in GF(2^63).
TEST(facsplit, refusesrepeatedtermsandpointsoutsidethefield)
{
    struct refusal {
        const char *input;
        uint64_t coordinate;
        const char *line;
    } cases[] = {
        {"x1*x3+x1*x4+x2*x3+x2*x4+x2*x4", 1, "facsplit: f must not repeat a term\n"},
        {"x1*x3+x1*x4+x2*x3+x2*x4", uint64_t(1) << 63, "facsplit: p2 has a coordinate of 2^63 or more\n"},
    };
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_TRUE(exitswith([&] {
            poly *f = readtext(4, c.input);
            std::vector<uint64_t> p1(4, 1), p2(4, c.coordinate);
            poly *g, *h;
            int64_t ticks[3] = {0, 0, 0};
            facsplit(f, p1.data(), p2.data(), &g, &h, ticks);
        }, c.line));
    }
}

// A generator that repeats one draw gives the same points again and again:
// after a bounded number of pairs the split ends with one line.
TEST(facsplit, redrawsarebounded)
{
    EXPECT_TRUE(exitswith([] {
        mult = 1;
        seed = uint64_t(5) << 32;
        std::vector<uint64_t> zero(4, 0);
        poly *g, *h;
        int64_t ticks[3] = {0, 0, 0};
        facsplit(readtext(4, "x1*x3+x1*x4+x2*x3+x2*x4"), zero.data(), zero.data(), &g, &h, ticks);
    }, "facpoly: x=1\nfacpoly: no certified split at 16 pairs of points: the generator (mult, "
       "seed) repeats its draws\n"));
}

// x in every term (a content that facpoly would have taken out) leaves x's
// factor one term and the cofactor several.
TEST(facsplit, singletermfactorstopswiththecofactor)
{
    EXPECT_TRUE(exitswith([] {
        seedasdriver();
        poly *f = readtext(5, "x1*x2+x1*x3+x1*x4+x1*x5");
        uint64_t *p1 = randbits(63, 5), *p2 = randbits(63, 5);
        poly *g, *h;
        int64_t ticks[3] = {0, 0, 0};
        facsplit(f, p1, p2, &g, &h, ticks);
    }, "facpoly: x=1\nh = y5+y4+y3+y2;\n"));
}

// A caller's generator state never makes facpoly loop: what cannot draw is
// refused, what repeats its draws ends at the bound.  A run that hangs is
// ended by the alarm (status 142) and fails.
TEST(facpoly, everygeneratorstateends)
{
    const std::string bound = "facpoly: x=1\nfacpoly: no certified split at 16 pairs of points: "
                              "the generator (mult, seed) repeats its draws\n";
    const std::string refused = "randbits: mult must be odd and seed non-zero\n";
    struct state {
        uint64_t mult, seed;
        std::string line;
    } cases[] = {
        {drivermult, 0, refused},
        {drivermult, uint64_t(1) << 63, bound},
        {drivermult, uint64_t(3) << 61, bound},
        {2, 1, refused},
        {0, 1, refused},
        {1, 1, bound},
    };
    for (const state &c : cases) {
        SCOPED_TRACE(std::to_string(c.mult) + ", " + std::to_string(c.seed));
        EXPECT_TRUE(exitswith([&] {
            alarm(20);
            mult = c.mult;
            seed = c.seed;
            facpoly(readtext(4, "x1*x3+x1*x4+x2*x3+x2*x4"));
        }, c.line));
    }
}

// ---------------------------------------------------------------------------
//  Random products of factors on disjoint variable sets
// ---------------------------------------------------------------------------

term orterms(const term &a, const term &b)
{
    term c(a.size());
    for (size_t k = 0; k < a.size(); k++) c[k] = a[k] | b[k];
    return c;
}

// The product over GF(2) of polynomials on disjoint variables: unions of one
// term from each, equal unions cancelling in pairs.
termset multiply(const std::vector<termset> &factors, size_t w)
{
    termset result{term(w, 0)};
    for (const termset &f : factors) {
        termset next;
        for (const term &a : result)
            for (const term &b : f) {
                term c = orterms(a, b);
                if (!next.erase(c)) next.insert(c);
            }
        result = next;
    }
    return result;
}

termset setof(const poly *f)
{
    std::vector<term> list = termlist(f);
    return termset(list.begin(), list.end());
}

term varsof(const termset &f, size_t w)
{
    term vars(w, 0);
    for (const term &t : f) vars = orterms(vars, t);
    return vars;
}

bool inside(const term &a, const term &b)
{
    for (size_t k = 0; k < a.size(); k++)
        if (a[k] & ~b[k]) return false;
    return true;
}

void setvar(term &t, int v)
{
    t[size_t(v) / 64] |= uint64_t(1) << (v % 64);
}

struct product {
    int n;
    std::vector<termset> factors; // the generated factors, content last if any
    bool content;
};

// 2..6 factors on disjoint blocks of shuffled variables, each 2..4 distinct
// terms, at most 600 terms in all; sometimes a monomial content.
product randomproduct(std::mt19937_64 &rng, int n)
{
    size_t w = size_t(termsize(n));
    std::vector<int> vars(static_cast<size_t>(n));
    std::iota(vars.begin(), vars.end(), 0);
    std::shuffle(vars.begin(), vars.end(), rng);
    product p{n, {}, rng() % 3 == 0 && n >= 5};
    size_t contentvars = p.content ? 1 + rng() % 3 : 0;
    size_t used = contentvars;
    int k = 2 + int(rng() % 5);
    size_t block = std::max<size_t>(1, (size_t(n) - used) / size_t(k));
    size_t total = 1;
    for (int i = 0; i < k && used + 1 <= size_t(n); i++) {
        size_t size = std::min(size_t(n) - used, 1 + rng() % block);
        std::vector<int> mine(vars.begin() + used, vars.begin() + used + size);
        used += size;
        size_t cap = size < 3 ? (size_t(1) << size) : 4;
        size_t want = std::min<size_t>(2 + rng() % 3, cap);
        if (total * want > 600) break;
        termset f;
        while (f.size() < want) f.insert(randomterm(rng, n, mine, 2));
        total *= want;
        p.factors.push_back(f);
    }
    if (p.content) {
        term c(w, 0);
        for (size_t i = 0; i < contentvars; i++) setvar(c, vars[i]);
        p.factors.push_back(termset{c});
    }
    return p;
}

poly *polyof(int n, const termset &terms)
{
    size_t w = size_t(termsize(n));
    poly *f = newpoly(n, int32_t(terms.size()));
    size_t k = 0;
    for (auto it = terms.rbegin(); it != terms.rend(); ++it, k++)
        std::copy(it->begin(), it->end(), f->terms + k * w);
    return f; // descending: canonical order
}

int pickn(std::mt19937_64 &rng, int s)
{
    const int special[] = {3, 64, 65, 128, 200};
    return s % 4 == 0 ? special[(s / 4) % 5] : 3 + int(rng() % 198);
}

TEST(facpoly, factorsmultiplybackandrespectthegeneratedfactors)
{
    for (int s = 0; s < 300; s++) {
        SCOPED_TRACE("seed " + std::to_string(s));
        std::mt19937_64 rng(static_cast<uint64_t>(s));
        int n = pickn(rng, s);
        product p = randomproduct(rng, n);
        size_t w = size_t(termsize(n));
        termset input = multiply(p.factors, w);
        term content(w, ~uint64_t(0));
        for (const term &t : input)
            for (size_t k = 0; k < w; k++) content[k] &= t[k];
        bool hascontent = std::any_of(content.begin(), content.end(), [](uint64_t v) { return v; });

        mult = uint64_t(s) * 2 + 1;
        seed = uint64_t(s) + 7;
        polylist *list = nullptr;
        printed([&] { list = facpoly(polyof(n, input)); });
        std::vector<termset> found;
        for (const polylist *node = list; node; node = node->next) found.push_back(setof(node->factor));
        freelist(list);

        // Factors on disjoint variables multiply term counts: check that first,
        // so that a wrong answer cannot blow up the product below.
        uint64_t count = 1;
        for (const termset &f : found) count = std::min<uint64_t>(count * f.size(), 1u << 20);
        ASSERT_EQ(count, input.size());
        EXPECT_EQ(multiply(found, w), input);
        if (hascontent) {
            ASSERT_GE(found.size(), 2u);
            EXPECT_EQ(found[1], termset{content});
        }
        for (size_t i = 0; i < found.size(); i++) {
            if (hascontent && i == 1) continue;
            term vars = varsof(found[i], w);
            bool home = std::any_of(p.factors.begin(), p.factors.end(),
                                    [&](const termset &g) { return inside(vars, varsof(g, w)); });
            EXPECT_TRUE(home) << "factor " << i << " spans two generated factors";
        }
    }
}

// ---------------------------------------------------------------------------
//  Repeated terms: the factors of the polynomial that the terms denote
// ---------------------------------------------------------------------------

// The polynomial over GF(2) that a list of terms denotes: the terms that
// occur an odd number of times.
termset reducedmod2(const std::vector<term> &terms)
{
    termset odd;
    for (const term &t : terms)
        if (!odd.erase(t)) odd.insert(t);
    return odd;
}

// The terms in canonical order (descending, word 0 first), repeats kept.
poly *polyofall(int n, std::vector<term> terms)
{
    std::sort(terms.begin(), terms.end(), std::greater<term>());
    size_t w = size_t(termsize(n));
    poly *f = newpoly(n, int32_t(terms.size()));
    for (size_t k = 0; k < terms.size(); k++) std::copy(terms[k].begin(), terms[k].end(), f->terms + k * w);
    return f;
}

// Whether facpoly's factors of the terms multiply back, over GF(2), to the
// polynomial they denote (factors on disjoint variables multiply term counts:
// that is checked first, so that a wrong answer cannot blow up the product).
testing::AssertionResult multipliesback(int n, const std::vector<term> &terms)
{
    polylist *list = nullptr;
    printed([&] { list = facpoly(polyofall(n, terms)); });
    std::vector<termset> found;
    for (const polylist *node = list; node; node = node->next) found.push_back(setof(node->factor));
    freelist(list);
    termset want = reducedmod2(terms);
    uint64_t count = 1;
    for (const termset &f : found) count = std::min<uint64_t>(count * f.size(), 1u << 20);
    if (count != want.size())
        return testing::AssertionFailure() << "factors give " << count << " terms, want " << want.size();
    if (multiply(found, size_t(termsize(n))) != want)
        return testing::AssertionFailure() << "factors multiply to another polynomial";
    return testing::AssertionSuccess();
}

std::vector<term> termsof(const poly *f)
{
    return termlist(f);
}

// A split whose x side holds every variable of f takes g = f and h = 1
// without projecting: the same g and h as facsplit's projections at the same
// points, from f's terms in canonical order and in any order (the program's
// path), and on several threads.
TEST(facpoly, wholesplitlistswhattheprojectionsgive)
{
    int whole = 0;
    for (int s = 0; s < 80; s++) {
        SCOPED_TRACE("seed " + std::to_string(s));
        std::mt19937_64 rng(static_cast<uint64_t>(s) + 5000);
        int n = pickn(rng, s);
        termset terms;
        std::vector<int32_t> vars = allvars(n);
        for (int k = 0, want = 4 + int(rng() % 400); k < want; k++)
            terms.insert(randomterm(rng, n, vars, 6));
        poly *f = polyof(n, terms);
        poly *content = xfactors(f);
        bool plain = isonepoly(content) && f->nterms >= 4;
        freepoly(content);
        if (!plain) {
            freepoly(f);
            continue;
        }
        uint64_t start = uint64_t(s) * 131 + 7;
        mult = drivermult;
        seed = start;
        uint64_t *p1 = randbits(63, n), *p2 = randbits(63, n);
        poly *g = nullptr, *h = nullptr;
        int64_t ticks[3] = {0, 0, 0};
        printed([&] { facsplit(f, p1, p2, &g, &h, ticks); });
        std::free(p1);
        std::free(p2);
        if (isonepoly(h)) {
            whole++;
            // f's terms in a random order.
            poly *shuffled = copypoly(f);
            size_t w = size_t(termsize(n));
            for (int32_t k = shuffled->nterms - 1; k > 0; k--) {
                size_t j = size_t(rng() % uint64_t(k + 1));
                for (size_t i = 0; i < w; i++)
                    std::swap(shuffled->terms[size_t(k) * w + i], shuffled->terms[j * w + i]);
            }
            for (int32_t threads : {1, 4}) {
                setthreads(threads);
                seed = start;
                factored sorted = runfacpoly(copypoly(f));
                seed = start;
                polylist *list = nullptr;
                printed([&] { list = factorpoly(copypoly(shuffled), factoring{factoring::any}); });
                EXPECT_EQ(sorted.factors, std::vector<std::string>{text(g)});
                EXPECT_EQ(texts(list), std::vector<std::string>{text(g)});
                freelist(list);
            }
            setthreads(0);
            freepoly(shuffled);
        }
        freepoly(g);
        freepoly(h);
        freepoly(f);
    }
    EXPECT_GT(whole, 20);
}

TEST(facpoly, repeatedtermsfactorasthepolynomialtheydenote)
{
    struct repeats {
        int n;
        const char *input;
    } cases[] = {
        // odd and even runs: (x1+x2)(x3+x4) with x1*x3 three times, x2*x4 five
        // times and a pair of x5
        {5, "x1*x3+x1*x3+x1*x3+x1*x4+x2*x3+x2*x4+x2*x4+x2*x4+x2*x4+x2*x4+x5+x5"},
        // everything cancels
        {4, "x1*x2+x3+x1*x2+x3+x3+x3"},
        // the content x5 appears once the pair of x1 is gone
        {5, "x5*x1*x3+x5*x1*x4+x5*x2*x3+x5*x2*x4+x1+x1"},
        // (x1+x2)(x3+x4)(x5+x6+1), some terms three times, a foreign pair
        {6, "x1*x3*x5+x1*x3*x5+x1*x3*x5+x1*x3*x6+x1*x3+x1*x4*x5+x1*x4*x6+x1*x4+x2*x3*x5+"
            "x2*x3*x6+x2*x3*x6+x2*x3*x6+x2*x3+x2*x4*x5+x2*x4*x6+x2*x4+x1*x2*x3+x1*x2*x3"},
        // above 64 variables: (x1+x70)(x65+x130), x1*x65 three times, a pair of x128
        {140, "x1*x65+x1*x65+x1*x65+x1*x130+x70*x65+x70*x130+x128+x128"},
    };
    for (const repeats &c : cases) {
        SCOPED_TRACE(c.input);
        seedasdriver();
        poly *f = readtext(c.n, c.input);
        std::vector<term> terms = termsof(f);
        freepoly(f);
        EXPECT_TRUE(multipliesback(c.n, terms));
    }
}

// Random products with their terms repeated at random (runs of 1 to 4) and
// random terms added in runs of 1 to 3.
TEST(facpoly, randomrepeatsmultiplybacktothereducedpolynomial)
{
    for (int s = 0; s < 200; s++) {
        SCOPED_TRACE("seed " + std::to_string(s));
        std::mt19937_64 rng(static_cast<uint64_t>(s));
        int n = pickn(rng, s);
        size_t w = size_t(termsize(n));
        std::vector<term> terms;
        for (const term &t : multiply(randomproduct(rng, n).factors, w))
            terms.insert(terms.end(), 1 + rng() % 4, t);
        for (int extra = int(rng() % 4); extra > 0; extra--) {
            term t = randomterm(rng, n, allvars(n), 4);
            terms.insert(terms.end(), 1 + rng() % 3, t);
        }
        mult = drivermult;
        seed = uint64_t(s) * 2 + 1;
        EXPECT_TRUE(multipliesback(n, terms));
    }
}

// cancelpoly against counting: a term stays exactly when its count is odd.
TEST(cancelpoly, keepsthetermsofoddcount)
{
    for (int s = 0; s < 300; s++) {
        SCOPED_TRACE("seed " + std::to_string(s));
        std::mt19937_64 rng(static_cast<uint64_t>(s));
        int n = s % 3 == 0 ? 0 : pickn(rng, s);
        size_t w = size_t(termsize(n));
        std::vector<term> pool(1 + rng() % 6);
        for (term &t : pool) t = randomterm(rng, n, allvars(n), 3);
        std::vector<term> terms;
        for (int k = int(rng() % 40); k > 0; k--) terms.push_back(pool[rng() % pool.size()]);
        poly *f = polyofall(n, terms);
        cancelpoly(f);
        termset want = reducedmod2(terms);
        EXPECT_EQ(termlist(f), std::vector<term>(want.rbegin(), want.rend()));
        EXPECT_EQ(f->terms == nullptr, want.empty() || w == 0);
        freepoly(f);
    }
    EXPECT_TRUE(exitswith([] { cancelpoly(makepoly(3, {{1}, {2}})); },
                          "cancelpoly: f must be in canonical order\n"));
}

// ---------------------------------------------------------------------------
//  The fast variable test against the literal one
// ---------------------------------------------------------------------------

// A point whose coordinates are often 0 and otherwise small (so that hashes
// collide and the two tests must agree on misses too) or full 63-bit words.
std::vector<uint64_t> randompoint(std::mt19937_64 &rng, int n, int kind)
{
    std::vector<uint64_t> p(static_cast<size_t>(n));
    for (uint64_t &c : p) {
        uint64_t full = rng() >> 1;
        c = kind == 0 ? full : kind == 1 ? full * (rng() % 8 != 0) : rng() % 4;
    }
    return p;
}

std::vector<uint64_t> maskwith(const poly *f, int32_t x, const std::vector<uint64_t> &p1,
                               const std::vector<uint64_t> &p2, int32_t literal)
{
    int64_t ticks[3] = {0, 0, 0};
    uint64_t *mask = splitmask(f, x, p1.data(), p2.data(), literal, ticks);
    std::vector<uint64_t> out(mask, mask + termsize(f->nvars));
    std::free(mask);
    return out;
}

// Random products (with content, over more than 64 variables) and random
// term sets, at full, zero-holding and tiny points.
TEST_P(splitmaskpath, fastequalsliteral)
{
    for (int s = 0; s < seedsonpath(GetParam(), 400); s++) {
        SCOPED_TRACE("seed " + std::to_string(s));
        std::mt19937_64 rng(static_cast<uint64_t>(s));
        int n = pickn(rng, s);
        size_t w = size_t(termsize(n));
        termset terms;
        if (s % 2 == 0) {
            terms = multiply(randomproduct(rng, n).factors, w);
        } else {
            std::vector<int32_t> vars = allvars(n);
            for (int k = 0, want = 4 + int(rng() % 60); k < want; k++)
                terms.insert(randomterm(rng, n, vars, 6));
        }
        poly *f = polyof(n, terms);
        int32_t x = int32_t(rng() % uint64_t(n));
        int kind = s % 3;
        std::vector<uint64_t> p1 = randompoint(rng, n, kind), p2 = randompoint(rng, n, kind);
        EXPECT_EQ(maskwith(f, x, p1, p2, 0), maskwith(f, x, p1, p2, 1));
        freepoly(f);
    }
}

// The same draws, the same progress lines, the same factors in the same order.
TEST_P(facpolypath, fastrunequalsliteralrun)
{
    for (int s = 0; s < seedsonpath(GetParam(), 150); s++) {
        SCOPED_TRACE("seed " + std::to_string(s));
        std::mt19937_64 rng(static_cast<uint64_t>(s));
        int n = pickn(rng, s);
        termset terms = multiply(randomproduct(rng, n).factors, size_t(termsize(n)));
        poly *f = polyof(n, terms);
        uint64_t start = uint64_t(s) * 977 + 1;
        mult = drivermult;
        seed = start;
        factored literal = runfacpoly(copypoly(f), 1);
        uint64_t literalseed = seed;
        seed = start;
        factored fast = runfacpoly(f, 0);
        EXPECT_EQ(fast.out, literal.out);
        EXPECT_EQ(fast.factors, literal.factors);
        EXPECT_EQ(seed, literalseed);
    }
}

} // namespace
