// Boolean divisors against an independent reference: the truth table of f
// over all 2^n points (n <= 16), the annihilators of degree <= d found by
// elimination over every on-set point, compared in dimension and span.
#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <thread>
#include <unordered_set>
#include <vector>

#include "divisors.h"
#include "testutil.h"

using mulmod10::detail::bitrows;
using mulmod10::detail::echelonize;
using mulmod10::detail::echelonown;
using mulmod10::detail::flipbit;

namespace {

using mulmod10::divisorsets;
using mulmod10::divisorside;

// A polynomial of n <= 16 variables as the set of its monomials' masks
// (bit i: variable i), equal monomials cancelled.
using masks = std::set<uint32_t>;

void toggle(masks &p, uint32_t m)
{
    if (!p.erase(m)) p.insert(m);
}

// The product in the Boolean ring: monomial products are unions.
masks times(const masks &a, const masks &b)
{
    masks out;
    for (uint32_t x : a)
        for (uint32_t y : b) toggle(out, x | y);
    return out;
}

// f's value at every point (bit x of the point: variable x).
std::vector<uint8_t> truthtable(const masks &f, int32_t n)
{
    std::vector<uint8_t> t(size_t(1) << n, 0);
    for (uint32_t m : f) t[m] ^= 1;
    for (int32_t i = 0; i < n; i++)
        for (uint32_t x = 0; x < (uint32_t(1) << n); x++)
            if (x >> i & 1) t[x] ^= t[x ^ (uint32_t(1) << i)];
    return t;
}

// The monomials of degree <= d in n variables, constant, linear, quadratic.
std::vector<uint32_t> monomialsupto(int32_t n, int32_t d)
{
    std::vector<uint32_t> out{0};
    for (int32_t i = 0; i < n; i++) out.push_back(uint32_t(1) << i);
    if (d == 2)
        for (int32_t i = 0; i < n; i++)
            for (int32_t j = i + 1; j < n; j++) out.push_back(uint32_t(1) << i | uint32_t(1) << j);
    return out;
}

// Rows of bits as vectors of words; Gaussian elimination of the test's own.
using row = std::vector<uint64_t>;

int32_t rankof(std::vector<row> rows, int32_t bits)
{
    int32_t rank = 0;
    for (int32_t c = 0; c < bits && rank < int32_t(rows.size()); c++) {
        size_t w = size_t(c) / 64;
        uint64_t bit = uint64_t(1) << (c % 64);
        size_t p = size_t(rank);
        while (p < rows.size() && !(rows[p][w] & bit)) p++;
        if (p == rows.size()) continue;
        std::swap(rows[p], rows[size_t(rank)]);
        for (size_t r = 0; r < rows.size(); r++)
            if (r != size_t(rank) && (rows[r][w] & bit))
                for (size_t k = 0; k < rows[r].size(); k++) rows[r][k] ^= rows[size_t(rank)][k];
        rank++;
    }
    return rank;
}

// The reference's view of one side: the on-set (g's truth table), the
// coordinates, and dim A_d by brute force.
struct reference {
    int32_t n, d;
    std::vector<uint8_t> onset;
    std::vector<uint32_t> coords;
    int32_t dimension; // of A_d
    int32_t affine;    // of A_1

