// Allocation failure: for each fixture, every allocation of the run is failed
// in turn (FACPOLY_ALLOCFAIL=k, a build with the FACPOLY_ALLOCFAIL option).
// Each such run of the program must print what the normal run prints up to
// that point, then "out of memory" as its last line, and end with status 1,
// allocating nothing more; failing the allocation after the last one changes
// nothing.  The same runs through the embedding interface end in the error
// "out of memory" with nothing left allocated.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "testutil.h"

namespace {

struct fixture {
    const char *name;
    int n;
    std::string text;
    const char *format = nullptr; // another notation, read with --json (n < 0: no N)
};

// Test listings name the fixture, not its bytes.
void PrintTo(const fixture &fx, std::ostream *os)
{
    *os << fx.name;
}

// (x1+x65)(x2+x70): terms across two words.
const char *const widetext = "x1*x2+x1*x70+x65*x2+x65*x70;";

// A product of two factors on x1..x5 and x6..x10 with 23 terms each: 529
// distinct terms, so the factorizer prints its timing line.
std::string longproduct()
{
    auto term = [](int bits, int first) {
        std::string t;
        for (int v = 0; v < 5; v++)
            if (bits >> v & 1) t += (t.empty() ? "x" : "*x") + std::to_string(first + v);
        return t;
    };
    std::string s;
    for (int a = 1; a <= 23; a++)
        for (int b = 1; b <= 23; b++) s += (s.empty() ? "" : "+") + term(a, 1) + "*" + term(b, 6);
    return s + ";";
}

const fixture fixtures[] = {
    {"readerror", 4, "x1*x3+x2*x4+x1*y2;"},
    {"twofactors", 4, "x1*x3+x1*x4+x2*x3+x2*x4;"},
    {"content", 6, "x5*x1*x3+x5*x1*x4+x5*x2*x3+x5*x2*x4;"},
    {"wide", 70, widetext},
    {"over500", 10, longproduct()},
    {"anf", -1, "x0*x1 + x0*x2 + k1*x1 + k1*x2\nx1^2\nx(1)*x(2) + x(1)\n", "anf"},
    {"monomials", 80, "\n 68\n 66 70\n[0, 5]: 3\n", "monomials"},
    {"bits", -1, "0110\t1\n0101:3\n", "bits"},
};

struct failedrun {
    outcome result;
    std::string err; // standard error: the hook's count line, or a sanitizer report
};

// The program's arguments for fx: "n path", or "--json --format=F [n] path".
std::vector<std::string> programargs(const fixture &fx, const std::string &path)
{
    std::vector<std::string> args;
    if (fx.format) args = {"--json", std::string("--format=") + fx.format};
    if (fx.n >= 0) args.push_back(std::to_string(fx.n));
    args.push_back(path);
    return args;
}

// Runs exe with args and its k-th allocation failing (k = 0: none fails).
failedrun runfailing(const char *exe, const std::vector<std::string> &args, long k)
{
    std::vector<char *> argv{const_cast<char *>(exe)};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::string errpath = tempfile("");
    failedrun run;
    run.result = inchild([&] {
        setenv("FACPOLY_ALLOCFAIL", std::to_string(k).c_str(), 1);
        int fd = open(errpath.c_str(), O_WRONLY | O_TRUNC);
        dup2(fd, 2);
        close(fd);
        execv(exe, argv.data());
        _exit(127);
    });
    std::ifstream in(errpath);
    std::ostringstream all;
    all << in.rdbuf();
    run.err = all.str();
    return run;
}

// The lines of text, without their newlines.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
}

// The allocation count that the hook reports, or -1; the line at the end
// of a run of several inputs (which comes before the hook's) aside.
long reportedcount(std::string err)
{
    if (err.rfind("facpoly: ", 0) == 0 && err.find(" inputs: ") != std::string::npos)
        err.erase(0, err.find('\n') + 1);
    long count = -1;
    return std::sscanf(err.c_str(), "allocations: %ld\n", &count) == 1 &&
                   err == "allocations: " + std::to_string(count) + "\n"
               ? count
               : -1;
}

// The last line of a run of fx whose allocation failed, out being what it
// printed: the program's own format ends the run with "out of memory"; in
// the other notations the failure is the input's, the error object of the
// polynomial that the JSON lines before it leave next.
std::string failureline(const fixture &fx, const std::string &path, const std::string &out)
{
    if (!fx.format) return "out of memory\n";
    size_t before = out.empty() ? 0 : lines(out).size() - 1;
    return "{\"index\": " + std::to_string(before + 1) + ", \"file\": \"" + path +
           "\", \"error\": \"out of memory\"}\n";
}

class allocfail : public testing::TestWithParam<fixture> {};

