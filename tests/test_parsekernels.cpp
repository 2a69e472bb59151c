// The parse kernels against a slow reference of the tight form: on seeded
// random texts with odd bytes at random places, every kernel of this build
// reads only terms the reference reads, each to the same words, stops at the
// start of a term and leaves it and the terms after it zero; on clean texts
// every kernel reads up to its limit.  The readers on each kernel are in
// test_textpar.cpp.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fieldops.h"
#include "output.h"
#include "parsekernels.h"
#include "testutil.h"

using mulmod10::detail::parsekernel;
using mulmod10::detail::parsekernelat;
using mulmod10::detail::parsekernelchosen;
using mulmod10::detail::parsekernelcount;
using mulmod10::detail::parsekerneloffered;
using mulmod10::detail::scalarkernel;
using mulmod10::detail::tightform;

namespace {

// The reference: the terms of the tight form from text's start, each ended
// by "+" (letter, a first digit 1 to 9, at most 9 digits, a value at most n,
// "*" between factors), into words of w words a term; each term's offset,
// and one more for where the last one ends.
struct reference {
    std::vector<uint64_t> words;
    std::vector<size_t> starts;
};

bool tightfactor(const std::string &text, size_t &at, const tightform &form, uint64_t *term)
{
    if (at >= text.size() || text[at] != char(form.letter)) return false;
    size_t first = ++at;
    uint64_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - first < 10)
        value = value * 10 + uint64_t(text[at++] - '0');
    size_t digits = at - first;
    if (digits == 0 || digits > 9 || text[first] == '0' || value > uint64_t(form.n)) return false;
    term[(value - 1) / 64] |= uint64_t(1) << ((value - 1) % 64);
    return true;
}

reference referenceparse(const std::string &text, const tightform &form)
{
    reference r;
    size_t at = 0;
    r.starts.push_back(0);
    for (;;) {
        std::vector<uint64_t> term(size_t(form.w), 0);
        bool ended = false;
        while (tightfactor(text, at, form, term.data())) {
            char next = at < text.size() ? text[at++] : 0;
            if (next == '+') ended = true;
            if (next != '*') break;
        }
        if (!ended) return r;
        r.words.insert(r.words.end(), term.begin(), term.end());
        r.starts.push_back(at);
    }
}

// Tight terms over n variables, and, when dirty, now and then a factor or
// byte that ends the tight form: every fault of the readers' tests (a
// leading zero, another letter, a number above n or of 4 to 10 digits, a
// doubled sign, a missing number) and the bytes of the careful path (blanks,
// a comment, ";", 0, 255, a "1").
std::string randomtight(std::mt19937_64 &rng, int32_t n, bool dirty)
{
    using namespace std::string_literals;
    const std::string odd[] = {" ", "\n", "\t", "#+\n", ";", "\0"s, "\xff", "1", "x0", "x01",
                               "X1", "y1", "**", "++", "*+", "x", "x" + std::to_string(n + 1),
                               "x999", "x1000", "x1234", "x123456789", "x1234567890",
                               "x" + std::to_string(n) + " "};
    std::string s;
    int32_t terms = 1 + int32_t(rng() % 200);
    for (int32_t t = 0; t < terms; t++) {
        int32_t factors = 1 + int32_t(rng() % (rng() % 4 == 0 ? 40 : 9));
        for (int32_t k = 0; k < factors; k++) {
            if (k) s += "*";
            if (dirty && rng() % 150 == 0)
                s += odd[rng() % (sizeof odd / sizeof odd[0])];
            else
                s += "x" + std::to_string(1 + rng() % uint64_t(n));
        }
        s += "+";
    }
    return s;
}

// The kernels this build holds and the processor runs.
std::vector<const parsekernel *> offeredkernels()
{
    std::vector<const parsekernel *> kernels;
    for (int32_t i = 0; i < parsekernelcount(); i++)
        if (parsekerneloffered(parsekernelat(i))) kernels.push_back(&parsekernelat(i));
    return kernels;
}

const int32_t counts[] = {1, 9, 10, 63, 64, 65, 80, 99, 100, 102, 127, 128};

