// The exact-product split: its trace line for line, the small cases, the
// count lines and the time line, and agreement with facpoly's first split.
#include <gtest/gtest.h>

#include <random>
#include <cstdio>

#include "testutil.h"

namespace {

// Holds text copies of the output and the factors, so it stays valid after the list is freed. The
// factors keep the list's order from the head, which the tests compare.
struct traced {
    std::string out;
    std::vector<std::string> factors;
};

// facpoly2 on f; f is released afterwards, so the list is read first.
traced runfacpoly2(poly *f)
{
    polylist *list = nullptr;
    traced r;
    // The lambda captures list by reference, so the call's result survives the output capture.
    r.out = printed([&] { list = facpoly2(f); });
    bool holdsf = false;
    for (const polylist *node = list; node; node = node->next) {
        r.factors.push_back(text(node->factor));
        // The list may hold f itself rather than a copy, as it does for the zero polynomial. In
        // that case freelist releases f too, and the freepoly below would free it a second time.
        // The pointers are compared here, before freelist makes them stale.
        holdsf |= node->factor == f;
    }
    freelist(list);
    if (!holdsf) freepoly(f);
    return r;
}

struct tracecase {
    int n;
    const char *input;
    const char *out;
    std::vector<std::string> factors;
};

// The trace of (x1+x2)(x3+x4) in four terms.
const std::string twofactors = "facpoly2: f:=x2*x4+x1*x4+x2*x3+x1*x3;\n"
                               "facpoly2: x=0\n"
                               "#AD=0  #BD=4  AD=BC? 1\n"
                               "#AD=2  #BD=2  AD=BC? 0\n"
                               "#AD=2  #BD=2  AD=BC? 0\n"
                               "facpoly2: g:=x2+x1;\n"
                               "facpoly2: h:=x4+x3;\n";

TEST(facpoly2, tracesandlists)
{
    // In a split trace x counts from 0, so x=0 is x1, and one #AD line follows for each other
    // variable in order. An answer of 1 puts that variable in g with x1 and 0 puts it in h: 1, 0,
    // 0 for x2, x3, x4 gives x2+x1 and x4+x3. When every answer is 1, h is 1 and is not listed as
    // a factor.
    const tracecase cases[] = {
        {3, "x1*x3", "facpoly2: f:=x1*x3;\nx1*x3;\n", {"x1*x3;\n"}},
        {3, "x1*x3+x1*x2", "facpoly2: f:=x1*x3+x1*x2;\nfacpoly2: moncont(f)=x1;\nx3+x2;\n",
         {"x3+x2;\n", "x1;\n"}},
        {3, "x1+x2+x3", "facpoly2: f:=x3+x2+x1;\nx3+x2+x1;\n", {"x3+x2+x1;\n"}},
        {4, "x1*x3+x1*x4+x2*x3+x2*x4",
         twofactors.c_str(),
         {"x4+x3;\n", "x2+x1;\n"}},
        {3, "x1*x2+x1*x3+x2*x3+1",
         "facpoly2: f:=x2*x3+x1*x3+x1*x2+1;\n"
         "facpoly2: x=0\n"
         "#AD=2  #BD=2  AD=BC? 1\n"
         "#AD=2  #BD=2  AD=BC? 1\n"
         "facpoly2: g:=x2*x3+x1*x3+x1*x2+1;\n"
         "facpoly2: h:=1;\n",
         {"x2*x3+x1*x3+x1*x2+1;\n"}},
    };
    for (const tracecase &c : cases) {
        SCOPED_TRACE(c.input);
        traced r = runfacpoly2(readtext(c.n, c.input));
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.factors, c.factors);
    }
}

// Equal terms cancel in pairs first, in a sorted copy, with one trace line;
// an input without repeats is used as it stands, in its own order.
TEST(facpoly2, repeatedtermscancelinpairs)
{
    const char *cancel = "facpoly2: repeated terms cancel in pairs: ";
    struct repeatcase {
        // Allocated when the array is built and released by runfacpoly2 in the loop, so each entry
        // can be run only once.
        poly *f;
        std::string out;
        std::vector<std::string> factors;
    } cases[] = {
        {readtext(4, "x1*x3+x1*x4+x2*x3+x2*x4+x1*x2+x1*x2"),
         cancel + std::string("4 terms remain\n") + twofactors,
         {"x4+x3;\n", "x2+x1;\n"}},
        {readtext(4, "x1+x1+x2+x2"), cancel + std::string("0 terms remain\nfacpoly2: f:=0;\n0;\n"),
         {"0;\n"}},
        {readtext(4, "1+1+x1+x1*x2"),
         cancel + std::string("2 terms remain\nfacpoly2: f:=x1*x2+x1;\nfacpoly2: moncont(f)=x1;\nx2+1;\n"),
         {"x2+1;\n", "x1;\n"}},
        {makepoly(3, {{1}, {3}, {1}, {1}}), cancel + std::string("2 terms remain\nfacpoly2: f:=x3+x1;\nx3+x1;\n"),
         {"x3+x1;\n"}},
        {makepoly(3, {{1}, {3}}), "facpoly2: f:=x1+x3;\nx1+x3;\n", {"x1+x3;\n"}},
    };
    for (const repeatcase &c : cases) {
        SCOPED_TRACE(c.out);
        traced r = runfacpoly2(c.f);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.factors, c.factors);
    }
}

