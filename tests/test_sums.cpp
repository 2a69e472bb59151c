// Sums over GF(2), the Boolean product, the exponent form and the ordinary
// product in it, and the writer of the exponent form.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "testutil.h"

namespace {

using termvec = std::vector<uint64_t>;
using exponents = std::vector<int>;

// These lines are compared with what a refused call prints, so they must match it to the byte.
// equalpoly is expected to end with addpoly's line and mulpoly2 with mulpoly's, so the prefix need
// not name the function that was called.
const char *sameaddline = "addpoly: f and g must have same variables\n";
const char *samemulline = "mulpoly: f and g must have same variables\n";
const char *toolargeline = "array too large: one array holds at most 536870911 words\n";

// A random term over the variables i < nvars with allowed(i), each with
// chance 1/2.
termvec allowedterm(std::mt19937_64 &rng, int32_t nvars, const std::function<bool(int32_t)> &allowed)
{
    // The indices here count from 0, as the filters passed as allowed expect, whereas makepoly
    // numbers its variables from 1.
    std::vector<int32_t> vars;
    for (int32_t i = 0; i < nvars; i++)
        if (allowed(i)) vars.push_back(i);
    return randomterm(rng, nvars, vars, 2);
}

poly *fromterms(int32_t nvars, const std::vector<termvec> &terms)
{
    // Terms are copied as given, neither sorted nor merged, so operands may hold repeats and stand
    // in any order. A vector needs exactly termsize(nvars) words: term k starts at word k * w, and
    // a longer vector would spill into the next term.
    poly *f = newpoly(nvars, int32_t(terms.size()));
    int32_t w = termsize(nvars);
    for (size_t k = 0; k < terms.size(); k++)
        std::copy(terms[k].begin(), terms[k].end(), f->terms + k * size_t(w));
    return f;
}

// n random terms in stored order, repeats possible.
std::vector<termvec> randomlist(std::mt19937_64 &rng, int32_t nvars, int32_t n,
                                const std::function<bool(int32_t)> &allowed)
{
    std::vector<termvec> terms;
    for (int32_t k = 0; k < n; k++) terms.push_back(allowedterm(rng, nvars, allowed));
    return terms;
}

bool anyvar(int32_t)
{
    return true;
}

// Distinct terms in descending order: a canonical polynomial.
std::set<termvec, std::greater<termvec>> randomset(std::mt19937_64 &rng, int32_t nvars, int32_t n)
{
    // The set drops repeats, so the result may hold fewer than n terms; with nvars = 0 it holds at
    // most one, the empty word list. Vectors compare from word 0 on, as unsigned words, largest
    // first.
    std::vector<termvec> list = randomlist(rng, nvars, n, anyvar);
    return {list.begin(), list.end()};
}

poly *fromset(int32_t nvars, const std::set<termvec, std::greater<termvec>> &terms)
{
    return fromterms(nvars, {terms.begin(), terms.end()});
}

// The exponents of the n variables of an exponent-form term.
exponents exponentsof(const uint64_t *t, int32_t n)
{
    exponents e(size_t(n), 0);
    // An exponent takes two bits, so a word holds 32 of them. For i = 33 the field is in word 1,
    // shifted by 2; the mask 3 keeps exponents 0 to 3.
    for (int32_t i = 0; i < n; i++) e[i] = int(t[i / 32] >> (2 * (i % 32)) & 3);
    return e;
}

bool hasbit(const termvec &t, int32_t i)
{
    // Here a variable takes one bit, 64 to a word: i = 65 is bit 1 of word 1. The result counts as
    // 0 or 1 when two of them are added to form an exponent.
    return (t[i / 64] >> (i % 64)) & 1;
}

std::string printed2(const poly *f)
{
    return printed([&] { printpoly2(f, 'x'); });
}

// ---------------------------------------------------------------------------
//  Sums and equality
// ---------------------------------------------------------------------------

TEST(addpoly, statedexamples)
{
    // x64 is the top bit of its word and x1 the lowest. A signed comparison of words would see x64
    // as negative and put it after x1, so this pair pins the unsigned order.
    poly *high = makepoly(64, {{64}});
    poly *low = makepoly(64, {{1}});
    poly *sum = addpoly(low, high);
    poly *expect = makepoly(64, {{64}, {1}});
    EXPECT_EQ(termlist(sum), termlist(expect));
    for (poly *p : {high, low, sum, expect}) freepoly(p);

    // As words f is 4, 3 and g is 4, 0. The common 4 (x3) cancels over GF(2), which leaves 3, 0,
    // that is x1*x2+1.
    poly *f = makepoly(3, {{3}, {1, 2}});
    poly *g = makepoly(3, {{3}, {}});
    sum = addpoly(f, g);
    expect = makepoly(3, {{1, 2}, {}});
    EXPECT_EQ(sum->nterms, 2);
    EXPECT_EQ(termlist(sum), termlist(expect));
    freepoly(sum);

    // When everything cancels the result still carries its variable count, but has no terms and a
    // null array. It then serves as the left and the right operand below, where the other operand
    // must come back unchanged.
    poly *zero = addpoly(f, f);
    EXPECT_EQ(zero->nvars, 3);
    EXPECT_EQ(zero->nterms, 0);
    EXPECT_EQ(zero->terms, nullptr);
    EXPECT_EQ(text(zero), "0;\n");

    poly *same = addpoly(f, zero);
    EXPECT_EQ(termlist(same), termlist(f));
    freepoly(same);
    same = addpoly(zero, g);
    EXPECT_EQ(termlist(same), termlist(g));
    for (poly *p : {same, f, g, expect, zero}) freepoly(p);
}

TEST(addpoly, isthesymmetricdifference)
{
    // The counts cover terms of no words (0), part of a word (3), one full word (64), one bit into
    // a second word (65) and three words (130).
    for (int32_t nvars : {0, 3, 64, 65, 130})
        for (uint64_t seed = 1; seed <= 20; seed++) {
            SCOPED_TRACE("nvars=" + std::to_string(nvars) + " seed=" + std::to_string(seed));
            std::mt19937_64 rng(seed * 131 + uint64_t(nvars));
            // Sizes run from 0 to 29, so empty operands can occur too.
            auto a = randomset(rng, nvars, int32_t(rng() % 30));
            auto b = randomset(rng, nvars, int32_t(rng() % 30));
            std::set<termvec, std::greater<termvec>> both;
            // The algorithm needs both ranges sorted by the comparator it is given. The sets are
            // in descending order, so std::greater has to be passed here as well.
            std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(),
                                          std::inserter(both, both.end()), std::greater<termvec>());
            poly *f = fromset(nvars, a), *g = fromset(nvars, b), *expect = fromset(nvars, both);
            poly *fg = addpoly(f, g), *gf = addpoly(g, f), *ff = addpoly(f, f);
            // Adding g twice cancels it, so (f + g) + g must give back f, in the same stored
            // order.
            poly *back = addpoly(fg, g);
            EXPECT_EQ(termlist(fg), termlist(expect));
            EXPECT_EQ(equalpoly(fg, gf), 1);
            EXPECT_EQ(ff->nterms, 0);
            EXPECT_EQ(ff->terms, nullptr);
            EXPECT_EQ(equalpoly(back, f), 1);
            for (poly *p : {f, g, expect, fg, gf, ff, back}) freepoly(p);
        }
}