TEST(parsekernels, readonlywhatthereferencereads)
{
    for (const parsekernel *kernel : offeredkernels()) {
        for (uint64_t seed = 1; seed <= 2000; seed++) {
            std::mt19937_64 rng(seed);
            int32_t n = counts[rng() % (sizeof counts / sizeof counts[0])];
            tightform form{'x', n, termsize(n)};
            std::string text = randomtight(rng, n, rng() % 4 != 0);
            reference want = referenceparse(text, form);
            int64_t terms = int64_t(want.starts.size()) - 1;
            int64_t limit = 1 + int64_t(rng() % uint64_t(terms + 5));
            // The bytes the kernel may read end at a random place, on a
            // terminator as the readers' texts do.
            size_t length = rng() % 3 == 0 ? size_t(rng() % (text.size() + 1)) : text.size();
            std::vector<unsigned char> bytes(text.begin(), text.begin() + ptrdiff_t(length));
            bytes.push_back(0);
            std::vector<uint64_t> vectors(size_t(limit) * size_t(form.w), 0);
            const unsigned char *p = bytes.data();
            int64_t got = kernel->run(p, bytes.data() + length, form, vectors.data(), limit);
            SCOPED_TRACE(std::string(kernel->name) + ", seed " + std::to_string(seed) +
                         ", n = " + std::to_string(n));
            ASSERT_GE(got, 0);
            ASSERT_LE(got, limit);
            ASSERT_LE(got, terms);
            EXPECT_EQ(size_t(p - bytes.data()), want.starts[size_t(got)]);
            for (size_t i = 0; i < vectors.size(); i++) {
                uint64_t expected = i < size_t(got) * size_t(form.w) ? want.words[i] : 0;
                ASSERT_EQ(vectors[i], expected) << "word " << i;
            }
        }
    }
}

TEST(parsekernels, cleanrunsreaduptothelimit)
{
    for (const parsekernel *kernel : offeredkernels()) {
        for (uint64_t seed = 1; seed <= 500; seed++) {
            std::mt19937_64 rng(seed);
            int32_t n = counts[rng() % (sizeof counts / sizeof counts[0])];
            tightform form{'x', n, termsize(n)};
            std::string text = randomtight(rng, n, false);
            reference want = referenceparse(text, form);
            int64_t terms = int64_t(want.starts.size()) - 1;
            int64_t limit = 1 + int64_t(rng() % uint64_t(terms));
            // Terms behind the last one read, for the widest block.
            for (int32_t k = 0; k < 64; k++) text += "x1+";
            text += ";";
            std::vector<uint64_t> vectors(size_t(limit) * size_t(form.w), 0);
            const unsigned char *p = reinterpret_cast<const unsigned char *>(text.data());
            const unsigned char *end = p + text.size() - 1;
            int64_t got = kernel->run(p, end, form, vectors.data(), limit);
            ASSERT_EQ(got, limit) << kernel->name << ", seed " << seed;
            EXPECT_EQ(size_t(p - reinterpret_cast<const unsigned char *>(text.data())),
                      want.starts[size_t(limit)]);
            EXPECT_TRUE(std::equal(vectors.begin(), vectors.end(), want.words.begin()))
                << kernel->name << ", seed " << seed;
        }
    }
}

TEST(parsekernels, registrystartswiththebestandendswiththescalar)
{
    ASSERT_GE(parsekernelcount(), 1);
    EXPECT_STREQ(parsekernelat(parsekernelcount() - 1).name, "scalar");
    EXPECT_TRUE(parsekerneloffered(scalarkernel));
    const parsekernel &best = *offeredkernels().front();
    EXPECT_EQ(&parsekernelchosen(), &best);
}

// The lines of a run's output but those that carry measured times.
std::string untimed(const std::string &out)
{
    std::istringstream lines(out);
    std::string kept, line;
    while (std::getline(lines, line))
        if (line.find("time") == std::string::npos) kept += line + "\n";
    return kept;
}

// The program under FACPOLY_PARSE: every kernel prints what the default
// prints, apart from the measured times, on a clean text and on texts with a
// fault; any other name ends it with one line on standard error, status 1.
TEST(parsekernels, programundereverykernel)
{
    std::vector<std::string> files;
    for (uint64_t seed : {1, 2, 3}) {
        std::mt19937_64 rng(seed);
        files.push_back(tempfile(randomtight(rng, 64, seed != 1) + "x1"));
    }
    for (const std::string &file : files) {
        fullrun want = runwithinput({"64", file}, "");
        // The clean text is factored; the others end on a fault or not.
        if (file == files[0]) {
            ASSERT_EQ(want.status, 0) << want.out << want.err;
        }
        ASSERT_NE(want.out, "");
        for (const parsekernel *kernel : offeredkernels()) {
            SCOPED_TRACE(std::string(kernel->name) + " on " + file);
            setenv("FACPOLY_PARSE", kernel->name, 1);
            fullrun r = runwithinput({"64", file}, "");
            unsetenv("FACPOLY_PARSE");
            EXPECT_EQ(r.status, want.status);
            EXPECT_EQ(untimed(r.out), untimed(want.out));
            EXPECT_EQ(r.err, want.err);
        }
    }
    std::string available = "available:";
    for (const parsekernel *kernel : offeredkernels()) available += std::string(" ") + kernel->name;
    setenv("FACPOLY_PARSE", "bogus", 1);
    fullrun bad = runwithinput({"5", files[0]}, "");
    unsetenv("FACPOLY_PARSE");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "facpoly: FACPOLY_PARSE=bogus: no parse kernel of that name in this build; " +
                           available + "\n");
}

} // namespace
