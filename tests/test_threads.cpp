// Threads: the sort on several threads against a reference, the program's
// output for every thread count, and the thread count's own checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "factor.hpp"
#include "jobs.h"
#include "output.h"
#include "testutil.h"

using mulmod10::detail::maxthreads;
using mulmod10::detail::threadcount;
using mulmod10::detail::writepoly;

namespace {

using termvectors = std::vector<std::vector<uint64_t>>;

// n term vectors over nvars variables, each bit set with probability
// 1/2^density (0: every bit 1/2); with repeats, drawn from a pool of 500.
poly *randomterms(std::mt19937_64 &rng, int32_t nvars, int32_t n, int32_t density, bool repeats)
{
    poly *f = newpoly(nvars, n);
    int32_t w = termsize(nvars);
    auto word = [&] {
        uint64_t v = rng();
        for (int32_t d = 0; d < density; d++) v &= rng();
        return v;
    };
    std::vector<uint64_t> pool(size_t(500) * w);
    for (uint64_t &v : pool) v = word();
    for (int32_t t = 0; t < n; t++) {
        size_t pick = rng() % 500;
        for (int32_t k = 0; k < w; k++)
            f->terms[size_t(t) * w + k] = repeats ? pool[pick * w + k] : word();
    }
    // Bits above nvars carry no variable.
    if (nvars % 64)
        for (int32_t t = 0; t < n; t++) f->terms[size_t(t) * w + w - 1] &= (uint64_t(1) << (nvars % 64)) - 1;
    return f;
}

TEST(threads, sortonanythreadcountgivesthecanonicalorder)
{
    struct sortcase {
        int32_t nvars, n, density;
        bool repeats;
    };
    const sortcase cases[] = {
        {64, 70000, 0, false},  {80, 150000, 0, false}, {102, 100000, 3, false},
        {190, 90000, 2, true},  {700, 70000, 5, false}, {40, 200000, 4, true},
    };
    for (const sortcase &c : cases) {
        uint64_t seedvalue = uint64_t(c.nvars) * 1000003u + uint64_t(c.n);
        std::mt19937_64 rng(seedvalue);
        poly *f = randomterms(rng, c.nvars, c.n, c.density, c.repeats);
        termvectors expected = termlist(f);
        std::sort(expected.begin(), expected.end(), std::greater<std::vector<uint64_t>>());
        for (int32_t k : {1, 2, 3, 8}) {
            setthreads(k);
            poly *g = copypoly(f);
            sortpoly(g);
            EXPECT_TRUE(termlist(g) == expected)
                << "seed " << seedvalue << ", nvars " << c.nvars << ", " << k << " threads";
            freepoly(g);
        }
        freepoly(f);
    }
    setthreads(0);
}

TEST(threads, cancellingonanythreadcountgivestheserialresult)
{
    // 100000 distinct terms over 70 variables in canonical order, then one
    // change each: none, a repeated term, terms out of order, a bit above
    // nvars, and both faults (the first in order is the one reported).
    std::mt19937_64 rng(41);
    poly *base = randomterms(rng, 70, 100000, 0, false);
    sortpoly(base);
    cancelpoly(base);
    int32_t w = termsize(70), n = base->nterms;
    auto at = [&](poly *f, int32_t k) { return f->terms + size_t(k) * w; };
    const std::function<void(poly *)> changes[] = {
        [](poly *) {},
        [&](poly *f) { sortmove(w, at(f, 70000), at(f, 70001)); },
        [&](poly *f) { sortswap(w, at(f, 30000), at(f, 30001)); },
        [&](poly *f) { at(f, 90000)[1] |= uint64_t(1) << 40; },
        [&](poly *f) {
            at(f, 20000)[1] |= uint64_t(1) << 40;
            sortswap(w, at(f, 60000), at(f, 60001));
        },
        [&](poly *f) {
            sortswap(w, at(f, 20000), at(f, 20001));
            at(f, 60000)[1] |= uint64_t(1) << 40;
        },
    };
    for (size_t c = 0; c < sizeof changes / sizeof changes[0]; c++) {
        auto run = [&](int32_t k) {
            return inchild([&] {
                setthreads(k);
                poly *f = copypoly(base);
                changes[c](f);
                cancelpoly(f);
                std::printf("%d terms, %s\n", f->nterms, termlist(f) == termlist(base) ? "as before" : "changed");
            });
        };
        outcome one = run(1);
        EXPECT_EQ(run(4).out, one.out) << "change " << c;
        EXPECT_EQ(run(4).status, one.status) << "change " << c;
    }
    EXPECT_EQ(n, 100000);
    freepoly(base);
}

std::string example(const std::string &name)
{
    return std::string(FACPOLY_SOURCE_DIR) + "/examples/" + name;
}

// A product of three random factors on disjoint variables, some 10^5 terms
// and a few megabytes of text: enough for several reader parts and the
// threaded sort.
std::string productfile()
{
    const int32_t n = 90;
    mult = UINT64_C(0x5851f42d4c957f2b);
    seed = 7;
    poly *a = randpoly1(n, 30, 40);
    poly *b = randpoly1(n, 30, 50);
    poly *c = randpoly1(n, 30, 60);
    shiftpoly(b, 30);
    shiftpoly(c, 60);
    poly *ab = mulpoly(a, b);
    poly *abc = mulpoly(ab, c);
    std::string path = tempfile("");
    FILE *file = std::fopen(path.c_str(), "w");
    writepoly(file, abc, 'x');
    std::fclose(file);
    for (poly *f : {a, b, c, ab, abc}) freepoly(f);
    return path;
}

TEST(threads, everythreadcountprintsthesamelines)
{
    struct file {
        int n;
        std::string path;
    };
    const file files[] = {
        {4, example("twofactors.txt")}, {5, example("content.txt")}, {140, example("wide.txt")},
        {90, productfile()},
    };
    for (const file &f : files) {
        outcome one = runprogram({"--threads=1", std::to_string(f.n), f.path});
        EXPECT_EQ(one.status, 0) << f.path;
        // The product has all its terms, distinct, and splits three ways.
        if (f.n == 90) {
            EXPECT_NE(one.out.find("#f = 120000\n"), std::string::npos);
            EXPECT_NE(one.out.find("\nf3 := "), std::string::npos);
        }
        for (const char *k : {"--threads=2", "--threads=3", "--threads=8"}) {
            outcome many = runprogram({k, std::to_string(f.n), f.path});
            EXPECT_EQ(many.status, 0) << f.path << " " << k;
            EXPECT_EQ(masktimes(many.out), masktimes(one.out)) << f.path << " " << k;
        }
    }
}

TEST(threads, badfilesgivetheserialdiagnosticonanythreadcount)
{
    // The first fault lies far into the file, behind several parts' worth
    // of good terms; a later part holds another fault.
    std::string good;
    for (int i = 0; i < 200000; i++) good += "x" + std::to_string(1 + i % 9) + "*x10+";
    std::string path = tempfile(good + "x11+x3\t+" + good + "y2;");
    for (const char *k : {"--threads=1", "--threads=4"}) {
        outcome r = runprogram({k, "10", path});
        EXPECT_EQ(r.status, 1) << k;
        EXPECT_EQ(r.out, "n=10 file=" + path + "\nvariable out of range x11\n") << k;
    }
}

TEST(threads, threadcountchecks)
{
    const std::string twofactors = example("twofactors.txt");
    for (const char *bad : {"--threads=0", "--threads=", "--threads=257", "--threads=2x",
                            "--threads=-1"}) {
        // The line goes to standard error, as for every option.
        outcome r = runprogram({bad, "4", twofactors});
        EXPECT_EQ(r.status, 1) << bad;
        EXPECT_EQ(r.out, "") << bad;
    }
    setenv("FACPOLY_THREADS", "many", 1);
    outcome r = runprogram({"4", twofactors});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The option wins over the environment.
    outcome option = runprogram({"--threads=2", "4", twofactors});
    EXPECT_EQ(option.status, 0);
    setenv("FACPOLY_THREADS", "3", 1);
    outcome env = runprogram({"4", twofactors});
    unsetenv("FACPOLY_THREADS");
    EXPECT_EQ(env.status, 0);
    EXPECT_EQ(masktimes(env.out), masktimes(option.out));
}

// The embedding interface's thread count: the same factorization on 1 and 4
// threads, also with two calls running at once on threads of their own.
TEST(threads, embeddedcallsonthreadsgivethesameresult)
{
    std::string path = productfile();
    FILE *file = std::fopen(path.c_str(), "r");
    std::string text;
    for (int ch; (ch = std::fgetc(file)) != EOF;) text.push_back(char(ch));
    std::fclose(file);
    auto listing = [&](int32_t threads) {
        mulmod10::options opt;
        opt.threads = threads;
        std::ostringstream out;
        out << mulmod10::factor(text, 90, opt);
        return out.str();
    };
    std::string one = listing(1);
    EXPECT_NE(one.find("f3 := "), std::string::npos);
    EXPECT_EQ(listing(4), one);
    std::string got[2];
    std::thread first([&] { got[0] = listing(3); }), second([&] { got[1] = listing(2); });
    first.join();
    second.join();
    EXPECT_EQ(got[0], one);
    EXPECT_EQ(got[1], one);
}

TEST(threads, setthreadsreturnsthecountinforce)
{
    EXPECT_EQ(setthreads(3), 3);
    EXPECT_EQ(threadcount(), 3);
    EXPECT_EQ(setthreads(1), 1);
    EXPECT_EQ(setthreads(100000), maxthreads);
    EXPECT_GE(setthreads(0), 1);
}

} // namespace
