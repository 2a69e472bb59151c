// Variable operations: content, substitution of 0, derivative, projection,
// occurring variables, term counts and renumbering by shifts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>
#include <vector>

#include "passes.h"
#include "testutil.h"

using mulmod10::detail::contentandvars;
using mulmod10::detail::projectpair;

namespace {

using termvec = std::vector<uint64_t>;

// The whole output expected from each of the four operations in the out-of-range test, newline
// included, since exitswith compares the text exactly.
const char *rangeline = "evalto0: x is out of range\n";

// n random terms over nvars variables, each variable present with chance
// 1/density; with repeats, every term is stored twice with chance 1/4.
poly *randomterms(std::mt19937_64 &rng, int32_t nvars, int32_t n, int density, bool repeats)
{
    int32_t w = termsize(nvars);
    std::vector<termvec> terms;
    std::vector<int32_t> vars = allvars(nvars);
    // With n = 0 nothing is drawn. The size test is repeated before the extra copy below, so a
    // duplicate can't push the list past n.
    while (int32_t(terms.size()) < n) {
        termvec t = randomterm(rng, nvars, vars, uint64_t(density));
        terms.push_back(t);
        // The copy goes right behind its original, so equal terms are neighbours even before any
        // sorting.
        if (repeats && rng() % 4 == 0 && int32_t(terms.size()) < n) terms.push_back(t);
    }
    poly *f = newpoly(nvars, n);
    for (int32_t k = 0; k < n; k++)
        for (int32_t j = 0; j < w; j++) f->terms[size_t(k) * w + j] = terms[k][j];
    return f;
}

// n random terms over nvars variables drawn a word at a time, each bit set
// with chance 1/2^ands; every term repeats the one before it with chance 1/4.
poly *wordterms(std::mt19937_64 &rng, int32_t nvars, int32_t n, int32_t ands)
{
    int32_t w = termsize(nvars);
    poly *f = newpoly(nvars, n);
    for (int32_t k = 0; k < n; k++) {
        uint64_t *t = f->terms + size_t(k) * w;
        // The test k > 0 comes first because the first term has no predecessor to copy. One draw
        // decides for the whole term, not word by word.
        bool repeat = k > 0 && rng() % 4 == 0;
        for (int32_t j = 0; j < w; j++) {
            uint64_t v = rng();
            for (int32_t a = 0; a < ands; a++) v &= rng();
            // t[j - w] is the same word of the previous term. That term was already masked, so a
            // repeat is exact.
            t[j] = repeat ? t[j - w] : v;
        }
        // For 80 variables w is 2 and the top word keeps its low 16 bits. A multiple of 64 must
        // skip this line, as the mask would come out as 0 and clear a word that is fully in use.
        if (w > 0 && nvars % 64) t[w - 1] &= (uint64_t(1) << (nvars % 64)) - 1;
    }
    return f;
}

// Variables count from 0 here: x = 69 is bit 5 of word 1, the variable makepoly calls 70. The
// range isn't checked, so x must lie below 64 times the word count.
bool hasbit(const termvec &t, int32_t x)
{
    return (t[x / 64] >> (x % 64)) & 1;
}

// The distinct values of term AND mask, in descending order.
std::vector<termvec> projected(const poly *f, const termvec &mask)
{
    // The set drops repeats and sorts at once. Vectors compare from word 0 on, so word 0 weighs
    // most in the descending order that project is held to.
    std::set<termvec, std::greater<termvec>> seen;
    for (termvec t : termlist(f)) {
        for (size_t j = 0; j < t.size(); j++) t[j] &= mask[j];
        seen.insert(t);
    }
    return {seen.begin(), seen.end()};
}

// ---------------------------------------------------------------------------
//  f = f0 + x*f1
// ---------------------------------------------------------------------------

// Walking f in order, each term is the next one of f0 (without x) or the next
// one of f1 with x put back; both are used up at the end.
void checksplit(const poly *f, int32_t x)
{
    SCOPED_TRACE("x=" + std::to_string(x));
    poly *f0 = evalxto0(f, x);
    poly *f1 = diffpoly(f, x);
    poly *c = coeff(f, x);
    EXPECT_EQ(f0->nvars, f->nvars);
    EXPECT_EQ(f1->nvars, f->nvars);
    EXPECT_EQ(numxterms(f, x), f1->nterms);
    EXPECT_EQ(haspoly(f, x), f1->nterms > 0 ? 1 : 0);
    // A term holds a variable at most once, so the derivative by x and the coefficient of x are
    // the same list.
    EXPECT_EQ(termlist(c), termlist(f1));
    // An empty result must have a null terms pointer, and a nonempty one must not.
    EXPECT_EQ(f0->terms == nullptr, f0->nterms == 0);
    EXPECT_EQ(f1->terms == nullptr, f1->nterms == 0);
    std::vector<termvec> t0 = termlist(f0), t1 = termlist(f1);
    size_t i0 = 0, i1 = 0;
    // Example for x = 0 and f = x1*x2 + x2 + x1: f1 holds x2 and 1, f0 holds x2. The walk takes x2
    // from f1 and restores x1*x2, takes x2 from f0, then takes 1 from f1 and restores x1, ending
    // with i0 = 1 and i1 = 2.
    for (const termvec &t : termlist(f)) {
        if (hasbit(t, x)) {
            // ASSERT leaves the function here, before the next line could read past the end of t1.
            ASSERT_LT(i1, t1.size());
            termvec back = t1[i1++];
            EXPECT_FALSE(hasbit(back, x));
            back[x / 64] |= uint64_t(1) << (x % 64);
            EXPECT_EQ(back, t);
        } else {
            ASSERT_LT(i0, t0.size());
            EXPECT_EQ(t0[i0++], t);
        }
    }
    // The walk alone would miss surplus terms at the end of either part; these two counts catch
    // them.
    EXPECT_EQ(i0, t0.size());
    EXPECT_EQ(i1, t1.size());
    // Clearing the same bit in all terms that have it keeps their relative order, so a sorted f
    // must give two sorted parts. For an unsorted f nothing is asked.
    if (issorted(f)) {
        EXPECT_EQ(issorted(f0), 1);
        EXPECT_EQ(issorted(f1), 1);
    }
    freepoly(f0);
    freepoly(f1);
    freepoly(c);
}

// The variable counts lie on and around word boundaries. The term count runs from 0 to 39, so
// empty polynomials can occur, and only odd seeds sort f, so that the split is also tried on terms
// in arbitrary order.
TEST(split, isf0plusxf1foreveryvariable)
{
    for (int32_t nvars : {1, 2, 63, 64, 65, 128, 130}) {
        for (uint64_t seed = 1; seed <= 6; seed++) {
            SCOPED_TRACE("nvars=" + std::to_string(nvars) + " seed=" + std::to_string(seed));
            std::mt19937_64 rng(seed * 1000 + uint64_t(nvars));
            poly *f = randomterms(rng, nvars, int32_t(rng() % 40), 2 + int(seed % 3), true);
            if (seed % 2) sortpoly(f);
            for (int32_t x = 0; x < nvars; x++) checksplit(f, x);
            freepoly(f);
        }
    }
}

// makepoly counts variables from 1 but the operations count from 0: index 2 is x3, which no term
// has, and index 69 is x70, which every term has. One part is therefore empty in each case, and
// the other keeps all three terms.
TEST(split, variableinnotermorineveryterm)
{
    poly *f = makepoly(70, {{1, 70}, {2, 70}, {70}});
    poly *none = evalxto0(f, 2);
    EXPECT_EQ(termlist(none), termlist(f));
    poly *empty = diffpoly(f, 2);
    EXPECT_EQ(empty->nterms, 0);
    EXPECT_EQ(empty->terms, nullptr);
    EXPECT_EQ(empty->nvars, 70);
    poly *zero = evalxto0(f, 69);
    EXPECT_EQ(zero->nterms, 0);
    EXPECT_EQ(zero->terms, nullptr);
    EXPECT_EQ(zero->nvars, 70);
    poly *all = diffpoly(f, 69);
    poly *expect = makepoly(70, {{1}, {2}, {}});
    EXPECT_EQ(termlist(all), termlist(expect));
    for (poly *p : {f, none, empty, zero, all, expect}) freepoly(p);
}

// A refusal ends the process, so each call runs in a child. The empty polynomial is tried too,
// because the range check must come before any shortcut for zero terms. Index 64 is the first one
// past the single word that 64 variables occupy.
TEST(split, outofrangevariableisrefused)
{
    using op = void (*)(const poly *, int32_t);
    const op ops[] = {
        [](const poly *f, int32_t x) { numxterms(f, x); },
        [](const poly *f, int32_t x) { freepoly(evalxto0(f, x)); },
        [](const poly *f, int32_t x) { freepoly(diffpoly(f, x)); },
        [](const poly *f, int32_t x) { freepoly(coeff(f, x)); },
    };
    poly *full = makepoly(64, {{1, 64}, {}});
    poly *empty = newpoly(64, 0);
    for (size_t i = 0; i < 4; i++)
        for (const poly *f : {full, empty})
            for (int32_t x : {64, -1, 1000}) {
                SCOPED_TRACE("op " + std::to_string(i) + " x=" + std::to_string(x));
                EXPECT_TRUE(exitswith([&] { ops[i](f, x); }, rangeline));
            }
    // Unlike the four operations above, haspoly answers 0 for an index out of range and doesn't
    // exit, so it can be called in this process.
    EXPECT_EQ(haspoly(full, 64), 0);
    EXPECT_EQ(haspoly(full, -1), 0);
    EXPECT_EQ(haspoly(full, 63), 1);
    EXPECT_EQ(haspoly(full, 1), 0);
    EXPECT_EQ(numxterms(empty, 63), 0);
    freepoly(full);
    freepoly(empty);
}

// ---------------------------------------------------------------------------
//  Content and the variables that occur
// ---------------------------------------------------------------------------

TEST(content, xfactorsedgecases)
{
    // The constant term shares no variable with x1*x2, so the content is 1.
    poly *withone = makepoly(3, {{1, 2}, {}});
    poly *c = xfactors(withone);
    EXPECT_EQ(isonepoly(c), 1);
    freepoly(c);

    poly *empty = newpoly(70, 0);
    c = xfactors(empty);
    EXPECT_EQ(c->nvars, 70);
    // The AND over no terms stays at its starting value, all ones. That includes bits 6 to 63 of
    // the second word, which stand for no variable when nvars is 70.
    EXPECT_EQ(termlist(c), (std::vector<termvec>{{~uint64_t(0), ~uint64_t(0)}}));
    freepoly(c);

    poly *single = makepoly(130, {{3, 65, 130}});
    c = xfactors(single);
    EXPECT_EQ(termlist(c), termlist(single));
    freepoly(c);

    // x100 and x130 are each missing from some term, while x2, x65 and x129 are in all three, one
    // in each of the three words.
    poly *common = makepoly(130, {{2, 65, 100, 129}, {2, 65, 129}, {1, 2, 65, 129, 130}});
    poly *expect = makepoly(130, {{2, 65, 129}});
    c = xfactors(common);
    EXPECT_EQ(termlist(c), termlist(expect));
    for (poly *p : {c, withone, empty, single, common, expect}) freepoly(p);
}

TEST(content, divxfactorsremovesthecontentonly)
{
    poly *f = makepoly(3, {{1, 3}, {1, 2}});
    poly *g = divxfactors(f);
    poly *expect = makepoly(3, {{3}, {2}});
    EXPECT_EQ(termlist(g), termlist(expect));
    // A second build of the same terms, to show that divxfactors left its argument unchanged.
    poly *again = makepoly(3, {{1, 3}, {1, 2}});
    EXPECT_EQ(termlist(f), termlist(again));
    freepoly(g);

    // Content x1*x65 in two words; the term equal to it becomes 1.
    poly *wide = makepoly(130, {{1, 65, 130}, {1, 2, 65}, {1, 65}});
    poly *wideexpect = makepoly(130, {{130}, {2}, {}});
    g = divxfactors(wide);
    EXPECT_EQ(termlist(g), termlist(wideexpect));
    freepoly(g);

    poly *nocontent = makepoly(3, {{1}, {2}});
    g = divxfactors(nocontent);
    EXPECT_EQ(termlist(g), termlist(nocontent));
    freepoly(g);

    poly *empty = newpoly(5, 0);
    g = divxfactors(empty);
    EXPECT_EQ(g->nvars, 5);
    EXPECT_EQ(g->nterms, 0);
    EXPECT_EQ(g->terms, nullptr);
    for (poly *p : {g, f, expect, again, wide, wideexpect, nocontent, empty}) freepoly(p);
}

// x1 and x64 are bits 0 and 63 of word 0, x65 is bit 0 of word 1, and x130 is bit 1 of word 2,
// hence the value 2. The constant term adds nothing. The caller owns the array and releases it
// with free.
TEST(content, indetspolyistheoroftheterms)
{
    poly *f = makepoly(130, {{1, 64}, {65}, {130}, {}});
    uint64_t *v = indetspoly(f);
    EXPECT_EQ(v[0], (uint64_t(1) << 63) | 1);
    EXPECT_EQ(v[1], uint64_t(1));
    EXPECT_EQ(v[2], uint64_t(2));
    std::free(v);
    freepoly(f);

    // No terms still gives an array, filled with zeros; only zero variables, below, give a null
    // pointer.
    poly *empty = newpoly(70, 0);
    v = indetspoly(empty);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v[0], 0u);
    EXPECT_EQ(v[1], 0u);
    std::free(v);
    freepoly(empty);

