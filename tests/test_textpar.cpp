// The reader on many threads against the serial reader: for every cut of the
// text into parts and windows, the same terms, letter and end state, or the
// same diagnostic.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "output.h"
#include "parsekernels.h"
#include "testutil.h"

using mulmod10::detail::parsekernel;
using mulmod10::detail::parsekernelat;
using mulmod10::detail::parsekernelcount;
using mulmod10::detail::parsekerneloffered;
using mulmod10::detail::parsekerneltake;
using mulmod10::detail::readpolyparts;

namespace {

// What a read printed: the terms and the reader state, or its diagnostic.
void report(poly *f)
{
    std::printf("%d terms, letter %c, lastch %d, symbol %d: ", f->nterms, variable, lastch,
                symbol);
    printpoly(f, 'x');
    freepoly(f);
}

// A regular file holding text, open for reading at its start.
FILE *regularfile(const std::string &text)
{
    FILE *file = std::tmpfile();
    if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size())
        std::abort();
    std::rewind(file);
    return file;
}

outcome serialread(int n, const std::string &text)
{
    return inchild([&] {
        FILE *file = regularfile(text);
        variable = '0';
        readinit(file);
        report(readpoly(file, n));
    });
}

// kernel: the parse kernel taken, or null for the one chosen.
outcome partsread(int n, const std::string &text, int parts, int64_t bytes,
                  const parsekernel *kernel = nullptr)
{
    return inchild([&] {
        if (kernel) parsekerneltake(*kernel);
        FILE *file = regularfile(text);
        variable = '0';
        report(readpolyparts(file, n, parts, bytes, nullptr, 0));
    });
}

// The same read with the words compacted from 2 words a term on, printed in
// the numbers of the full vector (kernel as for partsread).
outcome keptread(int n, const std::string &text, int parts, int64_t bytes,
                 const parsekernel *kernel = nullptr)
{
    return inchild([&] {
        if (kernel) parsekerneltake(*kernel);
        FILE *file = regularfile(text);
        variable = '0';
        polywords kept;
        poly *f = readpolyparts(file, n, parts, bytes, &kept, 2);
        std::printf("%d terms, letter %c, lastch %d, symbol %d: ", f->nterms, variable, lastch,
                    symbol);
        printpolykept(f, 'x', &kept);
        // Compacted: the words kept, each once, in increasing order.
        if (kept.words)
            for (int32_t k = 0; k < kept.count; k++)
                if (kept.words[k] < 0 || kept.words[k] >= termsize(n) ||
                    (k > 0 && kept.words[k] <= kept.words[k - 1]) ||
                    f->nvars != 64 * kept.count)
                    std::printf("bad kept words\n");
        freepoly(f);
        std::free(kept.words);
    });
}

// Random texts: many terms, blanks and comments that hold "+", ";" and "#",
// lines long and short, and now and then one fault of any kind.
std::string randomtext(std::mt19937_64 &rng, int n)
{
    using namespace std::string_literals;
    const std::string trouble[] = {
        "\t", "\r", "\0"s, "\xff", "0", "7", "y3", "X2", "x", "x0", "x01", "+", "*", "++",
        "**", ";", "x" + std::to_string(n + 1), "x" + std::string(12, '9'), "1x1", "x1 x2",
    };
    const std::string gaps[] = {" ", "\n", "  \n\n ", "#+;#x1\n", "# c + d\n", "#\n", ""};
    bool dirty = rng() % 4 == 0;
    std::string s;
    auto gap = [&] {
        s += gaps[rng() % 7];
        if (rng() % 50 == 0) s += std::string(rng() % 300, ' ');
        if (dirty && rng() % 40 == 0) s += trouble[rng() % (sizeof trouble / sizeof trouble[0])];
    };
    int terms = 1 + int(rng() % 300);
    for (int t = 0; t < terms; t++) {
        if (t) {
            gap();
            s += "+";
        }
        int factors = 1 + int(rng() % 4);
        for (int k = 0; k < factors; k++) {
            gap();
            if (k) {
                s += "*";
                gap();
            }
            if (rng() % 12 == 0) {
                s += "1";
                continue;
            }
            std::string digits = std::to_string(1 + rng() % uint64_t(n));
            // Now and then a comment joins two lines inside the number.
            if (digits.size() > 1 && rng() % 20 == 0)
                digits.insert(1, "#j+;\n");
            s += "x" + digits;
        }
    }
    gap();
    switch (rng() % 4) {
    case 0: break; // the end of the file ends the text
    case 1: s += ";"; break;
    case 2: s += ";+x1+\t\xff"; break;
    default: s += "#;\n;x1+"; break;
    }
    return s;
}

