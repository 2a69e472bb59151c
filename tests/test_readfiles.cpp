// The reader through the real program: small input files with the exact
// standard output and exit status.  A file that reads is checked up to and
// including the "#f = " line (what follows belongs to the factorizer); a
// file that does not read is checked in full.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

using namespace std::string_literals;

struct row {
    std::string n;       // the first argument
    std::string shown;   // n as the header line shows it
    std::string content; // the file
    std::string after;   // expected output after the header line
    int status;
};

const std::string ff = "\xff";

bool reads(const row &r)
{
    return r.after.compare(0, 5, "#f = ") == 0;
}

// The output up to and including the "#f = " line, or all of it.
std::string readpart(const std::string &out)
{
    size_t at = out.find("\n#f = ");
    if (at == std::string::npos) return out;
    size_t end = out.find('\n', at + 1);
    return end == std::string::npos ? out : out.substr(0, end + 1);
}

void runrows(const std::vector<row> &rows)
{
    for (const row &r : rows) {
        SCOPED_TRACE("n " + testing::PrintToString(r.n) + ", file " +
                     testing::PrintToString(r.content.substr(0, 200)));
        std::string path = tempfile(r.content);
        outcome got = runbounded({r.n, path});
        std::string expect = "n=" + r.shown + " file=" + path + "\n" + r.after;
        EXPECT_EQ(got.status, r.status);
        if (reads(r))
            EXPECT_EQ(readpart(got.out), expect) << "whole output:\n" << got.out;
        else
            EXPECT_EQ(got.out, expect);
    }
}

row good(const std::string &n, const std::string &content, int count)
{
    return {n, n, content, "#f = " + std::to_string(count) + "\n", 0};
}

row bad(const std::string &n, const std::string &content, const std::string &message)
{
    return {n, n, content, message, 1};
}

std::string term(const std::string &what)
{
    return "generror: expecting expecting a term but got " + what + "\n";
}

// ---------------------------------------------------------------------------
//  Arguments and the file
// ---------------------------------------------------------------------------

TEST(readfiles, usageline)
{
    const std::string usage = "variable count and file name required\n";
    std::string path = tempfile("x1;");
    // Three arguments are a count and two files (tests/test_options.cpp).
    for (const std::vector<std::string> &args : {std::vector<std::string>{}, {"3"}, {path}}) {
        outcome r = runbounded(args);
        EXPECT_EQ(r.status, 1) << args.size();
        EXPECT_EQ(r.out, usage) << args.size();
    }
}

TEST(readfiles, fileopenfailure)
{
    for (const std::string path : {"/nonexistent-facpoly-dir/none.txt", ""}) {
        outcome r = runbounded({"3", path});
        EXPECT_EQ(r.status, 1);
        // no line end, no header line
        EXPECT_EQ(r.out, "Error: could not open file " + path);
    }
}

TEST(readfiles, variablecountasscanned)
{
    runrows({
        {"12abc", "12", "x12;", "#f = 1\n", 0},
        {" 7", "7", "x7+x1;", "#f = 2\n", 0},
        {"+5", "5", "x5;", "#f = 1\n", 0},
        {"3", "3", "x1*x2*x3;", "#f = 1\n", 0},
        {"12abc", "12", "x13", "variable out of range x13\n", 1},
        {" 7", "7", "x8", "variable out of range x8\n", 1},
    });
}

// ---------------------------------------------------------------------------
//  Files that read
// ---------------------------------------------------------------------------

TEST(readfiles, termsandcounts)
{
    runrows({
        good("4", "x1*x3+x1*x4+x2*x3+x2*x4;", 4),
        good("3", "x1+x1;", 2),
        good("3", "x1*x2+x3+x1*x2+x3;", 4),
        good("3", "1+1+1;", 3),
        good("3", "1*x3;", 1),
        good("3", "x3*x3;", 1),
        good("3", "1*1;", 1),
        good("0", "1;", 1),
        good("0", "1 + 1*1;", 2),
        good("1", "x1;", 1),
        good("130", "x130*x1+x65*x64;", 2),
    });
}