TEST_P(allocfail, everyallocationfailsinturn)
{
#ifndef FACPOLY_ALLOCFAIL
    GTEST_SKIP() << "needs a build with -DFACPOLY_ALLOCFAIL=ON";
#endif
    const fixture &fx = GetParam();
    std::string path = tempfile(fx.text);
    failedrun normal = runfailing(FACPOLY_EXE, programargs(fx, path), 0);
    long count = reportedcount(normal.err);
    ASSERT_GT(count, 0) << normal.err;
    std::string expected = masktimes(normal.result.out);
    for (long k = 1; k <= count + 1; k++) {
        SCOPED_TRACE(std::string(fx.name) + ", allocation " + std::to_string(k) + " of " +
                     std::to_string(count));
        failedrun run = runfailing(FACPOLY_EXE, programargs(fx, path), k);
        std::string out = masktimes(run.result.out);
        if (k > count) {
            EXPECT_EQ(run.result.status, normal.result.status);
            EXPECT_EQ(out, expected);
            EXPECT_EQ(reportedcount(run.err), count) << run.err;
            break;
        }
        ASSERT_EQ(run.result.status, 1) << run.result.out << run.err;
        std::string last = failureline(fx, path, out);
        ASSERT_GE(out.size(), last.size()) << out;
        ASSERT_EQ(out.substr(out.size() - last.size()), last) << out;
        ASSERT_EQ(expected.compare(0, out.size() - last.size(), out, 0, out.size() - last.size()), 0)
            << "printed before the failure:\n" << out;
        // Nothing allocates after the failed request, and no sanitizer spoke.
        ASSERT_EQ(reportedcount(run.err), k) << run.err;
    }
    std::printf("%s: %ld allocations, each failed in turn\n", fx.name, count);
}

// The same through the embedding interface (the host linked with the static
// library): each failure is the error "out of memory", the host goes on and
// ends with status 0, and LeakSanitizer finds nothing left.
TEST_P(allocfail, embeddedcallsthrowandreleaseeverything)
{
#ifndef FACPOLY_ALLOCFAIL
    GTEST_SKIP() << "needs a build with -DFACPOLY_ALLOCFAIL=ON";
#endif
    const fixture &fx = GetParam();
    if (fx.format) GTEST_SKIP() << "the host reads the program's own notation";
    std::string host = EMBEDHOSTS;
    host = host.substr(0, host.find(','));
    std::vector<std::string> args = {std::to_string(fx.n), tempfile(fx.text)};
    failedrun normal = runfailing(host.c_str(), args, 0);
    long count = reportedcount(normal.err);
    ASSERT_GT(count, 0) << normal.err;
    ASSERT_EQ(normal.result.status, 0);
    for (long k = 1; k <= count + 1; k++) {
        SCOPED_TRACE(std::string(fx.name) + ", allocation " + std::to_string(k) + " of " +
                     std::to_string(count));
        failedrun run = runfailing(host.c_str(), args, k);
        ASSERT_EQ(run.result.status, 0) << run.result.out << run.err;
        ASSERT_EQ(run.result.out, k > count ? normal.result.out : "error: out of memory\n");
        ASSERT_EQ(reportedcount(run.err), std::min(k, count)) << run.err;
    }
}

// With --json and several files in the program's format, a failed
// allocation is the failure of the polynomial being read or factored: its
// line is the error object "out of memory", the other files' lines are
// those of the normal run, the status is 1, and nothing is left allocated.
TEST(allocfailjson, onepolynomialfailsandtherunneedsnomore)
{
#ifndef FACPOLY_ALLOCFAIL
    GTEST_SKIP() << "needs a build with -DFACPOLY_ALLOCFAIL=ON";
#endif
    std::vector<std::string> args = {"--json", "6"};
    for (const fixture &fx : fixtures)
        if (!fx.format && fx.n <= 6) args.push_back(tempfile(fx.text));
    failedrun normal = runfailing(FACPOLY_EXE, args, 0);
    long count = reportedcount(normal.err);
    ASSERT_GT(count, 0) << normal.err;
    std::vector<std::string> expected = lines(normal.result.out);
    ASSERT_EQ(expected.size(), args.size() - 2);
    for (long k = 1; k <= count; k++) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(count));
        failedrun run = runfailing(FACPOLY_EXE, args, k);
        ASSERT_EQ(run.result.status, 1) << run.result.out << run.err;
        std::vector<std::string> got = lines(run.result.out);
        ASSERT_EQ(got.size(), expected.size()) << run.result.out;
        int32_t failures = 0;
        for (size_t i = 0; i < got.size(); i++) {
            if (got[i] == expected[i]) continue;
            failures++;
            EXPECT_EQ(got[i], "{\"index\": " + std::to_string(i + 1) + ", \"file\": \"" + args[i + 2] +
                                  "\", \"error\": \"out of memory\"}");
        }
        EXPECT_EQ(failures, 1) << run.result.out;
        // No sanitizer spoke: standard error holds the hook's line alone.
        EXPECT_GE(reportedcount(run.err), k) << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(fixtures, allocfail, testing::ValuesIn(fixtures),
                         [](const testing::TestParamInfo<fixture> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