    poly *novars = newpoly(0, 2);
    EXPECT_EQ(indetspoly(novars), nullptr);
    freepoly(novars);
}

// Compares both results with plain loops over all terms, for several thread counts. With 80
// variables a term takes 2 words, so 600000 terms make 1200000 words, more than eight slices of
// 131072.
TEST(content, contentandvarsistheandandtheoroftheterms)
{
    struct shape {
        int32_t nvars, nterms, ands;
    };
    // Slices of 131072 words, up to eight; wide terms (4096 words and more)
    // are folded a term at a time.
    for (shape s : {shape{10, 40, 2}, shape{80, 600000, 1}, shape{700, 100000, 1},
                    shape{300000, 60, 1}, shape{0, 3, 1}})
        for (int32_t threads : {1, 3, 8}) {
            SCOPED_TRACE("nvars=" + std::to_string(s.nvars) +
                         " nterms=" + std::to_string(s.nterms) +
                         " threads=" + std::to_string(threads));
            std::mt19937_64 rng(uint64_t(s.nvars * 131 + s.nterms + threads));
            int32_t w = termsize(s.nvars);
            // Bit 0 of the top word in every term, so that both folds have
            // bits.
            poly *f = wordterms(rng, s.nvars, s.nterms, s.ands);
            for (int32_t k = 0; w > 0 && k < s.nterms; k++) f->terms[size_t(k) * w + w - 1] |= 1;
            // Each fold starts from its neutral value: all ones for AND, all zeros for OR.
            termvec all(size_t(w), ~uint64_t(0)), any(size_t(w), 0);
            for (const termvec &t : termlist(f))
                for (int32_t j = 0; j < w; j++) {
                    all[size_t(j)] &= t[size_t(j)];
                    any[size_t(j)] |= t[size_t(j)];
                }
            setthreads(threads);
            // The spare word keeps data() pointing at real storage when there are no variables and
            // w is 0. It is dropped again before the comparison.
            termvec vars(size_t(w) + 1, 0);
            poly *c = contentandvars(f, vars.data());
            EXPECT_EQ(termlist(c), std::vector<termvec>{all});
            vars.pop_back();
            EXPECT_EQ(vars, any);
            freepoly(c);
            freepoly(f);
        }
    // The count set in the loop outlives it, so this ends the forced value before later tests run.
    setthreads(0);
}