TEST(equalpoly, comparesstoredlists)
{
    // a and b have the same monomials in a different order and count as unequal: the comparison
    // goes term by term through the stored lists. Callers that mean equality of polynomials need
    // both lists in canonical order.
    poly *a = makepoly(2, {{2}, {1}});
    poly *b = makepoly(2, {{1}, {2}});
    poly *c = makepoly(2, {{2}, {1}});
    poly *shorter = makepoly(2, {{2}});
    poly *e1 = newpoly(2, 0), *e2 = newpoly(2, 0);
    EXPECT_EQ(equalpoly(a, b), 0);
    EXPECT_EQ(equalpoly(a, c), 1);
    EXPECT_EQ(equalpoly(a, shorter), 0);
    EXPECT_EQ(equalpoly(e1, e2), 1);
    // Without variables a term has no words, so these two polynomials have three terms each and no
    // data to compare; equality rests on the counts.
    poly *n1 = newpoly(0, 3), *n2 = newpoly(0, 3);
    EXPECT_EQ(equalpoly(n1, n2), 1);
    for (poly *p : {a, b, c, shorter, e1, e2, n1, n2}) freepoly(p);
}

TEST(sums, differentvariablecountsarerefused)
{
    struct refusal {
        const char *name;
        void (*run)(const poly *, const poly *);
        const char *line;
    };
    const refusal cases[] = {
        {"equalpoly", [](const poly *f, const poly *g) { equalpoly(f, g); }, sameaddline},
        {"addpoly", [](const poly *f, const poly *g) { freepoly(addpoly(f, g)); }, sameaddline},
        {"mulpoly", [](const poly *f, const poly *g) { freepoly(mulpoly(f, g)); }, samemulline},
        {"mulpoly2", [](const poly *f, const poly *g) { freepoly(mulpoly2(f, g)); }, samemulline},
    };
    poly *f3 = makepoly(3, {{1}}), *f4 = makepoly(4, {{1}});
    // With no terms on either side the variable counts still differ, so the check on them has to
    // come before a shortcut for empty operands.
    poly *e3 = newpoly(3, 0), *e4 = newpoly(4, 0);
    for (const refusal &r : cases)
        for (auto operands : {std::make_pair(f3, f4), std::make_pair(e3, e4)}) {
            SCOPED_TRACE(r.name);
            EXPECT_TRUE(exitswith([&] { r.run(operands.first, operands.second); }, r.line));
        }
    for (poly *p : {f3, f4, e3, e4}) freepoly(p);
}

