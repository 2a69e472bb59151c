// The program's options end to end: --help, --version, standard input,
// several files, the other notations, --json and --quiet, with exact
// standard output, standard error and status; and the fuzz corpora of the
// other notations replayed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "factor.hpp"
#include "testutil.h"

namespace {

struct optioncase {
    std::vector<std::string> args; // "=TEXT": a temporary file holding TEXT
    std::string input;             // standard input
    std::string out;               // "$k": the path of the k-th temporary file
    std::string err;
    int status;
};

std::string example(const std::string &name)
{
    return std::string(FACPOLY_SOURCE_DIR) + "/examples/" + name;
}

// text with "$1" .. "$9" replaced by the paths.
std::string withpaths(std::string text, const std::vector<std::string> &paths)
{
    for (size_t k = paths.size(); k >= 1; k--) {
        std::string mark = "$" + std::to_string(k);
        for (size_t at; (at = text.find(mark)) != std::string::npos;)
            text.replace(at, mark.size(), paths[k - 1]);
    }
    return text;
}

void expectcase(const optioncase &c)
{
    std::vector<std::string> args, paths;
    for (const std::string &a : c.args) {
        if (a.size() && a[0] == '=') {
            paths.push_back(tempfile(a.substr(1)));
            args.push_back(paths.back());
        } else if (a.size() && a[0] == '@') {
            args.push_back(example(a.substr(1)));
        } else {
            args.push_back(a);
        }
    }
    fullrun r = runwithinput(args, c.input);
    EXPECT_EQ(masktimes(r.out), withpaths(c.out, paths));
    EXPECT_EQ(masktally(r.err), withpaths(c.err, paths));
    EXPECT_EQ(r.status, c.status);
}

std::string trace(const optioncase &c)
{
    std::string t = "facpoly";
    for (const std::string &a : c.args) t += " " + a;
    return t + " < " + testing::PrintToString(c.input);
}

const char twofactors[] = "x1*x3+x1*x4+x2*x3+x2*x4;";
const char twolisted[] = "f1 := x2+x1;\nf2 := x4+x3;\n";
// The JSON factors of twofactors with their structure.
const std::string twojson =
    "\"factors\": [\"x2+x1\", \"x4+x3\"], \"structure\": [{\"variables\": [\"x1\", \"x2\"], "
    "\"terms\": 2, \"degree\": 1}, {\"variables\": [\"x3\", \"x4\"], \"terms\": 2, \"degree\": 1}]";

// The structure of the factor 0.
const std::string zeroshape = "{\"variables\": [], \"terms\": 0, \"degree\": 0}";

// The line at the end of a run of several inputs, its seconds masked.
std::string tallyline(int inputs, int right, int failed, int nontrivial, int terms)
{
    return "facpoly: " + std::to_string(inputs) + " inputs: " + std::to_string(right) + " right, " +
           std::to_string(failed) + " failed, " + std::to_string(nontrivial) + " nontrivial, " +
           std::to_string(terms) + " terms, # s\n";
}
// The listing of a polynomial of two terms that cancel.
const std::string zerolisting =
    "#f = 2\nfacpoly: repeated terms cancel in pairs: 0 terms remain\n0;\ntime = #\nf1 := 0;\n";

TEST(options, helpandversion)
{
    fullrun help = runwithinput({"--help"}, "");
    EXPECT_EQ(help.out.rfind("usage: facpoly [OPTIONS] N FILE...\n", 0), 0u) << help.out;
    for (const char *option : {"--format=NAME", "  anf ", "  monomials ", "  bits ", "--json",
                               "--quiet", "--threads=K", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    fullrun h = runwithinput({"-h", "5", "file"}, "");
    EXPECT_EQ(h.out, help.out);
    EXPECT_EQ(h.status, 0);
    fullrun version = runwithinput({"--version"}, "");
    EXPECT_EQ(version.out, "facpoly 1.0.0\nfield path: " + mulmod10::fieldpathname() + "\n");
    EXPECT_EQ(version.status, 0);
}

TEST(options, programformat)
{
    const std::string listing = "#f = 4\nfacpoly: x=1\nx4+x3;\ntime = #\n" + std::string(twolisted);
    const optioncase cases[] = {
        // Standard input, and several files each with its header.
        {{"4", "-"}, twofactors, "n=4 file=-\n" + listing, "", 0},
        {{"4", "=x1*x2+x1;", "=y1*y3+y1*y4+y2*y3+y2*y4"}, "",
         "n=4 file=$1\n#f = 2\nfacpoly: moncont(f)=x1;\nx2+1;\ntime = #\nf1 := x2+1;\nf2 := x1;\n"
         "n=4 file=$2\n#f = 4\nfacpoly: x=1\nx4+x3;\ntime = #\nf1 := y2+y1;\nf2 := y4+y3;\n",
         tallyline(2, 2, 0, 2, 6), 0},
        {{"--quiet", "4", "-"}, twofactors, twolisted, "", 0},
        {{"--format=poly", "--quiet", "4", "-"}, twofactors, twolisted, "", 0},
        {{"--", "4", "-"}, twofactors, "n=4 file=-\n" + listing, "", 0},
        {{"--json", "5", "@content.txt", "-"}, "x1*x2",
         "{\"index\": 1, \"file\": \"" + example("content.txt") +
             "\", \"n\": 5, \"terms_read\": 4, \"terms\": 4, \"content\": \"x5\", " +
             twojson +
             "}\n"
             "{\"index\": 2, \"file\": \"-\", \"n\": 5, \"terms_read\": 1, \"terms\": 1, "
             "\"content\": \"x1*x2\", \"factors\": [], \"structure\": []}\n",
         tallyline(2, 2, 0, 1, 5), 0},
        {{"--json", "3", "-"}, "1",
         "{\"index\": 1, \"file\": \"-\", \"n\": 3, \"terms_read\": 1, \"terms\": 1, "
         "\"content\": \"\", \"factors\": [\"1\"], \"structure\": [{\"variables\": [], "
         "\"terms\": 1, \"degree\": 0}]}\n",
         "", 0},
        // Terms that all cancel: the zero polynomial, factored as 0.
        {{"3", "-"}, "x1+x1;", "n=3 file=-\n" + zerolisting, "", 0},
        {{"3", "-", "=x2*x3+x2*x3"}, "x1+x1;",
         "n=3 file=-\n" + zerolisting + "n=3 file=$1\n" + zerolisting, tallyline(2, 2, 0, 0, 4),
         0},
        {{"--json", "3", "-"}, "x1*x2+x1*x2;",
         "{\"index\": 1, \"file\": \"-\", \"n\": 3, \"terms_read\": 2, \"terms\": 0, "
         "\"content\": \"\", \"factors\": [\"0\"], \"structure\": [{\"variables\": [], "
         "\"terms\": 0, \"degree\": 0}]}\n",
         "", 0},
        // The content of what is left once equal terms cancel.
        {{"--json", "3", "-"}, "x1*x2+x1+x1;",
         "{\"index\": 1, \"file\": \"-\", \"n\": 3, \"terms_read\": 3, \"terms\": 1, "
         "\"content\": \"x1*x2\", \"factors\": [], \"structure\": []}\n",
         "", 0},
        // With --json or several files a reader's or factorizer's failure is
        // that polynomial's, as the program words it, and the run goes on.
        {{"--json", "4", "=x1*(x2+x3);", "-", "=x1*y2;", "=x1+x5;", "=x1*x2+x1\r"}, twofactors,
         "{\"index\": 1, \"file\": \"$1\", \"error\": \"getsym: unexpected character (\"}\n"
         "{\"index\": 2, \"file\": \"-\", \"n\": 4, \"terms_read\": 4, \"terms\": 4, "
         "\"content\": \"\", " + twojson + "}\n"
         "{\"index\": 3, \"file\": \"$2\", \"error\": \"generror: expecting unexpected variable "
         "but got y\"}\n"
         "{\"index\": 4, \"file\": \"$3\", \"error\": \"variable out of range x5\"}\n"
         "{\"index\": 5, \"file\": \"$4\", \"error\": \"getsym: unexpected character \\u000d\"}\n",
         tallyline(5, 1, 4, 1, 4), 1},
        {{"4", "=x1*(x2+x3);", "-"}, twofactors,
         "n=4 file=$1\ngetsym: unexpected character (\nn=4 file=-\n" + listing,
         tallyline(2, 1, 1, 1, 4), 1},
        {{"--quiet", "4", "-", "=x1+x5;"}, twofactors, twolisted + std::string("variable out of range x5\n"),
         "", 1},
        // One file: the failure ends the run, as it always has.
        {{"4", "=x1*(x2+x3);"}, "", "n=4 file=$1\ngetsym: unexpected character (\n", "", 1},
        {{"--quiet", "4", "=x1*(x2+x3);"}, "", "getsym: unexpected character (\n", "", 1},
        // A file that does not open is reported and the others still run.
        {{"--quiet", "4", "/nonexistent/f", "-"}, twofactors, twolisted,
         "/nonexistent/f: cannot open the file: No such file or directory\n", 1},
        {{"--json", "4", "/nonexistent/\"f\""}, "",
         "{\"index\": 1, \"file\": \"/nonexistent/\\\"f\\\"\", \"error\": \"cannot open the file: No such file or directory\"}\n",
         "", 1},
    };
    for (const optioncase &c : cases) {
        SCOPED_TRACE(trace(c));
        expectcase(c);
    }
}

// Options stand anywhere before "--", a required value after "=" or as the
// next argument; two arguments whose first is a number are N and FILE
// whatever FILE looks like; a wrong call says why and points to --help.
TEST(options, argumentorders)
{
    const std::string tryhelp = "Try 'facpoly --help'.\n";
    const std::string usage = "variable count and file name required\n";
    const optioncase cases[] = {
        {{"4", "-", "--quiet"}, twofactors, twolisted, "", 0},
        {{"4", "--quiet", "-"}, twofactors, twolisted, "", 0},
        {{"--threads", "2", "4", "-", "--quiet"}, twofactors, twolisted, "", 0},
        {{"4", "--threads=2", "--quiet", "-"}, twofactors, twolisted, "", 0},
        {{"--format", "anf", "-", "--quiet"}, "x0*x1 + x0\n", "f1 := x1+1;\nf2 := x0;\n", "", 0},
        {{"-", "--format=monomials", "--quiet"}, "0 1\n0\n", "f1 := x1+1;\nf2 := x0;\n", "", 0},
        // Exactly N and FILE: FILE is a name, whatever it looks like.
        {{"4", "--quiet"}, "", "Error: could not open file --quiet", "", 1},
        {{"4", "-h"}, "", "Error: could not open file -h", "", 1},
        // After "--" every argument is an operand.
        {{"--quiet", "4", "--", "--json"}, "", "", "--json: cannot open the file: No such file or directory\n", 1},
        {{"--", "4", "-", "--quiet"}, twofactors,
         "n=4 file=-\n#f = 4\nfacpoly: x=1\nx4+x3;\ntime = #\n" + std::string(twolisted),
         "--quiet: cannot open the file: No such file or directory\n" + tallyline(2, 1, 1, 1, 4), 1},
        // Wrong calls: the usage line as without options, or the reason.
        {{}, "", usage, tryhelp, 1},
        {{"4"}, "", usage, tryhelp, 1},
        {{"--quiet", "4"}, "", usage, tryhelp, 1},
        {{"--quiet", "x", "-"}, "", "variable count must be a whole number from 0 to 536870911\n",
         tryhelp, 1},
        {{"--format=anf"}, "", "", "facpoly: a file name is required\n" + tryhelp, 1},
        {{"--bogus", "4", "-"}, "", "", "facpoly: unknown option --bogus\n" + tryhelp, 1},
        {{"4", "-", "-x"}, "", "", "facpoly: unknown option -x\n" + tryhelp, 1},
        {{"--json=yes", "4", "-"}, "", "", "facpoly: this option takes no value: --json=yes\n" + tryhelp, 1},
        {{"4", "-", "--threads"}, "", "", "facpoly: this option needs a value: --threads\n" + tryhelp, 1},
        {{"--threads=0", "4", "-"}, "", "",
         "facpoly: --threads must be a whole number from 1 to 256\n" + tryhelp, 1},
        {{"--format", "latex", "-"}, "", "",
         "facpoly: --format takes poly, anf, monomials or bits\n" + tryhelp, 1},
        {{"--merge", "--format=anf", "-", "-"}, "", "",
         "facpoly: --merge takes the program's format, monomials or bits\n" + tryhelp, 1},
    };
    for (const optioncase &c : cases) {
        SCOPED_TRACE(trace(c));
        expectcase(c);
    }
}

TEST(options, anfformat)
{
    const optioncase cases[] = {
        // Zero-based names, blanks, CR, comments; the listing keeps the names.
        {{"--format=anf", "-"}, "c a comment\n# another\n\nx0*x1 + x0*x2 + k1*x1 + k1*x2\r\n",
         "n=5 file=- line=4\n#f = 4\nfacpoly: x=x0\nx2+x1;\ntime = #\nf1 := k1+x0;\nf2 := x2+x1;\n",
         "", 0},
        {{"--format=anf", "--quiet", "-"}, "x(1)*x(2) + x(1)\n\tx3 * x3 * 1 + 1\n",
         "f1 := x(2)+1;\nf2 := x(1);\nf1 := x3+1;\n", "", 0},
        // N given: numbers below it, the header shows it.
        {{"--format=anf", "6", "-"}, "x5\n",
         "n=6 file=- line=1\n#f = 1\nx5;\ntime = #\nf1 := x5;\n", "", 0},
        // A failing line is reported on standard error; the others still run.
        {{"--format=anf", "--quiet", "-"},
         "x1*(x2+x3)\nx1^2 + x2\nx1 - x2\nx1\r+\nx1 + x1\nx1 + \x01\nx1*x2\n",
         "f1 := 0;\nf1 := x1*x2;\n",
         "-:1:4: unexpected character '(': expecting a variable or 1: expand products: this "
         "format has no parentheses\n"
         "-:2:3: unexpected character '^': expecting '*', '+' or the end of the line: exponents "
         "are not needed: x^2 = x\n"
         "-:3:4: unexpected character '-': expecting '*', '+' or the end of the line: over GF(2) "
         "subtraction is addition: write +\n"
         "-:4:5: unexpected end of line: expecting a variable or 1\n"
         "-:6:6: unexpected character '\\x01': expecting a variable or 1\n",
         1},
        {{"--format=anf", "3", "-"}, "x3\nx01\nx\n", "",
         "-:1:1: variable out of range: x3: numbers go from 0 to 2\n"
         "-:2:2: a variable number has no leading zeros\n"
         "-:3:2: unexpected end of line: expecting a number after the letters of a name\n",
         1},
        // Terms that all cancel: the zero polynomial, a result.
        {{"--format=anf", "-"}, "x0*x1 + x0*x1\n",
         "n=2 file=- line=1\n#f = 0\n0;\ntime = #\nf1 := 0;\n", "", 0},
        {{"--format=anf", "--json", "-"}, "k0 + k0\n",
         "{\"index\": 1, \"file\": \"-\", \"line\": 1, \"n\": 1, \"terms_read\": 2, \"terms\": 0, "
         "\"content\": \"\", \"factors\": [\"0\"], \"structure\": [" + zeroshape + "]}\n",
         "", 0},
        {{"--format=anf", "--json", "-"}, "a0*b0 + a0 + b0 + 1\nx2 x3\n",
         "{\"index\": 1, \"file\": \"-\", \"line\": 1, \"n\": 2, \"terms_read\": 4, \"terms\": 4, "
         "\"content\": \"\", \"factors\": [\"a0+1\", \"b0+1\"], \"structure\": [{\"variables\": "
         "[\"a0\"], \"terms\": 2, \"degree\": 1}, {\"variables\": [\"b0\"], \"terms\": 2, "
         "\"degree\": 1}]}\n"
         "{\"index\": 2, \"file\": \"-\", \"line\": 2, \"column\": 4, \"error\": \"unexpected "
         "character 'x': expecting '*', '+' or the end of the line\"}\n",
         "", 1},
        // A directory opens but cannot be read.
        {{"--format=anf", "/"}, "", "", "/: cannot read the file: Is a directory\n", 1},
        // A file name of digits alone is a file when nothing follows it.
        {{"--format=anf", "--quiet", "=x0*x1+x0"}, "", "f1 := x1+1;\nf2 := x0;\n", "", 0},
    };
    for (const optioncase &c : cases) {
        SCOPED_TRACE(trace(c));
        expectcase(c);
    }
}

TEST(options, monomialformats)
{
    const optioncase cases[] = {
        // Empty lines before the first monomial are the constant 1, once,
        // which a warning names when there are several; a published
        // superpoly piece: x68 + x66*x70 + 1.
        {{"--format=monomials", "80", "-"}, "\n\n 68\n 66 70\n\n",
         "n=80 file=-\n#f = 3\nx66*x70+x68+1;\ntime = #\nf1 := x66*x70+x68+1;\n",
         "-:1: warning: 2 empty lines before the first monomial: read as the constant 1, once\n", 0},
        // Counts: a monomial is present when its total count is odd.
        {{"--format=monomials", "--quiet", "-"}, "# counts\n0 5 17\t3\n[0, 5, 17]: 3\n[5,0]:1\n[]\n",
         "f1 := x0*x5+1;\n", "", 0},
        // Several files merged by XOR: the repeated x57*x58 cancels.
        {{"--format=monomials", "--merge", "--json", "=57 58\n59\n", "=57 58\n58 59\n"}, "",
         "{\"index\": 1, \"file\": \"$1 $2\", \"n\": 60, \"terms_read\": 4, \"terms\": 2, "
         "\"content\": \"x59\", \"factors\": [\"x58+1\"], \"structure\": [{\"variables\": "
         "[\"x58\"], \"terms\": 2, \"degree\": 1}]}\n",
         "", 0},
        {{"--format=bits", "--quiet", "-"}, "0110\t1\n0101:3\n1000\t2\n", "f1 := x3+x2;\nf2 := x1;\n",
         "", 0},
        {{"--format=bits", "--quiet", "4", "-"}, "\n1000\n0001\n", "f1 := x3+x0+1;\n", "", 0},
        // Errors name the file, line and column; nothing is factored.
        {{"--format=monomials", "-"}, "0 1\nx5 3\n", "",
         "-:2:1: unexpected character 'x': expecting variable indices (5, not x5)\n", 1},
        {{"--format=monomials", "4", "-"}, "1 2\n0, 4\n", "",
         "-:2:4: variable out of range: 4: numbers go from 0 to 3\n", 1},
        {{"--format=monomials", "-"}, "[0, 1\n", "",
         "-:1:6: unexpected end of line: expecting ',' or ']'\n", 1},
        {{"--format=monomials", "-"}, "0 1\t\n", "", "-:1:5: unexpected end of line: expecting a count\n",
         1},
        {{"--format=bits", "-"}, "0110\n01x0\n", "",
         "-:2:3: unexpected character 'x': expecting a count after a tab or ':'\n", 1},
        {{"--format=bits", "2", "-"}, "001\n", "",
         "-:1:3: variable out of range: character 2 is set, variables go from 0 to 1\n", 1},
        {{"--format=bits", "--quiet", "-", "/"}, "1\n", "f1 := x0;\n",
         "/: cannot read the file: Is a directory\n", 1},
        // Monomials that all cancel, or none: the zero polynomial.
        {{"--format=monomials", "--json", "-"}, "0 1\n0 1\n",
         "{\"index\": 1, \"file\": \"-\", \"n\": 2, \"terms_read\": 2, \"terms\": 0, "
         "\"content\": \"\", \"factors\": [\"0\"], \"structure\": [" + zeroshape + "]}\n",
         "", 0},
        {{"--format=bits", "4", "-"}, "# nothing\n0110:2\n", "n=4 file=-\n#f = 0\n0;\ntime = #\nf1 := 0;\n",
         "", 0},
    };
    for (const optioncase &c : cases) {
        SCOPED_TRACE(trace(c));
        expectcase(c);
    }
}

// One JSON object of the program's --json output: an index and either the
// factors or an error, on one line.
bool jsonline(const std::string &line)
{
    return line.rfind("{\"index\": ", 0) == 0 && line.back() == '}' &&
           (line.find("\"factors\": [") != std::string::npos ||
            line.find("\"error\": \"") != std::string::npos);
}

std::string contents(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Every input of fuzz/formats/FORMAT/ (and one byte flip of each) ends
// with status 0 or 1 and JSON lines only, without a sanitizer report.
TEST(options, formatcorpusreplays)
{
    const std::filesystem::path root = FACPOLY_SOURCE_DIR "/fuzz/formats";
    int files = 0;
    for (const auto &dir : std::filesystem::directory_iterator(root))
        for (const auto &file : std::filesystem::directory_iterator(dir.path())) {
            std::string format = "--format=" + dir.path().filename().string();
            std::string text = contents(file.path());
            for (size_t flip = 0; flip <= 1 && flip <= text.size(); flip++) {
                std::string input = text;
                if (flip) input[(flip * 7919) % input.size()] ^= char(1 << flip);
                SCOPED_TRACE(format + " " + file.path().string() + " flip " + std::to_string(flip));
                fullrun r = runwithinput({format, "--json", "-"}, input);
                EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << "\n" << r.err;
                std::istringstream lines(r.out);
                for (std::string line; std::getline(lines, line);) EXPECT_TRUE(jsonline(line)) << line;
            }
            files++;
        }
    EXPECT_GE(files, 300);
}

} // namespace