// ---------------------------------------------------------------------------
//  Projection
// ---------------------------------------------------------------------------

std::vector<termvec> projectlist(const poly *f, const termvec &mask)
{
    // The mask is passed as a bare pointer, so it must hold termsize(nvars) words.
    poly *p = project(f, mask.data());
    std::vector<termvec> out = termlist(p);
    EXPECT_EQ(p->nvars, f->nvars);
    freepoly(p);
    return out;
}

TEST(project, statedexamples)
{
    // (x1 + x2)*(x3 + 1) = x1*x3 + x2*x3 + x1 + x2
    poly *f = makepoly(3, {{1, 3}, {2, 3}, {1}, {2}});
    // As words the terms are 5, 6, 1 and 2. Mask 3 leaves 1, 2, 1, 2, so 2 and 1 remain; mask 4
    // leaves 4, 4, 0, 0, so 4 and 0 remain; mask 0 leaves the constant term alone.
    EXPECT_EQ(projectlist(f, {3}), (std::vector<termvec>{{2}, {1}}));
    EXPECT_EQ(projectlist(f, {4}), (std::vector<termvec>{{4}, {0}}));
    EXPECT_EQ(projectlist(f, {0}), (std::vector<termvec>{{0}}));
    // A full mask changes no term, but project still returns descending order, so f must be sorted
    // before the lists can match.
    sortpoly(f);
    EXPECT_EQ(projectlist(f, {~uint64_t(0)}), termlist(f));
    freepoly(f);

    poly *two = makepoly(3, {{1, 2}, {1, 3}});
    EXPECT_EQ(projectlist(two, {1}), (std::vector<termvec>{{1}}));
    poly *three = makepoly(3, {{1, 2}, {3}, {1, 3}, {1}});
    EXPECT_EQ(projectlist(three, {1}), (std::vector<termvec>{{1}, {0}}));
    poly *empty = newpoly(3, 0);
    // The temporary vector lives until the end of this statement, which is long enough for the
    // call that reads it.
    poly *p = project(empty, std::vector<uint64_t>{7}.data());
    EXPECT_EQ(p->nterms, 0);
    EXPECT_EQ(p->terms, nullptr);
    for (poly *q : {p, two, three, empty}) freepoly(q);
}