// ---------------------------------------------------------------------------
//  Products and the exponent form
// ---------------------------------------------------------------------------

TEST(products, statedexamples)
{
    // f is stored as x1+x2, in ascending order. The four pairs give the unions x1, x1*x2, x1*x2
    // and x2; the product is sorted in descending order and keeps both copies of x1*x2 rather than
    // cancelling them.
    poly *f = makepoly(2, {{1}, {2}});
    poly *b = mulpoly(f, f);
    EXPECT_EQ(text(b), "x1*x2+x1*x2+x2+x1;\n");
    // In the exponent form the squares stay apart from the first powers, and the writer numbers
    // variables from 0, so x2 of f appears as x1. As words the terms are 8, 5, 5, 2, already
    // descending.
    poly *o = mulpoly2(f, f);
    EXPECT_EQ(o->nvars, 4);
    EXPECT_EQ(printed2(o), "x1^2+x0*x1+x0*x1+x0^2;\n");
    // An empty operand is tried on the right of one product and on the left of the other. The
    // exponent form doubles nvars even when it has no terms.
    poly *empty = newpoly(2, 0);
    poly *be = mulpoly(f, empty), *oe = mulpoly2(empty, f);
    EXPECT_EQ(be->nterms, 0);
    EXPECT_EQ(be->terms, nullptr);
    EXPECT_EQ(oe->nterms, 0);
    EXPECT_EQ(oe->terms, nullptr);
    EXPECT_EQ(oe->nvars, 4);
    for (poly *p : {f, b, o, empty, be, oe}) freepoly(p);
}

TEST(products, enlargepolyspreadstoevenbits)
{
    struct spreadcase {
        int32_t nvars;
        int variable;
        termvec words;
        const char *line;
    };
    // Variable v, counted from 1, moves to bit 2 * (v - 1). For v = 33 that is bit 64, the first
    // of word 1; for v = 32 it is bit 62 of word 0; for v = 70 it is bit 138, which is bit 10 of
    // word 2. The expected names are one lower because this writer counts from 0.
    const spreadcase cases[] = {
        {40, 33, {0, 1}, "x32;\n"},
        {40, 32, {uint64_t(1) << 62, 0}, "x31;\n"},
        {70, 70, {0, 0, uint64_t(1) << 10}, "x69;\n"},
        {130, 65, {0, 0, 1, 0, 0}, "x64;\n"},
        {130, 97, {0, 0, 0, 1, 0}, "x96;\n"},
    };
    for (const spreadcase &c : cases) {
        SCOPED_TRACE("nvars=" + std::to_string(c.nvars) + " x" + std::to_string(c.variable));
        poly *f = makepoly(c.nvars, {{c.variable}});
        poly *e = enlargepoly(f);
        EXPECT_EQ(e->nvars, 2 * c.nvars);
        EXPECT_EQ(termlist(e), std::vector<termvec>{c.words});
        EXPECT_EQ(printed2(e), c.line);
        freepoly(f);
        freepoly(e);
    }
    // The constant term has no bit to move, so it must stay the constant term in twice as many
    // variables.
    poly *one = makepoly(40, {{}});
    poly *e = enlargepoly(one);
    EXPECT_EQ(e->nvars, 80);
    EXPECT_EQ(isonepoly(e), 1);
    EXPECT_EQ(printed2(e), "1;\n");
    poly *none = newpoly(40, 0);
    EXPECT_EQ(printed2(none), "0;\n");
    for (poly *p : {one, e, none}) freepoly(p);
}