    reference(const masks &g, int32_t vars, int32_t degree)
        : n(vars), d(degree), onset(truthtable(g, vars)), coords(monomialsupto(vars, degree))
    {
        dimension = int32_t(coords.size()) - rankof(pointrows(coords), int32_t(coords.size()));
        std::vector<uint32_t> low = monomialsupto(vars, 1);
        affine = int32_t(low.size()) - rankof(pointrows(low), int32_t(low.size()));
    }
    std::vector<row> pointrows(const std::vector<uint32_t> &cs) const
    {
        std::vector<row> rows;
        for (uint32_t x = 0; x < onset.size(); x++) {
            if (!onset[x]) continue;
            row r((cs.size() + 63) / 64, 0);
            for (size_t c = 0; c < cs.size(); c++)
                if ((cs[c] & x) == cs[c]) r[c / 64] |= uint64_t(1) << (c % 64);
            rows.push_back(r);
        }
        return rows;
    }
    // h (monomial masks) vanishes on the on-set.
    bool annihilates(const masks &h) const
    {
        std::vector<uint8_t> t = truthtable(h, n);
        for (size_t x = 0; x < t.size(); x++)
            if (t[x] && onset[x]) return false;
        return true;
    }
    row ascoords(const masks &h) const
    {
        row r((coords.size() + 63) / 64, 0);
        for (uint32_t m : h) {
            size_t c = size_t(std::find(coords.begin(), coords.end(), m) - coords.begin());
            EXPECT_LT(c, coords.size());
            if (c < coords.size()) r[c / 64] ^= uint64_t(1) << (c % 64);
        }
        return r;
    }
};

// h = g + 1 of a listed divisor, as masks.
masks annihilatorof(const mulmod10::divisor &e)
{
    masks h{0};
    for (const std::vector<int32_t> &m : e.g) {
        uint32_t mask = 0;
        for (int32_t v : m) mask |= uint32_t(1) << v;
        toggle(h, mask);
    }
    return h;
}

// One side of the library's result against the reference for the side's
// polynomial g (f or f + 1).
void compareside(const divisorside &side, const masks &g, int32_t n, int32_t d)
{
    ASSERT_EQ(side.never, g.empty());
    if (side.never) {
        EXPECT_TRUE(side.list.empty());
        return;
    }
    reference ref(g, n, d);
    EXPECT_EQ(side.affine, ref.affine);
    std::vector<row> span;
    std::vector<masks> affine;
    for (size_t i = 0; i < side.list.size(); i++) {
        masks h = annihilatorof(side.list[i]);
        EXPECT_TRUE(ref.annihilates(h)) << "element " << i << " is not implied";
        EXPECT_EQ(side.list[i].degree, i < size_t(side.affine) ? 1 : 2);
        if (i < size_t(side.affine)) affine.push_back(h);
        span.push_back(ref.ascoords(h));
    }
    // The affine multiples over all n variables, with the listed quadratic
    // part, span A_d; the listed elements are independent modulo them.
    std::vector<row> multiples;
    for (const masks &a : affine) {
        multiples.push_back(ref.ascoords(a));
        if (d == 2)
            for (int32_t j = 0; j < n; j++) multiples.push_back(ref.ascoords(times(a, {uint32_t(1) << j})));
    }
    int32_t bits = int32_t(ref.coords.size());
    int32_t w = rankof(multiples, bits);
    std::vector<row> all = multiples;
    all.insert(all.end(), span.begin() + side.affine, span.end());
    EXPECT_EQ(rankof(all, bits), ref.dimension);
    EXPECT_EQ(rankof(all, bits), w + int32_t(side.list.size()) - side.affine);
    EXPECT_EQ(rankof(std::vector<row>(span.begin(), span.begin() + side.affine), bits), side.affine);
}

// f as the library's polynomial over n variables, in canonical order.
poly *aspoly(const masks &f, int32_t n)
{
    poly *p = newpoly(n, int32_t(f.size()));
    int32_t i = 0;
    for (uint32_t m : f) {
        for (int32_t v = 0; v < n; v++)
            if (m >> v & 1) setbit(v, p->terms + size_t(i) * size_t(termsize(n)));
        i++;
    }
    sortpoly(p);
    return p;
}

divisorsets divisorsof(const masks &f, int32_t n, int32_t d)
{
    poly *p = aspoly(f, n);
    divisorsets out = mulmod10::detail::booleandivisors(p, d, nullptr);
    freepoly(p);
    return out;
}

void compare(const masks &f, int32_t n, int32_t d)
{
    divisorsets r = divisorsof(f, n, d);
    compareside(r.one, f, n, d);
    masks plusone = f;
    toggle(plusone, 0);
    compareside(r.zero, plusone, n, d);
}

// A random polynomial of terms monomials over the variables of vars, each
// variable in a monomial with chance 1/density.
masks randommasks(std::mt19937_64 &rng, const std::vector<int32_t> &vars, int32_t terms,
                  uint32_t density)
{
    masks out;
    for (int32_t t = 0; t < terms; t++) {
        uint32_t m = 0;
        for (int32_t v : vars)
            if (rng() % density == 0) m |= uint32_t(1) << v;
        toggle(out, m);
    }
    return out;
}

// The kinds of random f: a product of random factors on overlapping
// variables, a sparse random f, and factors that share variables as
// x1 + x1 x2 + x1 x3 + x2 x3 = (x1 + x2)(x1 + x3) does, times the rest.
masks randomf(std::mt19937_64 &rng, int32_t kind, int32_t n)
{
    std::vector<int32_t> all;
    for (int32_t v = 0; v < n; v++) all.push_back(v);
    std::shuffle(all.begin(), all.end(), rng);
    if (kind == 1) return randommasks(rng, all, 1 + int32_t(rng() % 40), 3);
    masks f{0};
    int32_t factors = 1 + int32_t(rng() % 4);
    for (int32_t k = 0; k < factors; k++) {
        // Each factor on a random window of the shuffled variables.
        size_t from = size_t(rng() % size_t(n)), count = 1 + size_t(rng() % 5);
        std::vector<int32_t> vars;
        for (size_t i = 0; i < count && from + i < all.size(); i++) vars.push_back(all[from + i]);
        masks phi;
        if (kind == 2) {
            masks a{uint32_t(1) << vars[0]}, b{uint32_t(1) << vars[0]};
            for (size_t i = 1; i < vars.size(); i++)
                toggle(i % 2 ? a : b, uint32_t(1) << vars[i]);
            if (rng() % 2) toggle(a, 0);
            phi = times(a, b);
        } else {
            phi = randommasks(rng, vars, 1 + int32_t(rng() % 4), 2);
        }
        f = times(f, phi);
    }
    return f;
}

// The property on seeded random f, with the sampling passes given (none:
// the checks' witnesses alone must find the space).
void againsttruthtables(uint64_t seed, int32_t rounds)
{
    std::mt19937_64 rng(seed);
    int32_t cases = 0;
    for (int32_t round = 0; round < rounds; round++) {
        int32_t kind = round % 3, n = 4 + int32_t(rng() % 13);
        int32_t d = 1 + round % 2;
        masks f = randomf(rng, kind, n);
        SCOPED_TRACE(testing::Message() << "seed " << seed << " round " << round << " kind "
                                        << kind << " n " << n << " d " << d);
        compare(f, n, d);
        cases++;
        if (testing::Test::HasFailure()) break;
    }
    EXPECT_EQ(cases, rounds);
}

TEST(Divisors, AgainstTruthTables)
{
    againsttruthtables(20261225, 120);
}

TEST(Divisors, WitnessesAloneFindTheSpace)
{
    int32_t before = mulmod10::detail::samplingpasses(0);
    againsttruthtables(7, 60);
    mulmod10::detail::samplingpasses(before);
}

TEST(Divisors, EdgeCases)
{
    // 0, 1, one variable, one monomial, x + 1, all points but one.
    masks allbutone = times({0, 1}, {0, 2});
    allbutone = times(allbutone, {0, 4});
    toggle(allbutone, 0);
    for (const masks &f : {masks{}, masks{0}, masks{1}, masks{7}, masks{0, 1}, allbutone})
        for (int32_t d = 1; d <= 2; d++) compare(f, 3, d);
}

// The annihilators' text as h = g + 1 in printing order, "1" for the constant.
std::string listing(const divisorside &s)
{
    std::string out;
    for (const mulmod10::divisor &e : s.list) {
        std::string g;
        for (const std::vector<int32_t> &m : e.g) {
            if (!g.empty()) g += "+";
            std::string name;
            for (int32_t v : m) name += (name.empty() ? "x" : "*x") + std::to_string(v);
            g += name.empty() ? "1" : name;
        }
        out += g + (e.fresh ? " new" : "") + "\n";
    }
    return out;
}

TEST(Divisors, ProductOfContentAndAFactorPrintedShort)
{
    // f = x0 x1 (x2 + x3 + x4 x5), factored as the program factors it.
    masks f = times({3}, {4, 8, 48});
    poly *p = aspoly(f, 6);
    polylist *factors = facpoly(copypoly(p));
    divisorsets r = mulmod10::detail::booleandivisors(p, 2, factors);
    // The affine part x0 + 1, x1 + 1; the quadratic part h, x4 h, x5 h for
    // h = x2 + x3 + x4 x5 + 1, each reduced to its shortest echelon form.
    EXPECT_EQ(listing(r.one), "x0\nx1\nx2+x3+x4+x2*x4+x3*x4\nx2+x3+x5+x2*x5+x3*x5\nx2+x3+x4*x5\n");
    EXPECT_EQ(r.one.affine, 2);
    EXPECT_FALSE(r.zero.never);
    freepolylist(factors);
    freepoly(p);
}

TEST(Divisors, SharedVariablesGiveFreshLinearEquations)
{
    // x1 + x1 x2 + x1 x3 + x2 x3 = (x1 + x2)(x1 + x3): irreducible, yet
    // f = 1 gives x1 + x2 = 1 and x1 + x3 = 1.
    masks f{2, 6, 10, 12};
    poly *p = aspoly(f, 4);
    polylist *factors = facpoly(copypoly(p));
    divisorsets r = mulmod10::detail::booleandivisors(p, 2, factors);
    EXPECT_EQ(r.one.affine, 2);
    EXPECT_EQ(listing(r.one), "x1+x2 new\nx1+x3 new\n");
    freepolylist(factors);
    freepoly(p);
}

} // namespace