// Checks project against the set-based reference. With no variables, all 60 terms are the same
// empty term and must collapse into one.
TEST(project, agreeswithdistinctmaskedterms)
{
    struct shape {
        int32_t nvars, nterms;
    };
    for (shape s : {shape{10, 49}, shape{10, 50}, shape{64, 49}, shape{64, 50}, shape{130, 49},
                    shape{130, 50}, shape{130, 400}, shape{200, 1000}, shape{0, 60}})
        for (uint64_t seed = 1; seed <= 5; seed++) {
            SCOPED_TRACE("nvars=" + std::to_string(s.nvars) + " nterms=" + std::to_string(s.nterms) +
                         " seed=" + std::to_string(seed));
            std::mt19937_64 rng(seed * 7919 + uint64_t(s.nvars * 31 + s.nterms));
            poly *f = randomterms(rng, s.nvars, s.nterms, 2, true);
            termvec mask(size_t(termsize(s.nvars)));
            // Each bit is set with chance 1/4. Bits above nvars may be set as well, which is
            // harmless because the terms have none there.
            for (uint64_t &m : mask) m = rng() & rng();
            poly *before = copypoly(f);
            EXPECT_EQ(projectlist(f, mask), projected(f, mask));
            EXPECT_EQ(termlist(f), termlist(before));
            freepoly(f);
            freepoly(before);
        }
}