TEST(products, printpoly2layout)
{
    // x0^3 * x2 * x33^2, then 1, in 34 variables (68 bits, two words).
    poly *f = newpoly(68, 2);
    // Exponent 3 for variable 0 fills bits 0 and 1, exponent 1 for variable 2 is bit 4. The second
    // term is left as newpoly made it and is expected to print as 1.
    f->terms[0] = 3 | (uint64_t(1) << 4);
    f->terms[1] = uint64_t(2) << 2;
    EXPECT_EQ(printed([&] { printpoly2(f, 'y'); }), "y0^3*y2*y33^2+1;\n");
    freepoly(f);
}

// mulpoly2 against the multiset of exponent sums, and mulpoly against the
// multiset of unions, over random operands with repeated terms.
TEST(products, agreewithpairwisereference)
{
    // 32 variables fill one word of the exponent form exactly, 33 need a second one; 64 and 70 do
    // the same for the plain form.
    for (int32_t nvars : {1, 3, 32, 33, 64, 70, 130})
        for (uint64_t seed = 1; seed <= 12; seed++) {
            SCOPED_TRACE("nvars=" + std::to_string(nvars) + " seed=" + std::to_string(seed));
            std::mt19937_64 rng(seed * 977 + uint64_t(nvars));
            std::vector<termvec> a = randomlist(rng, nvars, int32_t(rng() % 12), anyvar);
            std::vector<termvec> b = randomlist(rng, nvars, int32_t(rng() % 12), anyvar);
            // A term shared by both operands makes exponent 2 likely, which independent random
            // terms in few variables may miss.
            if (!a.empty() && rng() % 2) b.push_back(a[0]);
            std::vector<exponents> sums;
            std::vector<termvec> unions;
            for (const termvec &t : b)
                for (const termvec &s : a) {
                    exponents e(size_t(nvars), 0);
                    termvec u(s.size());
                    for (int32_t i = 0; i < nvars; i++) e[i] = hasbit(s, i) + hasbit(t, i);
                    for (size_t j = 0; j < s.size(); j++) u[j] = s[j] | t[j];
                    sums.push_back(e);
                    unions.push_back(u);
                }
            // termlist(p) is compared in stored order, so this sort also checks that mulpoly
            // delivers its terms in descending order.
            std::sort(unions.begin(), unions.end(), std::greater<termvec>());
            poly *f = fromterms(nvars, a), *g = fromterms(nvars, b);
            poly *o = mulpoly2(f, g), *p = mulpoly(f, g);
            EXPECT_EQ(o->nvars, 2 * nvars);
            EXPECT_EQ(o->nterms, int32_t(sums.size()));
            // Order is checked here by itself, because the exponent lists below are sorted on both
            // sides and then compare as multisets only.
            EXPECT_EQ(issorted(o), 1);
            std::vector<exponents> got;
            for (int32_t k = 0; k < o->nterms; k++)
                got.push_back(exponentsof(o->terms + size_t(k) * termsize(o->nvars), nvars));
            std::sort(got.begin(), got.end());
            std::sort(sums.begin(), sums.end());
            EXPECT_EQ(got, sums);
            EXPECT_EQ(termlist(p), unions);
            for (poly *q : {f, g, o, p}) freepoly(q);
        }
}

