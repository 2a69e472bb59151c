// genprod: the product it writes reads back, has one distinct term per choice
// of factor terms and the requested content, depends on the seed alone, and
// facpoly splits it into factors of the requested term counts that multiply
// back to it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

// One term as bit words: the variable with bit number i is bit i % 64 of word i / 64. As vectors,
// terms compare by value, which the set lookup and the duplicate check below rely on.
typedef std::vector<uint64_t> term;

// Swaps the last path component of FACPOLY_EXE for tools/genprod, so /b/facpoly gives
// /b/tools/genprod.
std::string genprodpath()
{
    std::string exe = FACPOLY_EXE;
    return exe.substr(0, exe.rfind('/')) + "/tools/genprod";
}

// Runs genprod with its standard output captured and its summary dropped.
outcome rungenprod(const std::vector<std::string> &args)
{
    std::string path = genprodpath();
    return inchild([&] {
        // The pointers refer to the strings in path and args, which must stay alive and unchanged
        // until execv; execv also needs the closing null pointer.
        std::vector<char *> argv{const_cast<char *>(path.c_str())};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        // The redirection carries over execv. Exit codes 126 and 127 keep a failed redirection or
        // a failed execv apart from genprod's own 0 and 1.
        if (!std::freopen("/dev/null", "w", stderr)) _exit(126);
        execv(path.c_str(), argv.data());
        _exit(127);
    });
}

// One request to genprod. counts has one entry per factor and leaves out the content, which is the
// number of variables shared by all terms.
struct product {
    int32_t n;
    std::vector<int32_t> counts;
    int32_t content;
    int32_t seed;
};

// The separator goes before each entry but the first, so {3, 5} gives "3,5", the form -t takes.
std::string commalist(const std::vector<int32_t> &counts)
{
    std::string list;
    for (int32_t t : counts) list += (list.empty() ? "" : ",") + std::to_string(t);
    return list;
}

// A file that cannot be opened gives an empty string, not an error.
std::string filetext(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The path of the file that genprod wrote for p.
std::string generate(const product &p)
{
    std::string path = tempfile("");
    outcome r = rungenprod({"-n", std::to_string(p.n), "-t", commalist(p.counts), "-c",
                            std::to_string(p.content), "-s", std::to_string(p.seed), "-o",
                            path});
    // EXPECT, since gtest's ASSERT macros need a void function; after a failed run the caller
    // still gets the path and goes on.
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");
    return path;
}

// The total is 64 bits wide from the start, so the multiplication is not done in 32 bits.
int64_t termproduct(const std::vector<int32_t> &counts)
{
    int64_t total = 1;
    for (int32_t t : counts) total *= t;
    return total;
}

// The AND of all terms: the variables common to every term.
term common(const std::vector<term> &terms)
{
    // All ones is the neutral start for AND. At least one term is required, as the first one sets
    // the width.
    term all(terms.front().size(), ~uint64_t(0));
    for (const term &t : terms)
        for (size_t j = 0; j < t.size(); j++) all[j] &= t[j];
    return all;
}

int32_t popcount(const term &t)
{
    int32_t bits = 0;
    for (uint64_t word : t) bits += __builtin_popcountll(word);
    return bits;
}

// The polynomials after "f%d := " in a run's listing.
std::vector<std::vector<term>> listedfactors(int32_t n, const std::string &out)
{
    std::vector<std::vector<term>> factors;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // Only a line that begins with f and holds the mark counts as a factor; mark + 4 skips the
        // four characters of " := ".
        size_t mark = line.find(" := ");
        if (line.rfind("f", 0) != 0 || mark == std::string::npos) continue;
        poly *f = readtext(n, line.substr(mark + 4));
        factors.push_back(termlist(f));
        freepoly(f);
    }
    return factors;
}

// True when f is the product of the factors: their variable sets are
// disjoint, the term counts multiply to f's, and every term of f restricted
// to a factor's variables is a term of that factor (f's terms are distinct,
// so f then holds every product term exactly once).
bool isproduct(const std::vector<term> &f, const std::vector<std::vector<term>> &factors)
{
    // The variables of the factors handled so far; a factor that meets them again ends the check,
    // so x cannot occur in two factors.
    term seen(f.front().size(), 0);
    int64_t total = 1;
    std::vector<term> masks;
    for (const std::vector<term> &g : factors) {
        term mask(seen.size(), 0);
        for (const term &t : g)
            for (size_t j = 0; j < t.size(); j++) mask[j] |= t[j];
        for (size_t j = 0; j < mask.size(); j++)
            if (mask[j] & seen[j]) return false;
        for (size_t j = 0; j < mask.size(); j++) seen[j] |= mask[j];
        masks.push_back(mask);
        total *= int64_t(g.size());
    }
    // Factors of 3 and 5 terms need 15 terms in f. A single-term factor, such as the content,
    // leaves the total unchanged.
    if (total != int64_t(f.size())) return false;
    for (size_t i = 0; i < factors.size(); i++) {
        std::set<term> terms(factors[i].begin(), factors[i].end());
        // Each term is taken by copy, because the masking below must not alter f for the next
        // factor.
        for (term t : f) {
            for (size_t j = 0; j < t.size(); j++) t[j] &= masks[i][j];
            if (!terms.count(t)) return false;
        }
    }
    return true;
}