TEST(project, bothmasksatoncegivebothprojectionsonanythreadcount)
{
    struct shape {
        int32_t nvars, nterms, ands;
    };
    // Up to three threads' slices of 32768 terms.
    for (shape s : {shape{10, 60, 1}, shape{80, 100000, 3}, shape{130, 70000, 5},
                    shape{700, 34000, 6}, shape{0, 60, 1}})
        for (uint64_t seed = 1; seed <= 2; seed++) {
            std::mt19937_64 rng(seed * 104729 + uint64_t(s.nvars * 31 + s.nterms));
            poly *f = wordterms(rng, s.nvars, s.nterms, s.ands);
            // Canonical order too: neighbours then often agree on a mask.
            if (seed == 2) sortpoly(f);
            termvec mask(size_t(termsize(s.nvars)));
            for (uint64_t &m : mask) m = rng() & rng();
            termvec complement(mask.size());
            for (size_t j = 0; j < mask.size(); j++) complement[j] = ~mask[j];
            // Computed once outside the thread loop, as one answer must hold for 1, 3 and 8
            // threads.
            std::vector<termvec> g = projected(f, mask), h = projected(f, complement);
            for (int32_t threads : {1, 3, 8}) {
                SCOPED_TRACE("nvars=" + std::to_string(s.nvars) +
                             " nterms=" + std::to_string(s.nterms) +
                             " seed=" + std::to_string(seed) +
                             " threads=" + std::to_string(threads));
                setthreads(threads);
                poly *pg, *ph;
                // Both results come back through the pointers and are freed by the caller. The two
                // project calls below must give the same lists one mask at a time.
                projectpair(f, mask.data(), &pg, &ph);
                EXPECT_EQ(termlist(pg), g);
                EXPECT_EQ(termlist(ph), h);
                EXPECT_EQ(projectlist(f, mask), g);
                EXPECT_EQ(projectlist(f, complement), h);
                freepoly(pg);
                freepoly(ph);
            }
            freepoly(f);
        }
    setthreads(0);
}