TEST(readfiles, endofthepolynomial)
{
    runrows({
        // without ";" the end of the file ends it
        good("3", "x1+x2", 2),
        good("3", "x1+x2\n", 2),
        good("3", "x1+x2  \n\n", 2),
        // nothing after the first ";" is read
        good("3", "x1;x9 \t\r" + ff + "#\0garbage y1"s, 1),
        good("3", "x1+x2;\r\n", 2),
        good("3", "x1;\n;\n+", 1),
        // the byte 255 ends the input
        good("3", "x1+x2" + ff + "+x3;", 2),
        good("3", "x1+x2 " + ff + "\t", 2),
    });
}

TEST(readfiles, letters)
{
    runrows({
        good("3", "X1+X2;", 2),
        good("3", "y2*y1+y3;", 2),
        good("3", "Z3;", 1),
        bad("3", "X1*x2;", "generror: expecting unexpected variable but got x\n"),
        bad("3", "x1+y2;", "generror: expecting unexpected variable but got y\n"),
        bad("3", "x1+X2;", "generror: expecting unexpected variable but got X\n"),
    });
}

TEST(readfiles, blanksandcomments)
{
    runrows({
        good("3", "  x1  \n\n +  x2 \n ;", 2),
        good("3", "# a header\nx1 # first\n+ x2 # second\n# between\n;", 2),
        good("3", "x1+#c\nx2#\n*x3;", 2),
        good("3", "#\n#\n\n1;", 1),
        // the comment and its newline go: x1, a comment, 2 is x12
        good("12", "x1#c\n2;", 1),
        bad("3", "x1#c\n2;", "variable out of range x12\n"),
        bad("3", "x1#c\n#d\n3;", "variable out of range x13\n"),
        // a comment at the end of the file without its newline
        good("3", "x1+x2 # no newline", 2),
        // tab and carriage return count only inside comments
        good("3", "x1 #\t\r\n+x2;", 2),
    });
}

TEST(readfiles, bytezeroendsthepiece)
{
    runrows({
        // the rest of the line after a 0 is not read
        good("3", "x1+\0junk\t\r\nx2;"s, 2),
        good("3", "x1\0+x2 ;\n+x3;"s, 2),
        good("3", "x1\0"s, 1),
        // in a line longer than a piece (1023 bytes) only the rest of the
        // 0's piece is dropped: the line's next piece is read
        good("3", "x1+x2\0"s + std::string(1100, ' ') + "+x3\n", 3),
        good("3", "x1+x2\0"s + std::string(900, ' ') + "+x3\n", 2),
        // the letter, a 0, the digits on the next line
        good("1", "x\0\n1;"s, 1),
        // inside a comment the 0 is part of it
        good("3", "x1#a\0b\n+x2;"s, 2),
        bad("3", "\0\n;"s, term(";")),
    });
}

// ---------------------------------------------------------------------------
//  Long lines: pieces of 1023 characters
// ---------------------------------------------------------------------------

// One line of some 2100 characters: terms, then the variable "x" + last
// across the first 1023-character boundary, more terms, then a comment
// across the second boundary (holding characters that would stop the
// reader outside a comment), and on the next line one more term.  The
// split form has every blank outside the comment replaced by a newline.
struct longfile {
    std::string line, split;
    int terms = 0;
};

longfile makelong(const std::string &last)
{
    longfile f;
    std::string s;
    int k = 0;
    while (s.size() < 1000) {
        s += "x" + std::to_string(1 + k % 9) + " + ";
        k++;
    }
    while (s.size() < 1021) s += ' ';
    s += "x" + last;  // stands at 1021..
    k++;
    while (s.size() < 2030) {
        s += " + x" + std::to_string(1 + k % 9);
        k++;
    }
    size_t comment = s.size();
    s += " #  \t\r ; + y1 x0 * 0 2 " + std::string(30, 'c') + "\n";
    size_t commentend = s.size();
    s += "+ x7;\n";
    k++;
    f.line = s;
    f.split = s;
    for (size_t i = 0; i < s.size(); i++)
        if (s[i] == ' ' && (i < comment || i >= commentend)) f.split[i] = '\n';
    f.terms = k;
    return f;
}

TEST(readfiles, longlineasitssplitform)
{
    longfile f = makelong("123");
    // the layout the test relies on
    ASSERT_EQ(f.line.find("x123"), 1021u);
    ASSERT_LT(f.line.find('#'), 2046u);
    ASSERT_GT(f.line.find('\n'), 2046u);
    ASSERT_GT(f.line.size(), 2046u);
    runrows({
        good("123", f.line, f.terms),
        good("123", f.split, f.terms),
    });
}

