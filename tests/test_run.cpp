// The run module on its own: what a run hands its sink, in order, for a
// file of several polynomials with faults among them, and the merged run's
// refusal of a notation of one polynomial a line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "run.hpp"
#include "testutil.h"

namespace {

// Every call of a sink as one line.
class recorder final : public mulmod10::runsink {
public:
    void read(int32_t line, int32_t nvars, int32_t nterms) override
    {
        calls += "read " + std::to_string(line) + " n=" + std::to_string(nvars) +
                 " terms=" + std::to_string(nterms) + "\n";
    }
    void result(int32_t line, const mulmod10::runresult &r) override
    {
        int32_t factors = 0;
        for (const polylist *node = r.factors; node; node = node->next) factors++;
        calls += "result " + std::to_string(line) + " read=" + std::to_string(r.termsread) +
                 " left=" + std::to_string(r.terms) + " factors=" + std::to_string(factors) +
                 (r.content ? " content" : "") + (r.divisors ? " divisors" : "") + "\n";
    }
    void fault(int32_t line, int32_t column, const char *message) override
    {
        calls += "fault " + std::to_string(line) + ":" + std::to_string(column) + " " + message +
                 "\n";
    }
    void warning(int32_t line, const char *text) override
    {
        calls += "warning " + std::to_string(line) + " " + text + "\n";
    }
    std::string calls;
};

// The sink's calls on text in notation format, read in a call of its own.
std::string runon(const std::string &text, mulmod10::notation format, int32_t nvars, bool apart,
                  int32_t divisors)
{
    mulmod10::runcall call(1, true);
    mulmod10::runoptions opt;
    opt.format = format;
    opt.nvars = nvars;
    opt.apart = apart;
    opt.divisors = divisors;
    recorder sink;
    FILE *file = std::fopen(tempfile(text).c_str(), "r");
    EXPECT_NE(file, nullptr);
    EXPECT_EQ(mulmod10::runfile(file, "in", opt, sink), 0);
    std::fclose(file);
    return sink.calls;
}

TEST(run, handsovereverypolynomialandfaultinorder)
{
    using mulmod10::notation;
    const struct {
        const char *text;
        notation format;
        int32_t nvars;
        bool apart;
        int32_t divisors;
        const char *calls;
    } cases[] = {
        {"x0*x1 + x0*x2 + x0*x2\n# note\nx0 + \nx3*x4 + x3\n", notation::anf, -1, false, 0,
         "read 1 n=3 terms=1\nresult 1 read=3 left=1 factors=1\n"
         "fault 3:6 unexpected end of line: expecting a variable or 1\n"
         "read 4 n=5 terms=2\nresult 4 read=2 left=2 factors=2\n"},
        {"\n\n0 1\n0 2\n", notation::monomials, -1, true, 2,
         "warning 1 2 empty lines before the first monomial: read as the constant 1, once\n"
         "read 0 n=3 terms=3\nresult 0 read=3 left=3 factors=1 content divisors\n"},
        {"x1*x3+x1*x4+x2*x3+x2*x4+x2+x2;", notation::program, 4, true, 0,
         "read 0 n=4 terms=6\nresult 0 read=6 left=4 factors=2 content\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(runon(c.text, c.format, c.nvars, c.apart, c.divisors), c.calls);
    }
}

// A merged run's inputs: a fault of one is handed over and said by add, and
// terms equal across inputs cancel as an input's own do.
TEST(run, amergedrunsaysafaultandcancelsacrossinputs)
{
    mulmod10::runcall call(1, true);
    mulmod10::runoptions opt;
    opt.format = mulmod10::notation::monomials;
    opt.apart = true;
    mulmod10::runmerge sum(opt);
    recorder sink;
    int32_t status[3];
    const char *texts[3] = {"0 1\n2\n", "0 x\n", "2\n0 3\n"};
    for (int32_t k = 0; k < 3; k++) {
        FILE *file = std::fopen(tempfile(texts[k]).c_str(), "r");
        ASSERT_NE(file, nullptr);
        status[k] = sum.add(file, "in", sink);
        std::fclose(file);
    }
    EXPECT_EQ(status[0], 0);
    EXPECT_EQ(status[1], -1);
    EXPECT_EQ(status[2], 0);
    sum.join();
    sum.factor(sink);
    EXPECT_EQ(sink.calls, "fault 1:3 unexpected character 'x': expecting an index, or a count after a tab or ':'\n"
                          "read 0 n=4 terms=2\nresult 0 read=4 left=2 factors=2 content\n");
}

TEST(run, amergedrunrefusesonepolynomialaline)
{
    mulmod10::runcall call(1, true);
    mulmod10::runoptions opt;
    opt.format = mulmod10::notation::anf;
    mulmod10::runmerge sum(opt);
    recorder sink;
    FILE *file = std::fopen(tempfile("x0\n").c_str(), "r");
    ASSERT_NE(file, nullptr);
    try {
        sum.add(file, "in", sink);
        ADD_FAILURE() << "added";
    } catch (const mulmod10::error &e) {
        EXPECT_STREQ(e.what(), "runmerge: a notation of one polynomial a line cannot be merged");
    }
    std::fclose(file);
}

} // namespace