TEST(facpoly2, contentanunusedvariableandthelistorder)
{
    // x5 is in every term and comes out as content, while x6 occurs in none. Both still get a line
    // in the trace, the last two, with counts of 0 and the answer 0, so neither reaches g.
    traced r = runfacpoly2(readtext(6, "x5*x1*x3+x5*x1*x4+x5*x2*x3+x5*x2*x4"));
    EXPECT_EQ(r.out,
              "facpoly2: f:=x2*x4*x5+x1*x4*x5+x2*x3*x5+x1*x3*x5;\n"
              "facpoly2: moncont(f)=x5;\n"
              "facpoly2: x=0\n"
              "#AD=0  #BD=4  AD=BC? 1\n"
              "#AD=2  #BD=2  AD=BC? 0\n"
              "#AD=2  #BD=2  AD=BC? 0\n"
              "#AD=0  #BD=0  AD=BC? 0\n"
              "#AD=0  #BD=0  AD=BC? 0\n"
              "facpoly2: g:=x2+x1;\n"
              "facpoly2: h:=x4+x3;\n");
    EXPECT_EQ(r.factors, (std::vector<std::string>{"x4+x3;\n", "x2+x1;\n", "x5;\n"}));
}

TEST(facpoly2, inputstaysthecallers)
{
    // With no terms the list holds the caller's own pointer, so freelist is the only release and a
    // freepoly(f) would be a double free.
    poly *f = newpoly(3, 0);
    polylist *list = nullptr;
    EXPECT_EQ(printed([&] { list = facpoly2(f); }), "facpoly2: f:=0;\n0;\n");
    EXPECT_EQ(list->factor, f);
    freelist(list);

    poly *g = readtext(4, "x1*x3+x1*x4+x2*x3+x2*x4");
    std::string before = text(g);
    // Only the list matters here; the returned text is dropped and the capture just keeps the
    // trace off the test output.
    printed([&] { list = facpoly2(g); });
    EXPECT_EQ(text(g), before);
    for (const polylist *node = list; node; node = node->next) EXPECT_NE(node->factor, g);
    freelist(list);
    // No node holds g, so freeing the list leaves it alive and it needs its own release.
    freepoly(g);
}

// (x1+x2)(x3+...+x12): 20 terms, no f line; a part of 10 terms by its count.
TEST(facpoly2, largepartsarecounted)
{
    std::string input;
    for (int a = 1; a <= 2; a++)
        for (int b = 3; b <= 12; b++)
            input += (input.empty() ? "" : "+") + ("x" + std::to_string(a)) + "*x" + std::to_string(b);
    traced r = runfacpoly2(readtext(12, input));
    // The x2 line counts 10*10 = 100 products. The ten lines after it, one for each of x3 to x12,
    // answer 0 and send those variables to h.
    std::string expected = "facpoly2: x=0\n#AD=0  #BD=100  AD=BC? 1\n";
    for (int b = 3; b <= 12; b++) expected += "#AD=10  #BD=10  AD=BC? 0\n";
    expected += "facpoly2: g:=x2+x1;\nfacpoly2: #h=10\n";
    EXPECT_EQ(r.out, expected);
    // An assertion that stops the test, because the next line indexes the second factor.
    ASSERT_EQ(r.factors.size(), 2u);
    EXPECT_EQ(r.factors[1], "x2+x1;\n");
}

// The first t (at most 106) terms of the form 1, xi, xi*xj over x1..x14.
std::string firstterms(int t)
{
    // The constant, 14 single variables and 14*13/2 = 91 pairs make the 106 terms; a larger t
    // would read past the end of the vector. With 13 variables there would be only 92, too few for
    // the 101 the test needs.
    std::vector<std::string> terms{"1"};
    for (int i = 1; i <= 14; i++) terms.push_back("x" + std::to_string(i));
    for (int i = 1; i <= 14; i++)
        for (int j = i + 1; j <= 14; j++) terms.push_back("x" + std::to_string(i) + "*x" + std::to_string(j));
    std::string out;
    for (int i = 0; i < t; i++) out += (i ? "+" : "") + terms[size_t(i)];
    return out;
}