namespace {

// A large f whose passes and checks split over threads: (x0 + x1)(x0 + x2)
// x3 times a random polynomial of the variables 4 .. 39.
poly *largef()
{
    std::mt19937_64 rng(7);
    int32_t n = 40;
    std::vector<int32_t> rest;
    for (int32_t v = 4; v < n; v++) rest.push_back(v);
    std::vector<std::vector<uint64_t>> terms;
    int32_t w = termsize(n);
    const uint64_t shared[4] = {0x9, 0xb, 0xd, 0xe}; // x0 x3, x0 x1 x3, x0 x2 x3, x1 x2 x3
    poly *f = newpoly(n, 4 * 20000);
    for (int32_t i = 0; i < 20000; i++) {
        std::vector<uint64_t> r = randomterm(rng, n, rest, 3);
        for (int32_t k = 0; k < 4; k++) {
            uint64_t *t = f->terms + size_t(4 * i + k) * size_t(w);
            for (int32_t j = 0; j < w; j++) t[j] = r[size_t(j)];
            t[0] |= shared[k];
        }
    }
    sortpoly(f);
    cancelpoly(f);
    return f;
}

TEST(Divisors, SameForEveryThreadCount)
{
    poly *f = largef();
    std::string first;
    for (int32_t threads : {1, 3, 8}) {
        setthreads(threads);
        divisorsets r = mulmod10::detail::booleandivisors(f, 2, nullptr);
        std::string text = listing(r.one) + "|" + listing(r.zero);
        if (first.empty()) first = text;
        EXPECT_EQ(text, first) << threads << " threads";
    }
    setthreads(0);
    // x0 + x1 + 1, x0 + x2 + 1, x3 + 1 first (pivots x1, x2, x3).
    EXPECT_EQ(first.substr(0, 27), "x0+x1 new\nx0+x2 new\nx3 new\n");
    freepoly(f);
}

TEST(Divisors, TooManyUnknownsFailWithOneLine)
{
    // 256 variables used: 1 + 256 + 256 * 255 / 2 = 32897 unknowns.
    poly *f = newpoly(256, 256);
    for (int32_t v = 0; v < 256; v++) setbit(v, f->terms + size_t(v) * 4);
    EXPECT_TRUE(exitswith([&] { mulmod10::detail::booleandivisors(f, 2, nullptr); },
                          "divisors: 256 variables used need 32897 unknowns for degree 2, more "
                          "than the limit of 32768\n"));
    // Degree 1 takes them: f = 1 is the one equation x0 + ... + x255 = 1.
    EXPECT_EQ(mulmod10::detail::booleandivisors(f, 1, nullptr).one.list.size(), 1u);
    freepoly(f);
}

} // namespace

