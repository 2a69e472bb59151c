// Compacted polynomials: the draws at the kept words are the full vector's,
// and the program prints the same lines whatever variable count above the
// variables used it is given.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>

#include "run.h"
#include "compact.h"
#include "testutil.h"

using mulmod10::detail::currentrun;
using mulmod10::detail::drawpoint;
using mulmod10::detail::fullvariable;
using mulmod10::detail::keptnumbers;
using mulmod10::detail::keptscope;

namespace {

using mulmod10::monomial;
using mulmod10::polynomial;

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
        int32_t n = 64 * kept.count;
        uint64_t *point;
        {
            keptscope scope(&kept);
            point = drawpoint(n);
        }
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
    {
        keptscope scope(&kept);
        EXPECT_EQ(currentrun().kept, &kept);
        EXPECT_EQ(fullvariable(0), 192);
        EXPECT_EQ(fullvariable(65), 577);
        EXPECT_EQ(fullvariable(128), 700); // none: one past the variables
        EXPECT_EQ(keptnumbers(), words);
    }
    EXPECT_EQ(currentrun().kept, nullptr);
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

// A product of three random factors on x1..x40 (blocks of 12) times the
// content x38*x40, its terms in a random order: hundreds of terms, so that
// the factorizer's timing line is printed too.
poly *spreadproduct(std::mt19937_64 &rng)
{
    poly *f = makepoly(40, {{38, 40}});
    for (int32_t b = 0; b < 3; b++) {
        poly *factor = newpoly(40, 0);
        while (factor->nterms < 9) {
            poly *term = newpoly(40, 1);
            for (int32_t v = 12 * b; v < 12 * b + 12; v++)
                if (rng() % 2) setbit(v, term->terms);
            poly *sum = addpoly(factor, term);
            freepoly(factor);
            freepoly(term);
            factor = sum;
        }
        poly *product = mulpoly(f, factor);
        freepoly(f);
        freepoly(factor);
        f = product;
    }
    return f;
}

// The terms of f as lines: indices (bits false) or a string of 0 and 1 of
// width characters.
std::string lines(const poly *f, bool bits, int32_t width)
{
    std::string out;
    for (const std::vector<uint64_t> &term : termlist(f)) {
        std::string line = bits ? std::string(size_t(width), '0') : "";
        for (int32_t v = 0; v < f->nvars; v++) {
            if (!(term[size_t(v / 64)] >> (v % 64) & 1)) continue;
            if (bits)
                line[size_t(v + 1)] = '1';
            else
                line += (line.empty() ? "" : " ") + std::to_string(v + 1);
        }
        out += (line.empty() ? "[]" : line) + "\n";
    }
    return out;
}

// What every way in gives, the variable count written as N: the header's
// n=... and the JSON "n".
std::string withcount(std::string out, const std::string &n)
{
    for (const std::string &mark : {std::string("n="), std::string("\"n\": ")})
        for (size_t at = 0; (at = out.find(mark + n, at)) != std::string::npos; at += mark.size())
            out.replace(at + mark.size(), n.size(), "N");
    return out;
}

TEST(compact, everywayinprintsthesameforanyvariablecount)
{
    // The same polynomial read with a variable count just above its
    // variables and with 10^6: the terms keep the words used, on every way
    // in, so the runs print the same lines (the two points drawn at the
    // variables used are those of the full vector).
    std::mt19937_64 rng(20261225);
    poly *f = spreadproduct(rng);
    std::string program = text(f);
    std::string anf = program.substr(0, program.size() - 2) + "\n";
    for (size_t at = 0; (at = anf.find('+', at)) != std::string::npos; at += 3) anf.replace(at, 1, " + ");
    std::string programfile = tempfile(program), anffile = tempfile(anf);
    std::string monomialfile = tempfile(lines(f, false, 0)), bitfile = tempfile(lines(f, true, 41));
    struct wayin {
        const char *name;
        std::vector<std::string> options;
        std::string file;     // read as FILE, or from standard input with "-"
        bool standardinput;
    };
    const wayin ways[] = {
        {"program", {}, programfile, false},
        {"program from standard input", {}, program, true},
        {"json", {"--json"}, programfile, false},
        {"json from standard input", {"--json"}, program, true},
        {"anf", {"--format=anf"}, anffile, false},
        {"anf json", {"--json", "--format=anf"}, anffile, false},
        {"monomials", {"--format=monomials"}, monomialfile, false},
        {"bits from standard input", {"--format=bits"}, lines(f, true, 41), true},
        {"bits json", {"--json", "--format=bits"}, bitfile, false},
    };
    for (const wayin &way : ways) {
        SCOPED_TRACE(way.name);
        std::string first;
        for (const std::string n : {"41", "1000000"}) {
            std::vector<std::string> args = way.options;
            args.push_back(n);
            args.push_back(way.standardinput ? "-" : way.file);
            fullrun r = way.standardinput ? runwithinput(args, way.file)
                                          : fullrun{0, runprogram(args).out, ""};
            EXPECT_EQ(r.status, 0) << n;
            std::string out = withcount(masktimes(r.out), n);
            EXPECT_NE(out.find("x38*x40"), std::string::npos) << out;
            if (first.empty())
                first = out;
            else
                EXPECT_EQ(out, first) << n;
        }
    }
    // The embedding interface: the file, the text and the monomials.
    std::string listed;
    for (int32_t n : {41, 1000000}) {
        std::ostringstream a, b, c;
        a << mulmod10::factorfile(programfile, n);
        b << mulmod10::factor(program, n);
        polynomial monomials;
        for (const std::vector<uint64_t> &term : termlist(f)) {
            monomial m;
            for (int32_t v = 0; v < 40; v++)
                if (term[size_t(v / 64)] >> (v % 64) & 1) m.push_back(v + 1);
            monomials.push_back(m);
        }
        c << mulmod10::factor(monomials, n);
        EXPECT_EQ(a.str(), b.str()) << n;
        EXPECT_EQ(a.str(), c.str()) << n;
        if (listed.empty())
            listed = a.str();
        else
            EXPECT_EQ(a.str(), listed) << n;
    }
    freepoly(f);
}

} // namespace