TEST(facpoly2, timelineabove100terms)
{
    traced at100 = runfacpoly2(readtext(14, firstterms(100)));
    EXPECT_EQ(at100.out.find("time="), std::string::npos);
    traced at101 = runfacpoly2(readtext(14, firstterms(101)));
    // The last line, printed again from its own figures, is itself.
    size_t start = at101.out.rfind('\n', at101.out.size() - 2) + 1;
    // The search for the line's start began before the final newline; otherwise it would have
    // found that one and left an empty string.
    std::string last = at101.out.substr(start);
    double total = -1, share = -1;
    // sscanf skips padding and still returns 2 if the closing bracket is missing, so parsing alone
    // does not check the layout. Printing the figures again and comparing does.
    ASSERT_EQ(std::sscanf(last.c_str(), "facpoly2: time=%lf (%lf%%)", &total, &share), 2) << last;
    char again[100];
    std::snprintf(again, sizeof again, "facpoly2: time=%9.4f (%5.2f%%)\n", total, share);
    EXPECT_EQ(last, again);
}

// ---------------------------------------------------------------------------
//  Agreement with facpoly on random products
// ---------------------------------------------------------------------------

// f = g * h over GF(2) for g, h on disjoint variables: every union of terms.
poly *product(const poly *g, const poly *h)
{
    int32_t w = termsize(g->nvars);
    // Disjoint variables make all the unions distinct, so nothing cancels and the size is exactly
    // the product of the two counts.
    poly *f = newpoly(g->nvars, g->nterms * h->nterms);
    for (int32_t i = 0; i < g->nterms; i++)
        for (int32_t j = 0; j < h->nterms; j++)
            for (int32_t k = 0; k < w; k++)
                f->terms[(size_t(i) * h->nterms + j) * w + k] =
                    g->terms[size_t(i) * w + k] | h->terms[size_t(j) * w + k];
    // The loops leave the terms in the order of g's and then h's, which need not be the canonical
    // order facpoly insists on.
    sortpoly(f);
    return f;
}

// A random factor of 2..4 distinct terms over the variables vars.
poly *randomfactor(std::mt19937_64 &rng, int n, const std::vector<int> &vars)
{
    std::vector<std::vector<int>> terms;
    // A single variable allows just two terms, 1 and the variable, so asking for three would loop
    // forever. Two variables already give four. An empty vars would never finish, as its only term
    // is 1.
    size_t want = vars.size() == 1 ? 2 : 2 + rng() % 3;
    while (terms.size() < want) {
        std::vector<int> t;
        for (int v : vars)
            if (rng() & 1) t.push_back(v);
        // Each draw lists its variables in the order of vars, so equal subsets compare equal and a
        // repeat is drawn again. An empty draw stands for the constant term 1.
        if (std::find(terms.begin(), terms.end(), t) == terms.end()) terms.push_back(t);
    }
    poly *f = newpoly(n, int32_t(terms.size()));
    for (size_t i = 0; i < terms.size(); i++)
        for (int v : terms[i]) setbit(v, f->terms + i * size_t(termsize(n)));
    sortpoly(f);
    return f;
}

TEST(facpoly2, bindsthesamevariablesasfacpoly)
{
    for (int s = 0; s < 120; s++) {
        SCOPED_TRACE("seed " + std::to_string(s));
        std::mt19937_64 rng(static_cast<uint64_t>(s));
        // n runs from 3 to 72, so some terms need a second 64-bit word, and the shuffle below can
        // place a factor's variables in either word.
        int n = 3 + int(rng() % 70);
        std::vector<int> vars(static_cast<size_t>(n));
        for (int i = 0; i < n; i++) vars[size_t(i)] = i;
        std::shuffle(vars.begin(), vars.end(), rng);
        // cut is 1 to 4 but at most n-1, which leaves h at least one variable. h takes up to four
        // variables from there, and those past end stay unused in f.
        size_t cut = 1 + rng() % std::min<size_t>(4, size_t(n) - 1);
        size_t end = std::min<size_t>(size_t(n), cut + 1 + rng() % 4);
        poly *g = randomfactor(rng, n, std::vector<int>(vars.begin(), vars.begin() + cut));
        poly *h = randomfactor(rng, n, std::vector<int>(vars.begin() + cut, vars.begin() + end));
        poly *f = product(g, h);
        freepoly(g);
        freepoly(h);

        // Runs on a copy because runfacpoly2 releases its argument and facpoly below takes over f
        // itself.
        traced exact = runfacpoly2(copypoly(f));
        mult = drivermult;
        // The draws read these globals, so setting both each round makes a failure repeatable from
        // s alone. The +1 keeps the seed from being zero, which the generator refuses.
        seed = uint64_t(s) + 1;
        polylist *list = nullptr;
        printed([&] { list = facpoly(f); });
        // From the head: facpoly2 gives h, g, content; facpoly gives g first.
        ASSERT_GE(exact.factors.size(), 2u);
        // Only the first factor is compared, since facpoly may go on to split the rest into later
        // nodes.
        EXPECT_EQ(text(list->factor), exact.factors[1]);
        freelist(list);
    }
}

} // namespace
