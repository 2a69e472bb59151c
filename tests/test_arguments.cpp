// Every entry point of the header with the arguments at the edge of its
// contract: a violation ends with one line that names the function and the
// argument (status 1), never with undefined behaviour; the sanitizer build
// runs the same table.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "testutil.h"

namespace {

// One row of a table: the label shown when the row fails, the call to make, and the one line it
// must print. The line is held without its newline, which runall appends before comparing.
struct violation {
    // Used only as the trace label, so a wrong text here misnames a failing row but changes no
    // result.
    const char *call;
    std::function<void()> run;
    std::string line;
};

// Records that break the contract of a poly in one way each.
poly negativevars{-1, 0, nullptr};
// The variable count is valid here, so the term count is the only thing a check can object to.
// Keep one defect per record, or a row could pass or fail on the order of the checks.
poly negativeterms{3, -1, nullptr};
// Two terms are claimed with no array behind them, so a function that skipped the check would read
// through null.
poly noarray{3, 2, nullptr};

// Non-null operands for the rows that test some other argument. With one-word vectors, words and
// words + 2 give two vectors and a separate scratch area, as in the mergesort2 rows.
uint64_t words[4] = {1, 2, 3, 4};

// Called inside the lambdas, so each row builds its own valid polynomial and no row sees one that
// another call has changed or released.
poly *sample()
{
    return makepoly(3, {{1}, {2}});
}

// A readable stream over text, for rows where the file must be good so that the check on a later
// argument is reached.
FILE *textfile(const char *text)
{
    // The cast only satisfies fmemopen's signature: mode "r" never writes to the literal. The
    // length leaves out the terminating zero, so end of file follows the last character.
    return fmemopen(const_cast<char *>(text), std::strlen(text), "r");
}

void runall(const std::vector<violation> &table)
{
    for (const violation &v : table) {
        SCOPED_TRACE(v.call);
        // An EXPECT and not an ASSERT, so one failing row does not hide the rows after it.
        EXPECT_TRUE(exitswith(v.run, v.line + "\n"));
    }
}

TEST(arguments, storerefusesoutofcontract)
{
    // Sizes matter in the null rows: compare takes null vectors at width 0 and mergesort2 takes a
    // null s for one vector, so these rows use width 1 and n = 2, where the pointers are needed.
    runall({
        {"termsize(-1)", [] { termsize(-1); }, "termsize: nvars must be >= 0"},
        {"newpoly(-5, 1)", [] { newpoly(-5, 1); }, "newpoly: nvars must be >= 0"},
        {"newpoly(5, -1)", [] { newpoly(5, -1); }, "newpoly: nterms must be >= 0"},
        {"resizepoly(f, -3)", [] { resizepoly(sample(), -3); }, "resizepoly: m must be >= 0"},
        {"resizepoly(null)", [] { resizepoly(nullptr, 1); }, "resizepoly: f is null"},
        {"copypoly(null)", [] { copypoly(nullptr); }, "copypoly: f is null"},
        {"copypoly(nvars -1)", [] { copypoly(&negativevars); }, "copypoly: f has nvars < 0"},
        {"isonepoly(nterms -1)", [] { isonepoly(&negativeterms); }, "isonepoly: f has nterms < 0"},
        {"sortpoly(no array)", [] { sortpoly(&noarray); },
         "sortpoly: f has terms but no term array"},
        {"conspoly(null)", [] { conspoly(nullptr, nullptr); }, "conspoly: factor is null"},
        {"setbit(-1, v)", [] { setbit(-1, words); }, "setbit: i must be >= 0"},
        {"setbit(0, null)", [] { setbit(0, nullptr); }, "setbit: vector is null"},
        {"vec2partition64s(v, 0)", [] { vec2partition64s(words, 0, 1, words + 3); },
         "vec2partition64s: n must be >= 1"},
        {"vec2partition64s(m -1)", [] { vec2partition64s(words, 1, -1, words + 3); },
         "vec2partition64s: m must be >= 0"},
        {"vec2partition64s(scratch null)", [] { vec2partition64s(words, 1, 1, nullptr); },
         "vec2partition64s: scratch is null"},
        {"vec2sort64s(n -1)", [] { vec2sort64s(words, -1, 1, words + 3); },
         "vec2sort64s: n must be >= 0"},
        {"vec2sort64s(vectors null)", [] { vec2sort64s(nullptr, 2, 1, words + 3); },
         "vec2sort64s: vectors is null"},
        {"vec2sort64s(scratch null)", [] { vec2sort64s(words, 2, 1, nullptr); },
         "vec2sort64s: scratch is null"},
        {"compare(a null)", [] { compare(1, nullptr, words); }, "compare: a is null"},
        {"sortswap(b null)", [] { sortswap(1, words, nullptr); }, "sortswap: b is null"},
        {"sortmove(a null)", [] { sortmove(2, nullptr, words); }, "sortmove: a is null"},
        {"insertionsort(null)", [] { insertionsort(nullptr); }, "insertionsort: f is null"},
        {"issorted(null)", [] { issorted(nullptr); }, "issorted: f is null"},
        {"mergesort2(w -1)", [] { mergesort2(-1, 2, words, words + 2); },
         "mergesort2: w must be >= 0"},
        {"mergesort2(n -1)", [] { mergesort2(1, -1, words, words + 2); },
         "mergesort2: n must be >= 0"},
        {"mergesort2(s null)", [] { mergesort2(1, 2, words, nullptr); }, "mergesort2: s is null"},
        {"mergesort(null)", [] { mergesort(nullptr); }, "mergesort: f is null"},
        {"cancelpoly(null)", [] { cancelpoly(nullptr); }, "cancelpoly: f is null"},
    });
}

TEST(arguments, textrefusesoutofcontract)
{
    runall({
        {"readinit(null)", [] { readinit(nullptr); }, "readinit: file is null"},
        {"fgetchar(null)", [] { fgetchar(nullptr); }, "fgetchar: file is null"},
        {"getsym(null)", [] { getsym(nullptr); }, "getsym: file is null"},
        {"readterm(null)", [] { readterm(nullptr, 3, words); }, "readterm: file is null"},
        {"readterm(n -1)", [] { readterm(textfile("x1;"), -1, words); },
         "readterm: n must be >= 0"},
        {"readterm(vector null)", [] { readterm(textfile("x1;"), 3, nullptr); },
         "readterm: vector is null"},
        {"readpoly(null)", [] { readpoly(nullptr, 3); }, "readpoly: file is null"},
        {"readpoly(n -1)", [] { readpoly(textfile("x1;"), -1); }, "readpoly: n must be >= 0"},
        {"generror(what null)", [] { generror(textfile(""), nullptr); }, "generror: what is null"},
        {"printpoly(null)", [] { printpoly(nullptr, 'x'); }, "printpoly: f is null"},
    });
}

TEST(arguments, algebrarefusesoutofcontract)
{
    // Where a function takes two polynomials, the other one is a good sample, so the printed name
    // shows which argument was refused.
    runall({
        {"xfactors(null)", [] { xfactors(nullptr); }, "xfactors: f is null"},
        {"divxfactors(null)", [] { divxfactors(nullptr); }, "divxfactors: f is null"},
        {"evalxto0(null)", [] { evalxto0(nullptr, 0); }, "evalxto0: f is null"},
        {"diffpoly(no array)", [] { diffpoly(&noarray, 0); },
         "diffpoly: f has terms but no term array"},
        {"coeff(nvars -1)", [] { coeff(&negativevars, 0); }, "coeff: f has nvars < 0"},
        {"numxterms(null)", [] { numxterms(nullptr, 0); }, "numxterms: f is null"},
        {"haspoly(null)", [] { haspoly(nullptr, 0); }, "haspoly: f is null"},
        {"indetspoly(null)", [] { indetspoly(nullptr); }, "indetspoly: f is null"},
        {"project(mask null)", [] { project(sample(), nullptr); }, "project: mask is null"},
        {"shiftbits(v null)", [] { shiftbits(nullptr, 1, 0); }, "shiftbits: v is null"},
        {"shiftbits(w -1)", [] { shiftbits(words, -1, 0); }, "shiftbits: w must be >= 0"},
        {"shiftpoly(null)", [] { shiftpoly(nullptr, 1); }, "shiftpoly: f is null"},
        {"equalpoly(g null)", [] { equalpoly(sample(), nullptr); }, "equalpoly: g is null"},
        {"addpoly(f null)", [] { addpoly(nullptr, sample()); }, "addpoly: f is null"},
        {"mulpoly(g nterms -1)", [] { mulpoly(sample(), &negativeterms); },
         "mulpoly: g has nterms < 0"},
        {"mulpoly2(f null)", [] { mulpoly2(nullptr, sample()); }, "mulpoly2: f is null"},
        {"enlargepoly(null)", [] { enlargepoly(nullptr); }, "enlargepoly: f is null"},
        {"printpoly2(null)", [] { printpoly2(nullptr, 'x'); }, "printpoly2: f is null"},
    });
}

TEST(arguments, randomnessandhashingrefuseoutofcontract)
{
    runall({
        {"randbits(mult even)",
         [] {
             // Both conditions share one message, so each gets a row that breaks it alone: here
             // mult is even with a valid seed, in the next row mult is odd and the seed is 0. The
             // globals are set in the lambda, right before the call that reads them.
             mult = 2;
             seed = 1;
             randbits(63, 4);
         },
         "randbits: mult must be odd and seed non-zero"},
        {"randbits(seed 0)",
         [] {
             mult = 3;
             seed = 0;
             randbits(63, 4);
         },
         "randbits: mult must be odd and seed non-zero"},
        {"degrees(-1)", [] { degrees(-1, words); }, "degrees: n must be >= 0"},
        {"degrees(a null)", [] { degrees(2, nullptr); }, "degrees: a is null"},
        {"hashpoly(f null)", [] { hashpoly(nullptr, words, words, MINPOLY63); }, "hashpoly: f is null"},
        {"hashpoly(point null)", [] { hashpoly(sample(), nullptr, words, MINPOLY63); },
         "hashpoly: point is null"},
        {"hashpoly(masks null)", [] { hashpoly(sample(), words, nullptr, MINPOLY63); },
         "hashpoly: masks is null"},
        {"hashprod(nvars -1)", [] { hashprod(-1, words, words, MINPOLY63, words, 0); },
         "hashprod: nvars must be >= 0"},
        {"hashprod(term null)", [] { hashprod(3, nullptr, words, MINPOLY63, words, 0); },
         "hashprod: term is null"},
        {"hashprod(masks null)", [] { hashprod(3, words, words, MINPOLY63, nullptr, 0); },
         "hashprod: masks is null"},
        {"randpoly(-1, 1)", [] { randpoly(-1, 1); }, "randpoly: n and t must be >= 0"},
    });
}

TEST(arguments, factorizersrefuseoutofcontract)
{
    runall({
        {"facpoly(null)", [] { facpoly(nullptr); }, "facpoly: f is null"},
        {"facpoly2(null)", [] { facpoly2(nullptr); }, "facpoly2: f is null"},
        {"facsplit(p1 null)",
         [] {
             // Left unset on purpose: they are outputs, and the null p1 must be refused before
             // anything uses them.
             poly *g, *h;
             int64_t ticks[3] = {0, 0, 0};
             // The polynomial is (x1+x2)*(x3+x4) multiplied out, a valid input that does split,
             // which leaves p1 as the argument at fault.
             facsplit(readtext(4, "x1*x3+x1*x4+x2*x3+x2*x4"), nullptr, words, &g, &h, ticks);
         },
         "facsplit: p1 is null"},
    });
}

// The edges that are inside the contracts work.
TEST(arguments, edgesinsidethecontracts)
{
    freepoly(nullptr);
    EXPECT_EQ(termsize(0), 0);
    // 2147483647 bits round up to 2^31 / 64 = 2^25 words. Rounding up by adding 63 in 32-bit
    // signed arithmetic would overflow at this value.
    EXPECT_EQ(termsize(INT32_MAX), 33554432);
    uint64_t v[2] = {0, 0};
    // Bit 127 is bit 63 of word 1 (127 = 1 * 64 + 63), the top bit of the second word.
    setbit(127, v);
    EXPECT_EQ(v[1], uint64_t(1) << 63);
    uint64_t one[1] = {7}, scratch[1] = {0};
    // With a single vector the only possible position is 0; n = 0 is refused, as the table above
    // checks.
    EXPECT_EQ(vec2partition64s(one, 1, 1, scratch), 0);
    // With no vectors to sort, neither pointer is needed, so null is accepted for both; with n = 2
    // each null is refused.
    vec2sort64s(nullptr, 0, 1, nullptr);
    // One vector is already sorted and needs no merging, hence the null scratch.
    mergesort2(1, 1, one, nullptr);
    // Vectors of no words are equal, and neither pointer may be read to find that out.
    EXPECT_EQ(compare(0, nullptr, nullptr), 0);
    EXPECT_EQ(degrees(0, nullptr), nullptr);

    // The largest variable count draws: one term of 2^25 words, nothing at
    // or above nvars in its last word.
    mult = UINT64_C(0x5851f42d4c957f2b);
    // A non-zero seed and the odd multiplier above meet the condition that randbits checks.
    seed = 1;
    poly *r = randpoly(INT32_MAX, 1);
    EXPECT_EQ(r->nterms, 1);
    // 2147483647 = 33554431 * 64 + 63, so the last word holds variables in bits 0 to 62 and bit 63
    // must stay clear.
    EXPECT_EQ(r->terms[33554431] >> 63, 0u);
    freepoly(r);

    // The largest variable count reads: its term vector is 2^25 words, and its
    // last variable is bit 62 of the last word.
    poly *f = readtext(INT32_MAX, "x1+x2147483647;");
    EXPECT_EQ(f->nterms, 2);
    EXPECT_EQ(f->terms[0], 1u);
    // The terms lie one after the other, 2^25 words each, so this index is the last word of the
    // second term. Variable 2147483647 has the zero-based index 2147483646 = 33554431 * 64 + 62,
    // hence bit 62.
    EXPECT_EQ(f->terms[2 * 33554432 - 1], uint64_t(1) << 62);
    freepoly(f);
}

// With n = 2147483647 every number the reader saturates lies above n, apart
// from 2147483647 itself: none is taken for that variable.
TEST(arguments, numbersabove32bitsareoutofrangeforthelargestn)
{
    // The values are ten times n, n + 1 and an eleven-digit number. Plain 32-bit wrapping would
    // turn the last into 1215752191, which is below n and would pass for a real variable.
    for (const char *big : {"x21474836470", "x2147483648", "x99999999999"}) {
        SCOPED_TRACE(big);
        // The message must repeat the number as it was written in the input, not the saturated
        // value.
        EXPECT_TRUE(exitswith([&] { readtext(INT32_MAX, big); },
                              std::string("variable out of range ") + big + "\n"));
    }
}

} // namespace