// On disjoint variable sets no exponent reaches 2, so both products name
// the same monomials.
TEST(products, disjointoperandsgivethesameproduct)
{
    for (int32_t nvars : {4, 40, 64, 130})
        for (uint64_t seed = 1; seed <= 10; seed++) {
            SCOPED_TRACE("nvars=" + std::to_string(nvars) + " seed=" + std::to_string(seed));
            std::mt19937_64 rng(seed * 4243 + uint64_t(nvars));
            // Variables are dealt out at random: those marked in inf may occur in f, the others in
            // g, so no pair of terms shares one.
            std::vector<bool> inf(size_t(nvars), false);
            for (int32_t i = 0; i < nvars; i++) inf[i] = rng() % 2;
            poly *f = fromterms(nvars, randomlist(rng, nvars, 1 + int32_t(rng() % 10),
                                                  [&](int32_t i) { return bool(inf[i]); }));
            poly *g = fromterms(nvars, randomlist(rng, nvars, 1 + int32_t(rng() % 10),
                                                  [&](int32_t i) { return !inf[i]; }));
            poly *o = mulpoly2(f, g), *p = mulpoly(f, g);
            std::vector<termvec> plain;
            for (int32_t k = 0; k < o->nterms; k++) {
                exponents e = exponentsof(o->terms + size_t(k) * termsize(o->nvars), nvars);
                termvec t(size_t(termsize(nvars)), 0);
                for (int32_t i = 0; i < nvars; i++) {
                    EXPECT_LE(e[i], 1);
                    // An exponent of 1 becomes one bit of the plain form, so the product can be
                    // compared with mulpoly's word by word.
                    if (e[i] == 1) t[i / 64] |= uint64_t(1) << (i % 64);
                }
                plain.push_back(t);
            }
            // The two forms sort differently. In 40 variables x1 and x33 share word 0 of the plain
            // form, where x33 is larger; in the exponent form x33 lies in word 1, so x1 comes
            // first. The converted list therefore has to be sorted again.
            std::sort(plain.begin(), plain.end(), std::greater<termvec>());
            EXPECT_EQ(termlist(p), plain);
            for (poly *q : {f, g, o, p}) freepoly(q);
        }
}

// ---------------------------------------------------------------------------
//  Results outside the data model
// ---------------------------------------------------------------------------

TEST(sumlimits, oversizedresultsarerefused)
{
    struct refusal {
        const char *name;
        std::function<void()> run;
        const char *line;
    };
    // The term counts just pass the 32-bit range or the array limit: 50000 * 50000 is 2500000000,
    // above 2147483647, and 2^30 + 2^30 is 2^31. The word cases reach 2^29 = 536870912, one above
    // the limit: 2^14 * 2^15 terms of one word for mulpoly, 2^28 terms of two words for mulpoly2.
    // Operands are not freed because the call is expected to end the process.
    const refusal cases[] = {
        {"mulpoly terms",
         [] { freepoly(mulpoly(newpoly(1, 50000), newpoly(1, 50000))); },
         "mulpoly: result has too many terms\n"},
        {"mulpoly2 terms",
         [] { freepoly(mulpoly2(newpoly(1, 50000), newpoly(1, 50000))); },
         "mulpoly: result has too many terms\n"},
        {"addpoly terms",
         [] { freepoly(addpoly(newpoly(0, 1 << 30), newpoly(0, 1 << 30))); },
         "addpoly: result has too many terms\n"},
        {"mulpoly words",
         [] { freepoly(mulpoly(newpoly(64, 1 << 14), newpoly(64, 1 << 15))); }, toolargeline},
        {"mulpoly2 words",
         [] { freepoly(mulpoly2(newpoly(64, 1 << 14), newpoly(64, 1 << 14))); }, toolargeline},
        // Records that only claim their size (their array is one word): the
        // refusal comes before any term is read.
        {"addpoly words",
         [] {
             // The sum would have up to 2^28 terms, and 65 variables take two words, which again
             // makes 2^29 words.
             uint64_t word = 0;
             poly f{65, 1 << 27, &word};
             freepoly(addpoly(&f, &f));
         },
         toolargeline},
        {"enlargepoly variables",
         [] {
             // Doubling 2^30 variables gives 2^31, which no longer fits int32_t. With no terms,
             // nothing but the variable count can cause the refusal.
             poly f{1 << 30, 0, nullptr};
             freepoly(enlargepoly(&f));
         },
         "enlargepoly: too many variables\n"},
    };
    for (const refusal &r : cases) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(exitswith(r.run, r.line));
    }
}

} // namespace