// Expects the parts reader to give what the serial reader gives on text
// (seed names the case); whether the serial reader read it.
bool expectsameasserial(uint64_t seed, int n, const std::string &text, int parts, int64_t bytes)
{
    outcome want = serialread(n, text);
    outcome got = partsread(n, text, parts, bytes);
    EXPECT_EQ(got.status, want.status) << "seed " << seed;
    EXPECT_EQ(got.out, want.out) << "seed " << seed << ", n = " << n << ", " << parts
                                 << " parts of " << bytes << " bytes";
    return want.status == 0;
}

TEST(partsreader, sameasserialonrandomtexts)
{
    const int counts[] = {1, 3, 64, 65, 200};
    const int partchoices[] = {1, 2, 3, 5, 8};
    const int64_t bytechoices[] = {1, 3, 16, 64, 1000, 1 << 20};
    int good = 0;
    for (uint64_t seed = 1; seed <= 300; seed++) {
        std::mt19937_64 rng(seed);
        int n = counts[rng() % 5];
        std::string text = randomtext(rng, n);
        int parts = partchoices[rng() % 5];
        int64_t bytes = bytechoices[rng() % 6];
        good += expectsameasserial(seed, n, text, parts, bytes);
        if (HasFailure()) return;
    }
    // Both kinds of ending must be well represented.
    EXPECT_GT(good, 100);
    EXPECT_LT(good, 290);
}

// Texts in the tight form the writers give ("x12*x3+x7"), numbers of every
// length up to n, and now and then one factor or joint the tight parse must
// leave to the general one: blanks, comments, a "1", a leading zero, a
// number above n or of 8 to 10 digits, another letter, a doubled sign.
std::string tighttext(std::mt19937_64 &rng, int n)
{
    const std::string odd[] = {" ", "\n", "#+\n", "1", "x0", "x01", "X1", "**", "++", "x",
                               "x" + std::to_string(n + 1), "x12345678", "x123456789",
                               "x1234567890", "x" + std::to_string(n) + " "};
    bool dirty = rng() % 3 == 0;
    std::string s;
    int terms = 1 + int(rng() % 400);
    for (int t = 0; t < terms; t++) {
        if (t) s += "+";
        int factors = 1 + int(rng() % 9);
        for (int k = 0; k < factors; k++) {
            if (k) s += "*";
            if (dirty && rng() % 100 == 0)
                s += odd[rng() % (sizeof odd / sizeof odd[0])];
            else
                s += "x" + std::to_string(1 + rng() % uint64_t(n));
        }
    }
    if (rng() % 2) s += ";";
    return s;
}

TEST(partsreader, tighttextsreadasserial)
{
    const int counts[] = {9, 64, 99, 1000, 100000};
    int good = 0;
    for (uint64_t seed = 1; seed <= 200; seed++) {
        std::mt19937_64 rng(seed);
        int n = counts[rng() % 5];
        std::string text = tighttext(rng, n);
        int parts = 1 + int(rng() % 6);
        int64_t bytes = rng() % 2 ? 40 : 1 << 20;
        good += expectsameasserial(seed, n, text, parts, bytes);
        if (HasFailure()) return;
    }
    EXPECT_GT(good, 100);
    EXPECT_LT(good, 190);
}

// Every parse kernel of this build that the processor runs, in the reader
// on threads: the serial reader's terms, state or diagnostic on tight and
// random texts over the kernels' reach (at most 128 variables), every fault
// of the tests above at random places, read on the full vector and compacted.
TEST(partsreader, everykernelreadsasserial)
{
    const int counts[] = {9, 64, 80, 99, 102, 128};
    const int widen = 1000000;
    for (int32_t i = 0; i < parsekernelcount(); i++) {
        const parsekernel *kernel = &parsekernelat(i);
        if (!parsekerneloffered(*kernel)) continue;
        for (uint64_t seed = 1; seed <= 120; seed++) {
            std::mt19937_64 rng(seed);
            int n = counts[rng() % 6];
            std::string text = seed % 2 ? tighttext(rng, n) : randomtext(rng, n);
            int parts = 1 + int(rng() % 6);
            int64_t bytes = rng() % 2 ? 200 : 1 << 20;
            outcome want = serialread(n, text);
            outcome got = partsread(n, text, parts, bytes, kernel);
            EXPECT_EQ(got.status, want.status) << kernel->name << ", seed " << seed;
            EXPECT_EQ(got.out, want.out) << kernel->name << ", seed " << seed << ", n = " << n
                                         << ", " << parts << " parts of " << bytes << " bytes";
            // The same text compacted, as a file that declares far more
            // variables than it uses: the kernel on the leading words.
            want = serialread(widen, text);
            got = keptread(widen, text, parts, bytes, kernel);
            EXPECT_EQ(got.status, want.status) << kernel->name << ", seed " << seed << ", wide";
            EXPECT_EQ(got.out, want.out) << kernel->name << ", seed " << seed << ", n = " << widen;
            if (HasFailure()) return;
        }
    }
}