TEST(readfiles, tokenacrosstheboundaryisreadwhole)
{
    // Read in two parts, x1 and 23, it would not be out of range.
    longfile f = makelong("124");
    runrows({
        bad("123", f.line, "variable out of range x124\n"),
        bad("123", f.split, "variable out of range x124\n"),
    });
    // Long numbers across the boundary show their digits as in the file.
    longfile g = makelong("4294967297");
    runrows({bad("123", g.line, "variable out of range x4294967297\n")});
}

// ---------------------------------------------------------------------------
//  Files that do not read: every diagnostic
// ---------------------------------------------------------------------------

TEST(readfiles, emptyandblankfiles)
{
    runrows({
        bad("3", "", term(ff)),
        bad("3", "  \n\n  ", term(ff)),
        bad("3", "# only a comment\n# and another", term(ff)),
        bad("3", ff + "x1;", term(ff)),
        bad("0", "", term(ff)),
    });
}

TEST(readfiles, unexpectedcharacters)
{
    runrows({
        bad("3", "x1\t;", "getsym: unexpected character \t\n"),
        bad("3", "\tx1;", "getsym: unexpected character \t\n"),
        bad("3", "x1\r\n", "getsym: unexpected character \r\n"),
        bad("3", "x1+x2\r\n;", "getsym: unexpected character \r\n"),
        bad("3", "0;", "getsym: unexpected character 0\n"),
        bad("3", "x1+7;", "getsym: unexpected character 7\n"),
        bad("3", "x1+12;", "getsym: unexpected character 2\n"),
        bad("3", "x1-x2;", "getsym: unexpected character -\n"),
        bad("3", "\xe9", "getsym: unexpected character \xe9\n"),
    });
}

TEST(readfiles, variablenumbers)
{
    std::string long5000;
    for (int k = 0; k < 5000; k++) long5000.push_back(char('1' + k % 9));
    runrows({
        bad("3", "x0;", "generror: expecting 1-9 but got 0\n"),
        bad("3", "x01;", "generror: expecting 1-9 but got 0\n"),
        bad("3", "x\t1;", "generror: expecting 1-9 but got \t\n"),
        bad("3", "x;", "generror: expecting 1-9 but got ;\n"),
        bad("3", "x", "generror: expecting 1-9 but got " + ff + "\n"),
        bad("3", "x" + ff, "generror: expecting 1-9 but got " + ff + "\n"),
        bad("3", "x4;", "variable out of range x4\n"),
        bad("3", "x1*x2+x3*x4;", "variable out of range x4\n"),
        bad("0", "x1;", "variable out of range x1\n"),
        bad("3", "y7;", "variable out of range y7\n"),
        // numbers that do not fit 32 bits: never another variable
        bad("3", "x4294967297;", "variable out of range x4294967297\n"),
        bad("3", "x4294967299*x1;", "variable out of range x4294967299\n"),
        bad("3", "x2147483647;", "variable out of range x2147483647\n"),
        bad("3", "x2147483648;", "variable out of range x2147483648\n"),
        bad("3", "x18446744073709551617;", "variable out of range x18446744073709551617\n"),
        bad("3", "x" + long5000 + ";", "variable out of range x" + long5000.substr(0, 40) + "...\n"),
        bad("536870911", "x536870912;", "variable out of range x536870912\n"),
    });
}

TEST(readfiles, missingtermsandoperators)
{
    runrows({
        bad("3", ";", term(";")),
        bad("3", "+x1;", term("x")),
        bad("3", "*x1;", term("x")),
        bad("3", "x1+;", term(";")),
        bad("3", "x1+", term(ff)),
        bad("3", "x1**x2;", "expecting a term -2\n"),
        bad("3", "x1*+x2;", "expecting a term -1\n"),
        bad("3", "x1*;", "expecting a term 0\n"),
        bad("3", "x1*", "expecting a term 0\n"),
        bad("3", "x1*" + ff, "expecting a term 0\n"),
        bad("3", "x1 x2;", "generror: expecting EOF but got ;\n"),
        bad("3", "x1 x2", "generror: expecting EOF but got " + ff + "\n"),
        bad("3", "x1 1+x2;", "generror: expecting EOF but got +\n"),
        bad("3", "1x2*x3;", "generror: expecting EOF but got *\n"),
    });
}

} // namespace