namespace {

// The program's lines for --divisors, exactly, on small files.
TEST(Divisors, ProgramListing)
{
    std::string anf = tempfile("x0*x1*x2 + x0*x1*x3 + x0*x1*x4*x5\nk1 + k1*k2 + k1*k3 + k2*k3\n");
    std::string zero = tempfile("x1+x1;");
    std::string mon = tempfile("0 1 2\n0 1 3\n0 1 4 5\n");
    struct row {
        std::vector<std::string> args;
        int status;
        std::string out;
    } rows[] = {
        {{"--divisors", "--quiet", "--format=anf", anf}, 0,
         "f1 := x4*x5+x3+x2;\nf2 := x0*x1;\n"
         "f = 1 implies x0 = 1\nf = 1 implies x1 = 1\n"
         "f = 1 implies x2+x3+x4+x2*x4+x3*x4 = 1\nf = 1 implies x2+x3+x5+x2*x5+x3*x5 = 1\n"
         "f = 1 implies x2+x3+x4*x5 = 1\nf = 0 implies no equation of degree <= 2\n"
         "f1 := k2*k3+k1*k3+k1*k2+k1;\n"
         "f = 1 implies k1+k2 = 1 (new)\nf = 1 implies k1+k3 = 1 (new)\n"
         "f = 0 implies k1+k1*k2+k1*k3+k2*k3+1 = 1\n"},
        {{"--divisors=1", "--quiet", "3", zero}, 0,
         "f1 := 0;\nf = 1 never holds: no equation\nf = 0 implies no equation of degree <= 1\n"},
        {{"--divisors=1", "--json", "--format=monomials", mon}, 0,
         "{\"index\": 1, \"file\": \"" + mon + "\", \"n\": 6, \"terms_read\": 3, \"terms\": 3, "
         "\"content\": \"x0*x1\", \"factors\": [\"x4*x5+x3+x2\"], \"structure\": [{\"variables\": "
         "[\"x2\", \"x3\", \"x4\", \"x5\"], \"terms\": 3, \"degree\": 2}], \"divisors\": {\"one\": [{\"g\": \"x0\", "
         "\"degree\": 1, \"new\": false}, {\"g\": \"x1\", \"degree\": 1, \"new\": false}], "
         "\"zero\": []}}\n"},
        {{"--divisors=3", "--format=anf", anf}, 1, ""},
    };
    for (const row &r : rows) {
        outcome o = runprogram(r.args);
        EXPECT_EQ(o.status, r.status) << r.args[0];
        EXPECT_EQ(o.out, r.out) << r.args[0];
    }
}

} // namespace

