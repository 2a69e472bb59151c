// The embedding interface (factor.hpp): results in the program's notation and
// order, the program's diagnostics as errors, no global of the C interface
// touched, random products multiplied back by an independent reference, and
// two threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "factor.hpp"
#include "run.h"
#include "output.h"
#include "testutil.h"

using mulmod10::detail::readtext;

namespace {

using mulmod10::factorization;
using mulmod10::monomial;
using mulmod10::polynomial;

std::string listing(const factorization &r)
{
    std::ostringstream out;
    out << r;
    return out.str();
}

// The lines "fK := ...;" of a program run, in order.
std::string factorlines(const std::string &out)
{
    std::string lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind('f', 0) == 0 && line.find(" := ") != std::string::npos) lines += line + "\n";
    return lines;
}

// The last line of a program run, without its newline.
std::string lastline(const std::string &out)
{
    std::string text = out;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    size_t start = text.rfind('\n');
    return start == std::string::npos ? text : text.substr(start + 1);
}

// What factor() says about text: its listing, or "error: " and what().
std::string embedded(const std::string &text, int32_t nvars)
{
    try {
        return listing(mulmod10::factor(text, nvars));
    } catch (const mulmod10::error &e) {
        return std::string("error: ") + e.what();
    }
}

// What the program says about the same text with n variables, in the same
// form: its factor lines, or "error: " and its diagnostic line.
std::string programsays(const std::string &text, int32_t n)
{
    outcome o = runprogram({std::to_string(n), tempfile(text)});
    if (o.status == 0) return factorlines(o.out);
    return "error: " + lastline(o.out);
}

// ---------------------------------------------------------------------------
//  Results
// ---------------------------------------------------------------------------

struct resultcase {
    const char *text;
    int32_t nvars;
    monomial content;
    std::vector<polynomial> factors;
    const char *listing;
};

TEST(factor, resultsinprogramorder)
{
    const resultcase cases[] = {
        {"x5*x1*x3+x5*x1*x4+x5*x2*x3+x5*x2*x4;", 5, {5}, {{{2}, {1}}, {{4}, {3}}},
         "f1 := x2+x1;\nf2 := x5;\nf3 := x4+x3;\n"},
        {"x1*x3+x1*x4+x2*x3+x2*x4", -1, {}, {{{2}, {1}}, {{4}, {3}}},
         "f1 := x2+x1;\nf2 := x4+x3;\n"},
        {"x1*x3+x1*x4+x2*x3+x2*x4;", 6, {}, {{{2}, {1}}, {{4}, {3}}},
         "f1 := x2+x1;\nf2 := x4+x3;\n"},
        {"x1*x2+x1*x3+x2*x3+1;", -1, {}, {{{2, 3}, {1, 3}, {1, 2}, {}}},
         "f1 := x2*x3+x1*x3+x1*x2+1;\n"},
        {"x1*x2+x1;", 2, {1}, {{{2}, {}}}, "f1 := x2+1;\nf2 := x1;\n"},
        {"x1*x3;", 3, {1, 3}, {}, "f1 := x1*x3;\n"},
        {"1;", 0, {}, {}, "f1 := 1;\n"},
        {"x1*x2\xff+x3", -1, {1, 2}, {}, "f1 := x1*x2;\n"},
        {"  y2 * y1 +\n y1 # comment\n ;rest", -1, {1}, {{{2}, {}}},
         "f1 := y2+1;\nf2 := y1;\n"},
    };
    for (const resultcase &c : cases) {
        SCOPED_TRACE(c.text);
        factorization r = mulmod10::factor(c.text, c.nvars);
        EXPECT_EQ(r.content, c.content);
        EXPECT_EQ(r.factors, c.factors);
        EXPECT_EQ(listing(r), c.listing);
        EXPECT_EQ(listing(r), programsays(c.text, r.nvars));
    }
}

