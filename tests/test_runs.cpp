// The program end to end: header, progress lines, time line, factor listing
// and exit status, on the shipped examples and on fixture files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "testutil.h"

namespace {

std::string example(const std::string &name)
{
    return std::string(FACPOLY_SOURCE_DIR) + "/examples/" + name;
}

// The program's output on a file, times masked, without its header line.
outcome run(int n, const std::string &path)
{
    outcome r = runprogram({std::to_string(n), path});
    std::string header = "n=" + std::to_string(n) + " file=" + path + "\n";
    EXPECT_EQ(r.out.compare(0, header.size(), header), 0) << r.out;
    r.out = masktimes(r.out.substr(std::min(header.size(), r.out.size())));
    return r;
}

struct runcase {
    int n;
    std::string file; // a fixture text, or an example's name after "@"
    std::string out;
    int status;
};

std::string pathof(const std::string &file)
{
    return file[0] == '@' ? example(file.substr(1)) : tempfile(file);
}

std::string cancelled(int left)
{
    return "facpoly: repeated terms cancel in pairs: " + std::to_string(left) + " terms remain\n";
}

TEST(runs, outputandstatus)
{
    const runcase cases[] = {
        {3, "x1*x3;", "#f = 1\nx1*x3;\ntime = #\nf1 := x1*x3;\n", 0},
        {3, "1;", "#f = 1\n1;\ntime = #\nf1 := 1;\n", 0},
        {3, "x1*x2+x1;", "#f = 2\nfacpoly: moncont(f)=x1;\nx2+1;\ntime = #\nf1 := x2+1;\nf2 := x1;\n", 0},
        {3, "x1+x2+x3;", "#f = 3\nx3+x2+x1;\ntime = #\nf1 := x3+x2+x1;\n", 0},
        {4, "@twofactors.txt", "#f = 4\nfacpoly: x=1\nx4+x3;\ntime = #\nf1 := x2+x1;\nf2 := x4+x3;\n", 0},
        {6, "@twofactors.txt", "#f = 4\nfacpoly: x=1\nx4+x3;\ntime = #\nf1 := x2+x1;\nf2 := x4+x3;\n", 0},
        {5, "@content.txt",
         "#f = 4\nfacpoly: moncont(f)=x5;\nfacpoly: x=1\nx4+x3;\ntime = #\n"
         "f1 := x2+x1;\nf2 := x5;\nf3 := x4+x3;\n",
         0},
        {3, "x1*x2+x1*x3+x2*x3+1;", "#f = 4\nfacpoly: x=1\ntime = #\nf1 := x2*x3+x1*x3+x1*x2+1;\n", 0},
        // Progress lines keep the letter x; the listing uses the file's letter.
        {4, "y1*y3+y1*y4+y2*y3+y2*y4;",
         "#f = 4\nfacpoly: x=1\nx4+x3;\ntime = #\nf1 := y2+y1;\nf2 := y4+y3;\n", 0},
        {140, "@wide.txt",
         "#f = 18\nfacpoly: moncont(f)=x128;\nfacpoly: x=1\nfacpoly: x=2\nx65+x130+1;\ntime = #\n"
         "f1 := x1+x70;\nf2 := x128;\nf3 := x3+x2*x100+x140;\nf4 := x65+x130+1;\n",
         0},
        // Repeated terms cancel in pairs: the factors are those of what is left.
        {2, "1+1+1+1;", "#f = 4\n" + cancelled(0) + "0;\ntime = #\nf1 := 0;\n", 0},
        {12, "1+1+1+1;", "#f = 4\n" + cancelled(0) + "0;\ntime = #\nf1 := 0;\n", 0},
        {0, "1+1+1+1+1;", "#f = 5\n" + cancelled(1) + "1;\ntime = #\nf1 := 1;\n", 0},
        {4, "x1*x3+x1*x4+x2*x3+x2*x4+x1*x2+x1*x2;",
         "#f = 6\n" + cancelled(4) + "facpoly: x=1\nx4+x3;\ntime = #\nf1 := x2+x1;\nf2 := x4+x3;\n", 0},
        {4, "x1+x1+x2+x2;", "#f = 4\n" + cancelled(0) + "0;\ntime = #\nf1 := 0;\n", 0},
        {4, "1+1+x1+x2;", "#f = 4\n" + cancelled(2) + "x2+x1;\ntime = #\nf1 := x2+x1;\n", 0},
        {4, "1+1+x1+x1*x2;",
         "#f = 4\n" + cancelled(2) + "facpoly: moncont(f)=x1;\nx2+1;\ntime = #\nf1 := x2+1;\nf2 := x1;\n", 0},
    };
    for (const runcase &c : cases) {
        SCOPED_TRACE(c.file);
        outcome r = run(c.n, pathof(c.file));
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
    }
}

// 1, every xi and every xi*xj over x(first)..x(last), then `triples` products
// of three.  No split into factors on disjoint variables exists: one with
// blocks G, H would need every xa*xb*xc with a, b in one block and c in the
// other, far more than the triples present.
std::vector<std::string> denseterms(int first, int last, int triples)
{
    std::vector<std::string> terms{"1"};
    auto x = [](int i) { return "x" + std::to_string(i); };
    for (int i = first; i <= last; i++) terms.push_back(x(i));
    for (int i = first; i <= last; i++)
        for (int j = i + 1; j <= last; j++) terms.push_back(x(i) + "*" + x(j));
    for (int i = first; i <= last && triples > 0; i++)
        for (int j = i + 1; j <= last && triples > 0; j++)
            for (int k = j + 1; k <= last && triples > 0; k++, triples--)
                terms.push_back(x(i) + "*" + x(j) + "*" + x(k));
    return terms;
}

std::string sum(const std::vector<std::string> &terms)
{
    std::string out;
    for (const std::string &t : terms) out += (out.empty() ? "" : "+") + t;
    return out + ";";
}

// x1+...+x(k) as printpoly lists it.
std::string linear(int k)
{
    std::vector<std::string> terms;
    for (int i = k; i >= 1; i--) terms.push_back("x" + std::to_string(i));
    return sum(terms);
}

// The terms of (x1+...+x(k)) * dense.
std::vector<std::string> times(int k, const std::vector<std::string> &dense)
{
    std::vector<std::string> terms;
    for (int i = 1; i <= k; i++)
        for (const std::string &t : dense) terms.push_back("x" + std::to_string(i) + (t == "1" ? "" : "*" + t));
    return terms;
}

// The dense factor as printpoly lists it: read and sorted.
std::string listed(int n, const std::vector<std::string> &dense)
{
    poly *f = readtext(n, sum(dense));
    std::string out = text(f);
    freepoly(f);
    return out;
}

TEST(runs, timinglineabove500terms)
{
    // 3 * 167 = 501 terms: the example; the line follows the top call's x line
    // and comes before the line of its recursive call.
    std::vector<std::string> dense = denseterms(4, 20, 13);
    ASSERT_EQ(dense.size(), 167u);
    outcome r = run(20, example("timing.txt"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "#f = 501\nfacpoly: x=1\nfacpoly: time=#\nfacpoly: x=4\ntime = #\nf1 := " + linear(3) +
                         "\nf2 := " + listed(20, dense));

    // 4 * 125 = 500 terms: no timing line.
    dense = denseterms(5, 19, 4);
    ASSERT_EQ(dense.size(), 125u);
    r = run(20, tempfile(sum(times(4, dense))));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "#f = 500\nfacpoly: x=1\nfacpoly: x=5\ntime = #\nf1 := " + linear(4) + "\nf2 := " +
                         listed(20, dense));
}

// The line that starts with prefix, without its newline.
std::string linefrom(const std::string &out, const std::string &prefix)
{
    size_t at = out.find("\n" + prefix);
    if (at == std::string::npos) return "";
    return out.substr(at + 1, out.find('\n', at + 1) - at - 1);
}

// A line has a printf format when its figures, read back (scan: the same
// format without widths), print as the line again.
bool printedby(const std::string &line, const char *scan, const char *format)
{
    double v[5] = {0, 0, 0, 0, 0};
    if (std::sscanf(line.c_str(), scan, &v[0], &v[1], &v[2], &v[3], &v[4]) < 1) return false;
    char again[256];
    std::snprintf(again, sizeof again, format, v[0], v[1], v[2], v[3], v[4]);
    return line == again;
}

TEST(runs, timinglineformats)
{
    outcome r = runprogram({"20", example("timing.txt")});
    std::string facline = linefrom(r.out, "facpoly: time=");
    EXPECT_TRUE(printedby(facline, "facpoly: time=%lf (%lf%%) (%lf%%) (%lf%%) #muls=%lf million",
                          "facpoly: time=%9.4f (%5.2f%%) (%5.2f%%) (%5.2f%%) #muls=%6.2f million"))
        << facline;
    std::string timeline = linefrom(r.out, "time = ");
    EXPECT_TRUE(printedby(timeline, "time = %lfs", "time = %8.3fs")) << timeline;
}

TEST(runs, tworunsprintthesame)
{
    std::string path = example("timing.txt");
    EXPECT_EQ(masktimes(runprogram({"20", path}).out), masktimes(runprogram({"20", path}).out));
}

// How standard output is set up for a run whose output cannot be written.
enum class sink { full, closed, brokenpipe };

// Runs the program with standard output going nowhere; its standard error
// and exit status.
outcome rununwritable(sink where, const std::vector<std::string> &args)
{
    int err[2], out[2];
    if (pipe(err) != 0 || pipe(out) != 0) std::abort();
    // No process keeps the read end: every write to the pipe fails.
    close(out[0]);
    pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        dup2(err[1], 2);
        if (where == sink::full) dup2(open("/dev/full", O_WRONLY), 1);
        if (where == sink::closed) close(1);
        if (where == sink::brokenpipe) {
            signal(SIGPIPE, SIG_IGN);
            dup2(out[1], 1);
        }
        std::vector<char *> argv{const_cast<char *>(FACPOLY_EXE)};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(FACPOLY_EXE, argv.data());
        _exit(127);
    }
    close(err[1]);
    close(out[1]);
    std::string text;
    char chunk[256];
    for (ssize_t got; (got = read(err[0], chunk, sizeof chunk)) > 0;) text.append(chunk, size_t(got));
    close(err[0]);
    int raw = 0;
    waitpid(pid, &raw, 0);
    return outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), text};
}

// Output that is lost makes the run fail, whether the run went well or not,
// and whether the output was lost at the end or on the way (timing.txt lists
// more than one buffer of output).
TEST(runs, lostoutputisawriteerror)
{
    const std::string full = "facpoly: write error: No space left on device\n";
    struct lostcase {
        sink where;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {sink::full, {"5", example("content.txt")}, full},
        {sink::full, {"20", example("timing.txt")}, full},
        {sink::full, {"5", "/nonexistent/facpoly-input"}, full},
        {sink::full, {"5"}, "Try 'facpoly --help'.\n" + full},
        {sink::closed, {"5", example("content.txt")}, "facpoly: write error: Bad file descriptor\n"},
        {sink::brokenpipe, {"5", example("content.txt")}, "facpoly: write error: Broken pipe\n"},
    };
    for (const lostcase &c : cases) {
        SCOPED_TRACE(c.args.back());
        outcome r = rununwritable(c.where, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.err);
    }
}

} // namespace