namespace {

// The library's own elimination against echelonize (M4RI where installed)
// on random rows of every shape: full, short of rank, wider than tall,
// columns past a word and past a strip.
TEST(Divisors, OwnEliminationAsM4RI)
{
    const uint64_t seed = 99;
    std::mt19937_64 rng(seed);
    for (int32_t round = 0; round < 60; round++) {
        int32_t rows = 1 + int32_t(rng() % 300), cols = 1 + int32_t(rng() % 300);
        int32_t rank = 1 + int32_t(rng() % 300);
        bitrows a(cols), b(cols), basis(cols);
        for (int32_t i = 0; i < rank; i++) {
            uint64_t *r = basis.add();
            for (int32_t c = 0; c < cols; c++)
                if (rng() % 3 == 0) flipbit(r, c);
        }
        // Each row a random combination of the basis rows.
        for (int32_t i = 0; i < rows; i++) {
            uint64_t *r = a.add();
            for (int32_t j = 0; j < basis.count; j++)
                if (rng() % 2)
                    for (int32_t k = 0; k < a.words; k++) r[k] ^= basis.row(j)[k];
            b.append(r);
        }
        SCOPED_TRACE(testing::Message() << "seed " << seed << " round " << round << " rows "
                                        << rows << " cols " << cols);
        ASSERT_EQ(echelonown(a), echelonize(b));
        for (int32_t i = 0; i < a.count; i++)
            for (int32_t k = 0; k < a.words; k++) ASSERT_EQ(a.row(i)[k], b.row(i)[k]) << i;
    }
}

} // namespace