TEST(factor, countsandvariables)
{
    factorization r = mulmod10::factor("x3*x1+x3*x2+x4*x1+x4*x2;", -1);
    EXPECT_EQ(r.nvars, 4);
    EXPECT_EQ(r.letter, 'x');
    EXPECT_EQ(r.termsread, 4);
    EXPECT_EQ(r.termsleft, 4);
    EXPECT_EQ(mulmod10::factor("A1*A2+A1", 9).letter, 'A');
    EXPECT_EQ(mulmod10::factor("A1*A2+A1", 9).nvars, 9);
    // A file and a monomial list give what the same text gives.
    std::string text = "x1*x3+x1*x4+x2*x3+x2*x4+x5*x1*x3+x5*x1*x4+x5*x2*x3+x5*x2*x4;";
    std::string expected = listing(mulmod10::factor(text));
    EXPECT_EQ(listing(mulmod10::factorfile(tempfile(text))), expected);
    polynomial monomials = {{1, 3}, {4, 1}, {2, 3}, {2, 4}, {5, 1, 3}, {1, 4, 5}, {5, 2, 3}, {2, 5, 4}};
    EXPECT_EQ(listing(mulmod10::factor(monomials)), expected);
    // Equal terms cancel in pairs, as in the program.
    r = mulmod10::factor("x1*x3+x2+x1*x3+x2+x2+x1*x2+x1*x2+x1*x2");
    EXPECT_EQ(r.termsread, 8);
    EXPECT_EQ(r.termsleft, 2);
    EXPECT_EQ(listing(r), "f1 := x1+1;\nf2 := x2;\n");
    EXPECT_EQ(listing(r), programsays("x1*x3+x2+x1*x3+x2+x2+x1*x2+x1*x2+x1*x2", 3));
    EXPECT_EQ(listing(mulmod10::factor("x1+x1")), "f1 := 0;\n");
}

TEST(factor, monomiallistsasthetextreadsthem)
{
    // Repeated variables count once; the empty monomial is 1; no monomial is 0.
    EXPECT_EQ(listing(mulmod10::factor(polynomial{{2, 2, 1}, {1}})), "f1 := x2+1;\nf2 := x1;\n");
    EXPECT_EQ(listing(mulmod10::factor(polynomial{{}})), "f1 := 1;\n");
    factorization zero = mulmod10::factor(polynomial{}, 3);
    EXPECT_EQ(zero.factors, std::vector<polynomial>{polynomial{}});
    EXPECT_EQ(listing(zero), "f1 := 0;\n");
}

// ---------------------------------------------------------------------------
//  The other notations
// ---------------------------------------------------------------------------

mulmod10::options informat(mulmod10::notation format)
{
    mulmod10::options opt;
    opt.format = format;
    return opt;
}

// One row of tests/notationcases.txt: a notation, N (-1: left out), a text.
struct notationcase {
    std::string notation;
    int32_t nvars;
    std::string text;
};

std::vector<notationcase> notationcases()
{
    std::ifstream in(std::string(FACPOLY_SOURCE_DIR) + "/tests/notationcases.txt");
    std::vector<notationcase> cases;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        size_t tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
        std::string count = line.substr(tab1 + 1, tab2 - tab1 - 1), text;
        for (size_t k = tab2 + 1; k < line.size(); k++) {
            bool newline = line[k] == '\\' && k + 1 < line.size() && line[k + 1] == 'n';
            text += newline ? '\n' : line[k];
            k += newline;
        }
        cases.push_back({line.substr(0, tab1), count == "-" ? -1 : std::stoi(count), text});
    }
    return cases;
}

// What a front end says of one polynomial: its factor lines, variable
// count, terms read and terms left.
struct said {
    std::string lines;
    int64_t nvars, termsread, termsleft;
    bool operator==(const said &o) const
    {
        return lines == o.lines && nvars == o.nvars && termsread == o.termsread &&
               termsleft == o.termsleft;
    }
};

std::ostream &operator<<(std::ostream &out, const said &s)
{
    return out << s.lines << "n=" << s.nvars << " read=" << s.termsread << " left=" << s.termsleft;
}

said saidby(const factorization &r)
{
    return said{listing(r), r.nvars, r.termsread, r.termsleft};
}