// Every count is prime. Term counts multiply over disjoint variables, so a factor of 13 terms can
// split only by a single-term factor, and the expected counts are definite. The sizes cover terms
// of one to three words, with and without content.
const product products[] = {
    {12, {3, 5}, 0, 1},           {20, {2, 3, 7}, 2, 2},       {40, {5, 11, 13}, 4, 3},
    {10, {13}, 2, 4},             {64, {2, 3, 5, 7, 11}, 3, 5}, {100, {17, 19}, 5, 6},
    {130, {31, 37}, 0, 7},
};

TEST(genprod, readsbackasdistinctproducttermswiththecontent)
{
    for (const product &p : products) {
        SCOPED_TRACE("seed " + std::to_string(p.seed));
        poly *f = readtext(p.n, filetext(generate(p)));
        std::vector<term> terms = termlist(f);
        EXPECT_EQ(f->nterms, termproduct(p.counts));
        // adjacent_find compares neighbours only, so this needs equal terms to stand side by side
        // in termlist's order.
        EXPECT_EQ(std::adjacent_find(terms.begin(), terms.end()), terms.end());
        EXPECT_EQ(popcount(common(terms)), p.content);
        freepoly(f);
    }
}

TEST(genprod, facpolyfindsthefactorsofthegiventermcounts)
{
    for (const product &p : products) {
        SCOPED_TRACE("seed " + std::to_string(p.seed));
        std::string path = generate(p);
        outcome run = runprogram({std::to_string(p.n), path});
        ASSERT_EQ(run.status, 0) << run.out;
        std::vector<std::vector<term>> factors = listedfactors(p.n, run.out);
        std::vector<int32_t> expected = p.counts, found;
        // The content is listed as one more factor of a single term: counts 2, 3, 7 with content 2
        // must give 1, 2, 3, 7. Both lists are sorted, so the order of the listing does not
        // matter.
        if (p.content > 0) expected.push_back(1);
        for (const std::vector<term> &g : factors) found.push_back(int32_t(g.size()));
        std::sort(expected.begin(), expected.end());
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, expected);
        poly *f = readtext(p.n, filetext(path));
        EXPECT_TRUE(isproduct(termlist(f), factors));
        freepoly(f);
    }
}

TEST(genprod, theseedalonedecidesthefile)
{
    product p{50, {7, 11, 13}, 3, 9};
    std::string first = filetext(generate(p));
    EXPECT_EQ(filetext(generate(p)), first);
    p.seed = 10;
    EXPECT_NE(filetext(generate(p)), first);
    EXPECT_EQ(first.back(), '\n');
    // The first newline is also the last character, so the file is a single line.
    EXPECT_EQ(first.find('\n'), first.size() - 1);
    EXPECT_EQ(first[first.size() - 2], ';');
}

TEST(genprod, badargumentsprintonelineandexit1)
{
    const std::string usage = "usage: genprod -n N -t T1,T2,...,Tk [-c C] [-v V] [-s SEED] [-o FILE]";
    const std::string counts =
        "genprod: -t must list term counts from 2 to 2147483647, separated by commas";
    // The limits behind some cases: content 4 of 5 variables leaves one for two factors; 3
    // variables have only 2^3 = 8 distinct terms, fewer than 9; 65536 * 65536 is 2^32, above
    // 2147483647; two terms without content may share no variable.
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{}, usage},
        {{"-n", "5"}, usage},
        {{"-t", "2,3"}, usage},
        {{"-n", "5", "-t"}, usage},
        {{"-n", "5", "-t", "2,3", "-q", "1"}, usage},
        {{"-n", "0", "-t", "2,3"}, "genprod: -n must be a whole number from 1 to 536870911"},
        {{"-n", "5x", "-t", "2,3"}, "genprod: -n must be a whole number from 1 to 536870911"},
        {{"-n", "5", "-t", "1,3"}, counts},
        {{"-n", "5", "-t", "2,,3"}, counts},
        {{"-n", "5", "-t", "2,3,"}, counts},
        {{"-n", "5", "-t", "2,3", "-s", "-1"},
         "genprod: -s must be a whole number from 0 to 9223372036854775807"},
        {{"-n", "5", "-t", "2,3", "-c", "4"},
         "genprod: 2 factors need at least 2 variables besides the 4 of the content"},
        {{"-n", "5", "-t", "9,3"}, "genprod: factor 1: 9 distinct terms do not fit in 3 variables"},
        {{"-n", "64", "-t", "65536,65536"},
         "genprod: the product of the term counts must be at most 2147483647"},
        {{"-n", "200", "-t", "2,2"},
         "genprod: factor 1: no draw of 2 distinct terms without content over 100 variables in "
         "500000 tries"},
        {{"-n", "5", "-t", "2,3", "-o", "/nonexistent/dir/file"},
         "genprod: cannot write /nonexistent/dir/file"},
    };
    for (const auto &c : cases) {
        outcome r = rungenprod(c.args);
        EXPECT_EQ(r.status, 1) << c.line;
        // rungenprod drops standard error, so the message must come on standard output, and with
        // nothing else.
        EXPECT_EQ(r.out, c.line + "\n");
    }
}

} // namespace