struct partscase {
    int n;
    std::string text;
};

TEST(partsreader, compactedreadprintsasserial)
{
    const int counts[] = {130, 200, 700, 5000};
    for (uint64_t seed = 1; seed <= 150; seed++) {
        std::mt19937_64 rng(seed);
        int n = counts[rng() % 4];
        std::string text = randomtext(rng, n);
        int parts = 1 + int(rng() % 4);
        int64_t bytes = rng() % 2 ? 50 : 1 << 20;
        outcome want = serialread(n, text);
        outcome got = keptread(n, text, parts, bytes);
        EXPECT_EQ(got.status, want.status) << "seed " << seed;
        EXPECT_EQ(got.out, want.out) << "seed " << seed << ", n = " << n << ", " << parts
                                     << " parts of " << bytes << " bytes";
        if (HasFailure()) return;
    }
}

TEST(partsreader, sameasserialonatableoftexts)
{
    using namespace std::string_literals;
    const partscase cases[] = {
        {3, "x1+x2+x3;"},
        {3, "x1+x2+x3"},
        {3, "x1+x2+x3+"},
        {3, ""},
        {3, "   \n# only a comment\n"},
        {3, "x1#+x2;\n+x3;"},
        {3, "x1+#;\nx2;x3"},
        {12, "x1#c\n2;"},
        {3, "x1*x3+x1+1*1+x3*x3;"},
        {3, "x1+y2;"},
        {3, "X1*x2;"},
        {3, "x1 x2;"},
        {3, "x1**x2;"},
        {3, "x1*;"},
        {3, "x4+x1;"},
        {3, "x1+x2\t;"},
        {3, "x1+x2\r\n;"},
        {3, "x1+x2\0+x3;"s},
        {3, "x1+#\0\nx2;"s},
        {3, "x1+x2\xff+x3;"},
        {3, "x1+x2;\xff\0\t"s},
        {3, "x0;"},
        {3, "x01;"},
        {3, "+x1;"},
        {3, "x1++x2;"},
        {3, "x1+x2#no newline at the end"},
        {130, "x130*x65+x64*x1+x129;"},
        {3, "x1+" + std::string(5000, ' ') + "x2+x3;"},
        {3, "x1+x99999999999999999999;"},
    };
    for (const partscase &c : cases) {
        const std::string &text = c.text;
        outcome want = serialread(c.n, text);
        for (int parts : {1, 2, 3, 7})
            for (int64_t bytes : {1, 2, 5, 64}) {
                outcome got = partsread(c.n, text, parts, bytes);
                EXPECT_EQ(got.status, want.status) << testing::PrintToString(c.text);
                EXPECT_EQ(got.out, want.out) << testing::PrintToString(c.text) << ", " << parts
                                             << " parts of " << bytes << " bytes";
            }
    }
}

TEST(partsreader, roomtoolargeforawindowislefttotheserialreader)
{
    // 20000 terms of 2^14 words would not fit in one array, but the serial
    // reader meets the fault in the second term first.
    std::string text = "x1+x0";
    for (int k = 0; k < 20000; k++) text += "+x1";
    outcome want = serialread(1 << 20, text);
    outcome got = partsread(1 << 20, text, 3, 1 << 20);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, want.out);
}

TEST(partsreader, fileslongerorshorterthantheirsizereadasserial)
{
    // Regular files whose size from fstat is not their length: sysfs gives
    // 4096 for a line, procfs 0.  Whatever they hold, the serial reader's
    // result or diagnostic.
    int tried = 0;
    for (const char *path : {"/sys/kernel/mm/transparent_hugepage/use_zero_page",
                             "/proc/sys/kernel/pid_max"}) {
        auto read = [&](bool parts) {
            return inchild([&] {
                FILE *file = std::fopen(path, "r");
                if (file == nullptr) std::exit(7);
                variable = '0';
                if (!parts) readinit(file);
                report(parts ? readpolyparts(file, 3, 2, 16, nullptr, 0) : readpoly(file, 3));
            });
        };
        outcome want = read(false);
        if (want.status == 7) continue;
        tried++;
        outcome got = read(true);
        EXPECT_EQ(got.status, want.status) << path;
        EXPECT_EQ(got.out, want.out) << path;
    }
    if (tried == 0) GTEST_SKIP() << "no sysfs or procfs file to read";
}

TEST(partsreader, streamsthatarenotregularfilesgotheserialway)
{
    // A stream over memory has no file descriptor to read by offset.
    std::string text = "x2+x1;";
    outcome got = inchild([&] {
        FILE *file = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
        variable = '0';
        report(readpolyparts(file, 3, 4, 1, nullptr, 0));
    });
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, "2 terms, letter x, lastch 59, symbol 0: x2+x1;\n");
}

} // namespace