// The program's listing and JSON line on the file at path.
said programsaid(const mulmod10::notationinfo &info, int32_t nvars, const std::string &path)
{
    std::vector<std::string> args = {std::string("--format=") + info.option};
    if (nvars >= 0) args.push_back(std::to_string(nvars));
    args.push_back(path);
    std::string lines = factorlines(runprogram(args).out);
    args.insert(args.begin(), "--json");
    std::string json = runprogram(args).out;
    size_t at = json.find("\"n\": ");
    long long n = -1, read = -1, left = -1;
    if (at == std::string::npos ||
        std::sscanf(json.c_str() + at, "\"n\": %lld, \"terms_read\": %lld, \"terms\": %lld", &n,
                    &read, &left) != 3)
        return said{json, -1, -1, -1};
    return said{lines, n, read, left};
}

// Every notation of the table: the program and the embedding interface (on
// the text and on the file) say the same of every row of
// tests/notationcases.txt (python/tests/test_facpoly.py holds Python to it).
TEST(notations, everyfrontendagrees)
{
    std::vector<notationcase> cases = notationcases();
    for (const mulmod10::notationinfo &info : mulmod10::notations())
        EXPECT_TRUE(std::any_of(cases.begin(), cases.end(),
                                [&](const notationcase &c) { return c.notation == info.name; }))
            << "no row for " << info.name;
    for (const notationcase &c : cases) {
        SCOPED_TRACE(c.notation + ": " + c.text);
        const mulmod10::notationinfo *info = mulmod10::findnotation(c.notation);
        ASSERT_NE(info, nullptr);
        std::string path = tempfile(c.text);
        said program = programsaid(*info, c.nvars, path);
        factorization r = mulmod10::factor(c.text, c.nvars, informat(info->id));
        EXPECT_EQ(r.first, info->first);
        EXPECT_EQ(saidby(r), program);
        EXPECT_EQ(saidby(mulmod10::factorfile(path, c.nvars, informat(info->id))), program);
    }
    factorization r =
        mulmod10::factor("0 1\n0 2\n3 1\n3 2\n", -1, informat(mulmod10::notation::monomials));
    EXPECT_EQ(r.factors, (std::vector<polynomial>{{{3}, {0}}, {{2}, {1}}}));
}

