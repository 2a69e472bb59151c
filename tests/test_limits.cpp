// Limits that cannot wrap, through the program: the variable count runs from
// 0 to 536870911 and anything else is refused before the file is opened; the
// largest variable number reads and prints exactly; a term array that would
// reach 2^29 words is refused, not wrapped; terms keep only the words that
// the file's variables fall in.
#include <gtest/gtest.h>

#include "testutil.h"

namespace {

const std::string countline = "variable count must be a whole number from 0 to 536870911\n";

TEST(limits, variablecountsoutsiderangearerefusedbeforethefile)
{
    // The file does not exist: a refusal after opening it would say so.
    const char *const refused[] = {"536870912",  "2147483648", "4294967297", "-1",
                                   "-2147483648", "99999999999999999999", "abc", "", " ", "+",
                                   "-"};
    for (const char *n : refused) {
        SCOPED_TRACE(std::string("n = \"") + n + "\"");
        outcome r = runprogram({n, "/nonexistent/facpoly-input"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, countline);
    }
}

TEST(limits, boundaryvariablecountsareaccepted)
{
    std::string path = tempfile("1;");
    const char *const accepted[] = {"0", "536870911", "+536870911", " 536870911", "536870911x",
                                    "-0"};
    for (const char *n : accepted) {
        SCOPED_TRACE(std::string("n = \"") + n + "\"");
        outcome r = runprogram({n, path});
        std::string shown = std::string(n) == "-0" || std::string(n) == "0" ? "0" : "536870911";
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(masktimes(r.out), masktimes("n=" + shown + " file=" + path +
                                              "\n#f = 1\n1;\ntime =    0.000s\nf1 := 1;\n"));
    }
}

TEST(limits, highestvariablenumberreadsandprints)
{
    const std::string n = "536870911";
    std::string top = tempfile("x536870911+x1;");
    outcome r = runprogram({n, top});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(masktimes(r.out),
              masktimes("n=" + n + " file=" + top +
                        "\n#f = 2\nx1+x536870911;\ntime =    0.000s\nf1 := x1+x536870911;\n"));
    std::string over = tempfile("x536870912;");
    r = runprogram({n, over});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "n=" + n + " file=" + over + "\nvariable out of range x536870912\n");
}

TEST(limits, termarrayof2to29wordsisrefused)
{
    // With n = 536870911 a full term is 2^23 words, but the terms keep only
    // the words their variables fall in: 33 terms of no variable read by the
    // serial reader (a byte 0, which ends the rest of its line, sends the
    // file to it) keep one word each, and cancel to one.
    using namespace std::string_literals;
    std::string terms = "1+1\0 ignored\n"s;
    for (int k = 3; k <= 33; k++) terms += "+1";
    std::string path = tempfile(terms + ";");
    outcome r = runprogram({"536870911", path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(masktimes(r.out),
              masktimes("n=536870911 file=" + path +
                        "\n#f = 33\nfacpoly: repeated terms cancel in pairs: 1 terms remain\n1;\n"
                        "time =    0.000s\nf1 := 1;\n"));
    // One monomial on 2^16 words and 2^13 monomials in all need 2^29 words
    // even so: one more than an array holds.
    std::string wide;
    for (int32_t k = 0; k < 65536; k++) wide += (k ? " " : "") + std::to_string(64 * k);
    wide += "\n";
    for (int32_t k = 1; k < 8192; k++) wide += "[]\n";
    std::string lists = tempfile(wide);
    // The input fails, as its reader's faults do: one line on standard error.
    fullrun wider = runwithinput({"--format=monomials", "536870911", lists}, "");
    EXPECT_EQ(wider.status, 1);
    EXPECT_EQ(wider.out, "");
    EXPECT_EQ(wider.err, lists + ": array too large: one array holds at most 536870911 words\n");
}

TEST(limits, compactedtermsfollowthevariablesused)
{
    // The same 33 terms in a plain file: no variable occurs, so every term
    // keeps one word, and the repeated terms cancel to one.
    std::string terms = "1";
    for (int k = 2; k <= 33; k++) terms += "+1";
    std::string path = tempfile(terms + ";");
    outcome r = runprogram({"536870911", path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(masktimes(r.out),
              masktimes("n=536870911 file=" + path +
                        "\n#f = 33\nfacpoly: repeated terms cancel in pairs: 1 terms remain\n1;\n"
                        "time =    0.000s\nf1 := 1;\n"));
}

} // namespace