// ---------------------------------------------------------------------------
//  Shifts
// ---------------------------------------------------------------------------

// v shifted towards higher bits by s, one bit at a time.
termvec shiftedbits(const termvec &v, int64_t s)
{
    // The slow but plain reference for shiftbits. Bit 63 shifted by 1 lands in bit 0 of the next
    // word; bits pushed past the last word are lost, and a shift by the full width or more leaves
    // zeros.
    int64_t bits = int64_t(v.size()) * 64;
    termvec out(v.size(), 0);
    for (int64_t b = 0; b + s < bits; b++)
        if ((v[b / 64] >> (b % 64)) & 1) out[(b + s) / 64] |= uint64_t(1) << ((b + s) % 64);
    return out;
}

// The shifts include whole multiples of 64, where no bits are carried between words, and amounts
// at and beyond the full width, where the result must be zero.
TEST(shift, shiftbitsagreeswithbitwiseshift)
{
    std::mt19937_64 rng(42);
    for (int32_t w : {1, 2, 3, 5})
        for (int32_t s : {0, 1, 5, 63, 64, 65, 127, 128, 129, 64 * w - 1, 64 * w, 64 * w + 3, 1000})
            for (int rep = 0; rep < 4; rep++) {
                SCOPED_TRACE("w=" + std::to_string(w) + " s=" + std::to_string(s));
                termvec v(size_t(w), 0);
                for (uint64_t &x : v) x = rng();
                // Only the top bit of each word is set, so a small shift moves every bit across a
                // word boundary. For w = 2 and s = 1, the bit of word 0 becomes bit 0 of word 1
                // and that of word 1 drops out.
                if (rep == 0)
                    for (uint64_t &x : v) x = uint64_t(1) << 63;
                termvec got = v;
                shiftbits(got.data(), w, s);
                EXPECT_EQ(got, shiftedbits(v, s));
            }
}

// x64 becomes x65 and so crosses into the second word, while the constant term has no bit to move
// and stays as it is.
TEST(shift, shiftpolyshiftseveryterm)
{
    poly *f = makepoly(130, {{1, 64}, {65}, {}});
    shiftpoly(f, 1);
    poly *expect = makepoly(130, {{2, 65}, {66}, {}});
    EXPECT_EQ(termlist(f), termlist(expect));
    freepoly(f);
    freepoly(expect);
}

// The refusal must come even for w = 0, so the check can't depend on there being words to shift.
TEST(shift, negativeshiftisrefused)
{
    for (int32_t w : {0, 1, 3}) {
        SCOPED_TRACE("w=" + std::to_string(w));
        EXPECT_TRUE(exitswith([&] {
            uint64_t v[3] = {1, 2, 3};
            shiftbits(v, w, -1);
        }, "shiftbits s must be nonnegative\n"));
    }
    EXPECT_TRUE(exitswith([] {
        poly *f = makepoly(3, {{1}});
        shiftpoly(f, -1);
    }, "shiftbits s must be nonnegative\n"));
    // With no terms there is nothing to shift, so the negative amount goes unnoticed and the child
    // ends normally without output.
    outcome r = inchild([] {
        poly *f = newpoly(3, 0);
        shiftpoly(f, -1);
        freepoly(f);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

} // namespace