// Terms that all cancel (or none at all) are the zero polynomial in every
// notation: one factor without monomials, no content, listed as the program
// lists it.
TEST(notations, thezeropolynomialisaresult)
{
    using mulmod10::notation;
    const struct {
        const char *text;
        notation format;
        int64_t termsread;
    } cases[] = {
        {"x1*x2+x1*x2;", notation::program, 2},
        {"x1+x3+x1+x3", notation::program, 4},
        {"x0*x1 + x0*x1\n", notation::anf, 2},
        {"0 1\n1 0\n", notation::monomials, 2},
        {"# none\n", notation::monomials, 0},
        {"0110:2\n", notation::bits, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        for (const factorization &r : {mulmod10::factor(c.text, -1, informat(c.format)),
                                       mulmod10::factorfile(tempfile(c.text), -1, informat(c.format))}) {
            EXPECT_EQ(r.factors, std::vector<polynomial>{polynomial{}});
            EXPECT_EQ(r.content, monomial{});
            EXPECT_EQ(r.termsread, c.termsread);
            EXPECT_EQ(r.termsleft, 0);
            EXPECT_EQ(listing(r), "f1 := 0;\n");
        }
    }
    EXPECT_EQ(listing(mulmod10::factor("x1*x2+x1*x2;", 2)), programsays("x1*x2+x1*x2;", 2));
}

TEST(notations, errorsnametheplace)
{
    using mulmod10::notation;
    const struct {
        const char *text;
        notation format;
        const char *what;
    } cases[] = {
        {"x0*x1 + y\n", notation::anf,
         "1:10: unexpected end of line: expecting a number after the letters of a name"},
        {"x0 + x1\n\nx2 + 1\n", notation::anf, "3: a second polynomial: one a call"},
        {"# nothing\n", notation::anf, "no polynomial line"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::string what, filewhat;
        try {
            mulmod10::factor(c.text, -1, informat(c.format));
        } catch (const mulmod10::error &e) {
            what = e.what();
        }
        EXPECT_EQ(what, c.what);
        std::string path = tempfile(c.text);
        try {
            mulmod10::factorfile(path, -1, informat(c.format));
        } catch (const mulmod10::error &e) {
            filewhat = e.what();
        }
        bool placed = std::isdigit(static_cast<unsigned char>(c.what[0]));
        EXPECT_EQ(filewhat, path + (placed ? ":" : ": ") + c.what);
    }
    try {
        mulmod10::factorfile("/nonexistent/facpoly", -1, informat(notation::bits));
        ADD_FAILURE() << "no error";
    } catch (const mulmod10::error &e) {
        EXPECT_STREQ(e.what(), "/nonexistent/facpoly: cannot open the file: No such file or directory");
    }
}

TEST(factor, printsanypolynomial)
{
    std::ostringstream out;
    mulmod10::writepolynomial(out, {{1, 70}, {3}, {}}, 'z');
    mulmod10::writepolynomial(out, {});
    EXPECT_EQ(out.str(), "z1*z70+z3+1;0;");
}

// ---------------------------------------------------------------------------
//  Errors: the program's line, nothing printed, nothing left allocated
// ---------------------------------------------------------------------------

TEST(factor, errorsarethediagnosticsoftheprogram)
{
    const struct {
        const char *text;
        int32_t nvars;
    } cases[] = {
        {"x1*x3+x2*x4+x1*y2;", 4}, {"x1+x2\t;", 2},       {"x1+x;", 2},
        {"x0", 3},                 {"x4", 3},              {"x1 x2;", 3},
        {"x1**x2", 3},             {"x1*;", 3},            {"", 3},
        {"  # only a comment", 3}, {"+x1", 3},             {"x99999999999", 3},
        {"x99999999999", -1},      {"X1*x2", 3},           {"x1+\xc3", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::string said = printed([&] { EXPECT_EQ(embedded(c.text, c.nvars).rfind("error: ", 0), 0u); });
        EXPECT_EQ(said, "");
        int32_t n = c.nvars >= 0 ? c.nvars : 536870911;
        EXPECT_EQ(embedded(c.text, c.nvars), programsays(c.text, n));
    }
}

// A fault of the text says where the reader stood (the last character it
// read), the same from a text and from a file, across the reader's pieces;
// what() stays the program's line.
TEST(factor, readerrorssaywherethereaderstood)
{
    const std::string longline = "x1+" + std::string(1100, ' ') + "+y2";
    const struct {
        std::string text;
        int32_t line, column;
        const char *what;
    } cases[] = {
        {"x1+x2\t;", 1, 6, "getsym: unexpected character \t"},
        {"x1\n + x2*(x3)", 2, 7, "getsym: unexpected character ("},
        {"x1*x3+x2*x4+x1;", 1, 12, "variable out of range x4"},
        {"# c\n\nx1*;", 3, 4, "expecting a term 0"},
        {"", 1, 1, "generror: expecting expecting a term but got \xff"},
        {longline, 1, 1105, "generror: expecting expecting a term but got y"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        std::string path = tempfile(c.text);
        for (bool file : {false, true}) {
            try {
                file ? mulmod10::factorfile(path, 3) : mulmod10::factor(c.text, 3);
                ADD_FAILURE() << "no error";
            } catch (const mulmod10::readerror &e) {
                EXPECT_EQ(std::string(e.what()), c.what);
                EXPECT_EQ(e.line(), c.line);
                EXPECT_EQ(e.column(), c.column);
                EXPECT_EQ(e.path(), file ? path : "");
            }
        }
    }
}

// factorfile's result for text written to a file, in embedded's form.
std::string embeddedfile(const std::string &text, int32_t nvars)
{
    try {
        return listing(mulmod10::factorfile(tempfile(text), nvars));
    } catch (const mulmod10::error &e) {
        return std::string("error: ") + e.what();
    }
}

// A text read from memory is read as a file holding its bytes: token soups
// with comments, 0 bytes, bytes 255 and runs of blanks that put tokens and
// comments across the 1023-byte pieces.
TEST(factor, textsreadasfilesholdingthem)
{
    const std::string pieces[] = {"x1", "x2", "x12", "*", "+", "1", " ", "\n", "# note\n", "#",
                                  ";", std::string(1, '\0'), "\xff", "x", "y3", "\t"};
    std::mt19937_64 rng(15);
    for (int s = 0; s < 300; s++) {
        std::string text;
        int32_t count = int32_t(rng() % 40);
        for (int32_t k = 0; k < count; k++) {
            if (rng() % 8 == 0) text += std::string(rng() % 1500, ' ');
            // Mostly well-formed terms, so that many texts read to the end.
            text += rng() % 2 ? std::string(k ? "+" : "") + "x" + std::to_string(1 + rng() % 12)
                              : pieces[rng() % (sizeof pieces / sizeof pieces[0])];
        }
        SCOPED_TRACE("text " + std::to_string(s));
        int32_t nvars = rng() % 3 ? 12 : -1;
        EXPECT_EQ(embedded(text, nvars), embeddedfile(text, nvars));
    }
}

TEST(factor, refusedargumentsandfiles)
{
    EXPECT_EQ(embedded("x1", 536870912), "error: variable count must be a whole number from 0 to 536870911");
    try {
        mulmod10::factorfile("/nonexistent/facpoly", 3);
        ADD_FAILURE() << "no error";
    } catch (const mulmod10::error &e) {
        EXPECT_STREQ(e.what(), "Error: could not open file /nonexistent/facpoly");
    }
    for (int32_t v : {0, -2, 5}) {
        try {
            mulmod10::factor(polynomial{{1}, {v}}, 4);
            ADD_FAILURE() << "no error for " << v;
        } catch (const mulmod10::error &e) {
            EXPECT_EQ(std::string(e.what()), "variable out of range x" + std::to_string(v));
        }
    }
    // A generator that repeats its draws cannot certify a split.
    mulmod10::options stuck;
    stuck.mult = 1; // every draw is 0
    EXPECT_THROW(
        {
            try {
                mulmod10::factor("x1*x3+x1*x4+x2*x3+x2*x4", -1, stuck);
            } catch (const mulmod10::error &e) {
                EXPECT_STREQ(e.what(), "facpoly: no certified split at 16 pairs of points: the "
                                       "generator (mult, seed) repeats its draws");
                throw;
            }
        },
        mulmod10::error);
    // Beyond one term array: refused, not a crash.  The terms keep the words
    // their variables fall in: 100 terms of x1 are one word each, but one
    // monomial on 2^16 words and 2^13 monomials in all need 2^29 words.
    EXPECT_EQ(mulmod10::factor(polynomial(100, monomial{1}), 536870911).termsleft, 0);
    polynomial wide(8192);
    for (int32_t k = 0; k < 65536; k++) wide[0].push_back(64 * k + 1);
    try {
        mulmod10::factor(wide, 536870911);
        ADD_FAILURE() << "no error";
    } catch (const mulmod10::error &e) {
        EXPECT_STREQ(e.what(), "array too large: one array holds at most 536870911 words");
    }
}

// Inside a call the core's failure paths throw; the factorizer's stop carries
// the cofactor's line.
TEST(factor, thefactorizersstopthrowswithitsline)
{
    poly *f = readtext(5, "x1*x2+x1*x3+x1*x4+x1*x5");
    uint64_t p1[5] = {3, 5, 7, 11, 13}, p2[5] = {17, 19, 23, 29, 31};
    mulmod10::options opt;
    opt.mult = 1;
    poly *g = nullptr, *h = nullptr;
    int64_t ticks[3] = {0, 0, 0};
    std::string what;
    try {
        mulmod10::detail::callscope scope(opt, 1);
        facsplit(f, p1, p2, &g, &h, ticks);
    } catch (const mulmod10::error &e) {
        what = e.what();
    }
    freepoly(f);
    EXPECT_EQ(what, "h = y5+y4+y3+y2;");
}

TEST(factor, globalsoftheCinterfaceuntouched)
{
    mult = 5;
    seed = 6;
    counter = 7;
    variable = 'q';
    symbol = 8;
    bindex = 9;
    lastch = 10;
    std::strcpy(buffer, "mine");
    mulmod10::factor("x1*x3+x1*x4+x2*x3+x2*x4");
    embedded("x1+y1", 3);
    EXPECT_EQ(mult, 5u);
    EXPECT_EQ(seed, 6u);
    EXPECT_EQ(counter, 7u);
    EXPECT_EQ(variable, 'q');
    EXPECT_EQ(symbol, 8);
    EXPECT_EQ(bindex, 9);
    EXPECT_EQ(lastch, 10);
    EXPECT_STREQ(buffer, "mine");
}

// ---------------------------------------------------------------------------
//  Random products against an independent reference
// ---------------------------------------------------------------------------

// Polynomials as sets of monomials (sorted variable lists), sums mod 2.
using termset = std::map<monomial, int>;

termset times(const termset &a, const termset &b)
{
    termset c;
    for (const auto &s : a)
        for (const auto &t : b) {
            monomial m;
            std::set_union(s.first.begin(), s.first.end(), t.first.begin(), t.first.end(),
                           std::back_inserter(m));
            c[m] ^= 1;
        }
    for (auto it = c.begin(); it != c.end();) it = it->second ? std::next(it) : c.erase(it);
    return c;
}

termset setof(const polynomial &p)
{
    termset s;
    for (const monomial &m : p) s[m] ^= 1;
    return s;
}

struct product {
    termset terms;
    std::string text;
};

// A random product of 1 to 4 factors on disjoint shuffled variables of
// 1..n, sometimes times a content variable; its terms and its text.
product randomproduct(std::mt19937_64 &rng, int32_t n)
{
    std::vector<int32_t> vars(static_cast<size_t>(n));
    for (int32_t v = 0; v < n; v++) vars[size_t(v)] = v + 1;
    std::shuffle(vars.begin(), vars.end(), rng);
    product f{{{monomial{}, 1}}, ""};
    size_t next = 0;
    int32_t k = int32_t(rng() % 4) + 1;
    for (int32_t j = 0; j < k && next + 2 <= vars.size(); j++) {
        size_t width = std::min(vars.size() - next, size_t(2 + rng() % 5));
        termset factor;
        int32_t terms = int32_t(2 + rng() % 6);
        for (int32_t t = 0; t < terms; t++) {
            monomial m;
            for (size_t i = 0; i < width; i++)
                if (rng() & 1) m.push_back(vars[next + i]);
            std::sort(m.begin(), m.end());
            factor[m] ^= 1;
        }
        f.terms = times(f.terms, factor);
        next += width;
    }
    if (next < vars.size() && rng() % 2) f.terms = times(f.terms, {{monomial{vars[next]}, 1}});
    if (f.terms.empty()) f.terms[monomial{}] = 1;
    for (const auto &t : f.terms) {
        if (!f.text.empty()) f.text += "+";
        std::string term;
        for (int32_t v : t.first) term += (term.empty() ? "x" : "*x") + std::to_string(v);
        f.text += term.empty() ? "1" : term;
    }
    return f;
}

// The factors' variable sets, each sorted; they must be disjoint.
bool disjointfactors(const factorization &r)
{
    std::vector<int32_t> owner(size_t(r.nvars) + 1, -1);
    for (size_t j = 0; j < r.factors.size(); j++)
        for (const monomial &m : r.factors[j])
            for (int32_t v : m) {
                if (owner[size_t(v)] >= 0 && owner[size_t(v)] != int32_t(j)) return false;
                owner[size_t(v)] = int32_t(j);
            }
    return true;
}

termset multipliedback(const factorization &r)
{
    termset back{{r.content, 1}};
    for (const polynomial &p : r.factors) back = times(back, setof(p));
    return back;
}

// The C interface's factor lines for text, read and factored as the program
// does (progress lines dropped).
std::string cinterface(const std::string &text, int32_t n)
{
    std::string lines;
    printed([&] {
        mult = UINT64_C(0x5851f42d4c957f2b);
        seed = 1;
        poly *f = readtext(n, text);
        polylist *list = facpoly(f);
        int32_t k = 1;
        for (const polylist *node = list; node; node = node->next)
            lines += "f" + std::to_string(k++) + " := " + ::text(node->factor, variable);
        freepolylist(list);
    });
    return lines;
}

TEST(factor, randomproductsmultiplybackasthecinterfacefactors)
{
    std::mt19937_64 rng(12);
    for (int s = 0; s < 300; s++) {
        product f = randomproduct(rng, 3 + int32_t(rng() % 30));
        SCOPED_TRACE("product " + std::to_string(s) + ": " + f.text);
        factorization r = mulmod10::factor(f.text);
        EXPECT_EQ(multipliedback(r), f.terms);
        EXPECT_TRUE(disjointfactors(r));
        EXPECT_EQ(listing(r), cinterface(f.text, r.nvars));
        polynomial monomials;
        for (const auto &t : f.terms) monomials.push_back(t.first);
        std::shuffle(monomials.begin(), monomials.end(), rng);
        EXPECT_EQ(listing(mulmod10::factor(monomials, r.nvars)), listing(r));
    }
}

// Another seed draws other points; the factorization, being unique, stays.
TEST(factor, anyseedgivesthesamefactors)
{
    std::mt19937_64 rng(13);
    for (int s = 0; s < 50; s++) {
        product f = randomproduct(rng, 20);
        SCOPED_TRACE("product " + std::to_string(s) + ": " + f.text);
        mulmod10::options opt;
        opt.seed = rng();
        EXPECT_EQ(listing(mulmod10::factor(f.text, 20, opt)), listing(mulmod10::factor(f.text, 20)));
    }
}

// ---------------------------------------------------------------------------
//  Hosts with globals of the C interface's names
// ---------------------------------------------------------------------------

std::vector<std::string> embedhosts()
{
    std::vector<std::string> hosts;
    std::istringstream in(EMBEDHOSTS);
    for (std::string host; std::getline(in, host, ',');) hosts.push_back(host);
    return hosts;
}

outcome runhost(const std::string &host, int32_t n, const std::string &path)
{
    return inchild([&] {
        // With the shared library the dynamic linker binds the library's own
        // references to the host's globals of the same names (that is how ELF
        // shares data); AddressSanitizer reports the pair, which is harmless
        // since the embedding interface never touches them, as the host
        // checks by their values.
        setenv("ASAN_OPTIONS", "detect_odr_violation=0", 1);
        std::string count = std::to_string(n);
        execl(host.c_str(), host.c_str(), count.c_str(), path.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    });
}

TEST(hosts, linkwiththeirownglobalsandkeepthem)
{
    std::vector<std::string> hosts = embedhosts();
    ASSERT_GE(hosts.size(), 1u);
    std::string product = tempfile("x5*x1*x3+x5*x1*x4+x5*x2*x3+x5*x2*x4;");
    std::string bad = tempfile("x1+y2");
    for (const std::string &host : hosts) {
        SCOPED_TRACE(host);
        outcome o = runhost(host, -1, product);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, factorlines(runprogram({"5", product}).out));
        o = runhost(host, 3, bad);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, "error: generror: expecting unexpected variable but got y\n");
    }
}

// ---------------------------------------------------------------------------
//  Threads
// ---------------------------------------------------------------------------

// Two threads factoring at once get what one thread gets after the other,
// errors included.
TEST(threads, twoatonce)
{
    std::mt19937_64 rng(14);
    std::vector<std::string> texts;
    for (int s = 0; s < 40; s++) texts.push_back(randomproduct(rng, 40).text);
    texts.push_back("x1+y2");
    texts.push_back("x1*x2*x3+x1+x5;x9");
    std::vector<std::string> expected;
    for (const std::string &t : texts) expected.push_back(embedded(t, 40));
    std::vector<std::string> got[2];
    auto work = [&](int which) {
        for (int round = 0; round < 3; round++)
            for (const std::string &t : texts) got[which].push_back(embedded(t, 40));
    };
    std::thread one(work, 0), two(work, 1);
    one.join();
    two.join();
    for (int which = 0; which < 2; which++)
        for (size_t k = 0; k < got[which].size(); k++)
            EXPECT_EQ(got[which][k], expected[k % texts.size()]) << "thread " << which << ", text " << k;
}

} // namespace