namespace {

// Calls on several threads at once (one eliminates in M4RI, the others by
// the own elimination) give the one result.
TEST(Divisors, CallsAtOnceAgree)
{
    std::string text = "x1*x2*x3+x1*x2*x4+x1*x2*x5*x6+x7*x8*x1*x2;";
    mulmod10::divisorsets want = mulmod10::divisors(text);
    std::vector<std::thread> threads;
    std::vector<int> same(6, 0);
    for (int t = 0; t < 6; t++)
        threads.emplace_back([&, t] {
            mulmod10::divisorsets r = mulmod10::divisors(text);
            same[size_t(t)] = listing(r.one) == listing(want.one) &&
                              listing(r.zero) == listing(want.zero);
        });
    for (std::thread &t : threads) t.join();
    for (int t = 0; t < 6; t++) EXPECT_TRUE(same[size_t(t)]) << t;
    EXPECT_EQ(want.one.affine, 2);
}

} // namespace

namespace {

// A monomial of up to 128 variables.
using wide = std::pair<uint64_t, uint64_t>;

struct widehash {
    size_t operator()(const wide &m) const { return std::hash<uint64_t>()(m.first * 31 + m.second); }
};

using widepoly = std::unordered_set<wide, widehash>;

void togglewide(widepoly &p, const wide &m)
{
    if (!p.erase(m)) p.insert(m);
}

wide widemonomial(const std::vector<int32_t> &vars)
{
    wide m{0, 0};
    for (int32_t v : vars) (v < 64 ? m.first : m.second) |= uint64_t(1) << (v % 64);
    return m;
}

// (The two helpers below serve only where the published superpolies stand
// beside the checkout; a clone elsewhere builds without them.)
// A published superpoly as its publishers read it: one monomial a line of
// 0-based indices, an empty line before the first monomial the constant 1,
// a monomial listed twice cancelled.
[[maybe_unused]] widepoly readsuperpoly(const std::string &path)
{
    widepoly f;
    FILE *file = std::fopen(path.c_str(), "r");
    EXPECT_NE(file, nullptr) << path;
    if (!file) return f;
    char line[4096];
    bool seen = false, constant = false;
    while (std::fgets(line, sizeof line, file)) {
        std::vector<int32_t> vars;
        for (char *p = line; *p;) {
            char *end;
            long v = std::strtol(p, &end, 10);
            if (end == p) break;
            vars.push_back(int32_t(v));
            p = end;
        }
        if (vars.empty()) {
            constant |= !seen;
            continue;
        }
        seen = true;
        togglewide(f, widemonomial(vars));
    }
    std::fclose(file);
    if (constant) togglewide(f, wide{0, 0});
    return f;
}

// Whether p * (g + 1) = 0 in the Boolean ring, multiplied out.
[[maybe_unused]] bool annihilated(const widepoly &p, const mulmod10::divisor &e)
{
    widepoly h{wide{0, 0}};
    for (const std::vector<int32_t> &m : e.g) togglewide(h, widemonomial(m));
    widepoly product;
    for (const wide &a : p)
        for (const wide &b : h) togglewide(product, wide{a.first | b.first, a.second | b.second});
    return product.empty();
}

TEST(Divisors, PublishedSuperpoliesCheckedByMultiplyingOut)
{
#if !defined(FACPOLY_SUPERPOLYS)
    GTEST_SKIP() << "no published superpolies beside the checkout";
#else
    mulmod10::options opt;
    opt.format = mulmod10::notation::monomials;
    int32_t elements = 0;
    for (const char *name : {"constant_3.txt", "constant_4.txt", "plain_5.txt", "plain_6.txt",
                             "repeats_1.txt", "repeats_2.txt"}) {
        std::string path = std::string(FACPOLY_SUPERPOLYS) + "/" + name;
        SCOPED_TRACE(path);
        widepoly f = readsuperpoly(path), plusone = f;
        togglewide(plusone, wide{0, 0});
        mulmod10::divisorsets r = mulmod10::divisorsfile(path, 2, -1, opt);
        EXPECT_EQ(r.one.never, f.empty());
        for (const mulmod10::divisor &e : r.one.list) EXPECT_TRUE(annihilated(f, e));
        for (const mulmod10::divisor &e : r.zero.list) EXPECT_TRUE(annihilated(plusone, e));
        elements += int32_t(r.one.list.size() + r.zero.list.size());
    }
    std::printf("divisors of the published superpolies: %d elements, each checked\n", elements);
    EXPECT_GT(elements, 0);
#endif
}

} // namespace
