// The program's reporter on its own: each form's exact bytes for one table
// of results and failures, the order in which inputs' printouts come out,
// and JSON strings of random bytes against a slow decoder of UTF-8.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "program/report.h"
#include "testutil.h"

namespace {

using facpolyrun::origin;
using facpolyrun::printout;
using facpolyrun::reporter;
using facpolyrun::reportform;

// What fn wrote on standard output and standard error; with together, both
// into one (out), in the order written.
struct streams {
    std::string out, err;
};

std::string slurp(FILE *file)
{
    std::rewind(file);
    std::string text;
    for (int ch; (ch = std::fgetc(file)) != EOF;) text.push_back(char(ch));
    std::fclose(file);
    return text;
}

streams capture(const std::function<void()> &fn, bool together = false)
{
    std::fflush(stdout);
    std::fflush(stderr);
    FILE *out = std::tmpfile(), *err = together ? out : std::tmpfile();
    int saved1 = dup(1), saved2 = dup(2);
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    fn();
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved1, 1);
    dup2(saved2, 2);
    close(saved1);
    close(saved2);
    streams s;
    if (!together) s.err = slurp(err);
    s.out = slurp(out);
    return s;
}

// x5 * (x1+x2) * (x3+x4) over x1..x5 as the factorizer returns it: the
// factors, the content among them, and the content apart.
struct example {
    poly *content = makepoly(5, {{5}});
    poly *first = makepoly(5, {{1}, {2}});
    poly *second = makepoly(5, {{3}, {4}});
    polylist nodes[3];
    polywords kept{5, 1, nullptr};
    polynames names;

    example()
    {
        nodes[0] = polylist{first, &nodes[1]};
        nodes[1] = polylist{content, &nodes[2]};
        nodes[2] = polylist{second, nullptr};
        initnames(&names);
        letternames(&names, 'x', 5);
    }
    ~example()
    {
        freenames(&names);
        freepoly(content);
        freepoly(first);
        freepoly(second);
    }

    mulmod10::runresult result(bool apart) const
    {
        return mulmod10::runresult{&kept, 6, 4, apart ? content : nullptr, nodes, &names, nullptr, 0.25};
    }
};

struct formcase {
    const char *name;
    reportform form;
    const char *out; // the result, then a failure, on standard output
    const char *err; // ... on standard error
};

reportform formof(bool json, bool summary, bool quiet, bool letters)
{
    reportform f;
    f.json = json;
    f.summary = summary;
    f.quiet = quiet;
    f.format = letters ? mulmod10::notation::program : mulmod10::notation::anf;
    return f;
}

const formcase formcases[] = {
    {"listing", formof(false, false, false, true),
     "n=5 file=in.txt\n#f = 6\ntime =    0.250s\nf1 := x1+x2;\nf2 := x5;\nf3 := x3+x4;\n"
     "in.txt: bad term\n",
     "in.txt:3:7: unexpected 'q'\nin.txt:2: warning: a note\n"},
    {"listing, another notation", formof(false, false, false, false),
     "n=5 file=in.txt line=2\n#f = 6\ntime =    0.250s\nf1 := x1+x2;\nf2 := x5;\n"
     "f3 := x3+x4;\n",
     "in.txt:3:7: unexpected 'q'\nin.txt:2: warning: a note\nin.txt:2: in.txt: bad term\n"},
    {"quiet listing", formof(false, false, true, true),
     "f1 := x1+x2;\nf2 := x5;\nf3 := x3+x4;\nin.txt: bad term\n",
     "in.txt:3:7: unexpected 'q'\nin.txt:2: warning: a note\n"},
    {"summary", formof(false, true, false, false),
     "n=5 file=in.txt line=2\n#f = 6\ntime =    0.250s\ncontent: x5\n"
     "f1: terms=2 degree=1 variables=x1 x2\nf2: terms=2 degree=1 variables=x3 x4\n",
     "in.txt:3:7: unexpected 'q'\nin.txt:2: warning: a note\nin.txt:2: in.txt: bad term\n"},
    {"JSON lines", formof(true, false, false, true),
     "{\"index\": 1, \"file\": \"in.txt\", \"n\": 5, \"terms_read\": 6, "
     "\"terms\": 4, \"content\": \"x5\", \"factors\": [\"x1+x2\", \"x3+x4\"], \"structure\": "
     "[{\"variables\": [\"x1\", \"x2\"], \"terms\": 2, \"degree\": 1}, {\"variables\": "
     "[\"x3\", \"x4\"], \"terms\": 2, \"degree\": 1}]}\n"
     "{\"index\": 2, \"file\": \"in.txt\", \"line\": 3, \"column\": 7, \"error\": "
     "\"unexpected 'q'\"}\n"
     "{\"index\": 3, \"file\": \"in.txt\", \"error\": \"in.txt: bad term\"}\n",
     "in.txt:2: warning: a note\n"},
    {"JSON summary", formof(true, true, false, false),
     "{\"index\": 1, \"file\": \"in.txt\", \"line\": 2, \"n\": 5, \"terms_read\": 6, "
     "\"terms\": 4, \"content\": \"x5\", \"factors\": [{\"variables\": [\"x1\", \"x2\"], "
     "\"terms\": 2, \"degree\": 1}, {\"variables\": [\"x3\", \"x4\"], \"terms\": 2, "
     "\"degree\": 1}]}\n"
     "{\"index\": 2, \"file\": \"in.txt\", \"line\": 3, \"column\": 7, \"error\": "
     "\"unexpected 'q'\"}\n"
     "{\"index\": 3, \"file\": \"in.txt\", \"line\": 2, \"error\": \"in.txt: bad term\"}\n",
     "in.txt:2: warning: a note\n"},
};

class forms : public testing::TestWithParam<formcase> {};

// What the run module hands over for one input (a result, a fault, a
// note) and a failure thrown, written direct: the form's bytes on each
// stream and the input's counts.
TEST_P(forms, exactbytes)
{
    const formcase &c = GetParam();
    example ex;
    char letter = variable;
    variable = 'x';
    std::unique_ptr<const reporter> say = reporter::chosen(c.form);
    printout r(true, 0);
    // The program's own format names its input whole; the others by line.
    origin o{"in.txt", c.form.format == mulmod10::notation::program ? 0 : 2};
    facpolyrun::inputsink sink(*say, r, "in.txt");
    streams s = capture([&] {
        // The run names an input in the program's format before reading it.
        if (o.line == 0) say->heading(r, o, 5);
        sink.read(o.line, 5, 6);
        sink.result(o.line, ex.result(say->contentapart()));
        sink.fault(3, 7, "unexpected 'q'");
        sink.warning(2, "a note");
        try {
            throw mulmod10::error("in.txt: bad term");
        } catch (const mulmod10::error &) {
            say->thrown(r, o);
        }
        r.flush();
    });
    variable = letter;
    EXPECT_EQ(s.out, c.out);
    EXPECT_EQ(s.err, c.err);
    EXPECT_EQ(r.counts.right, 1);
    EXPECT_EQ(r.counts.failed, 2);
    EXPECT_EQ(r.counts.nontrivial, 1);
    EXPECT_EQ(r.counts.terms, 4);
}

INSTANTIATE_TEST_SUITE_P(report, forms, testing::ValuesIn(formcases),
                         [](const testing::TestParamInfo<formcase> &info) {
                             std::string name;
                             for (const char *p = info.param.name; *p; p++)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

// A file that cannot be read: JSON lines and the listing of another
// notation give its reason, the listing of the program's own format the
// reader's line on standard output.
TEST(report, unreadablefile)
{
    mulmod10::fileerror e("in.txt: cannot read the file: Input/output error", 5, "in.txt");
    origin o{"in.txt", 0};
    printout r(true, 0);
    streams json = capture([&] {
        reporter::chosen(formof(true, false, false, true))->failed(r, o, e);
    });
    EXPECT_EQ(json.out, "{\"index\": 1, \"file\": \"in.txt\", \"error\": \"cannot read the file: "
                        "Input/output error\"}\n");
    streams listing = capture([&] {
        reporter::chosen(formof(false, false, false, true))->failed(r, o, e);
    });
    EXPECT_EQ(listing.out, std::string(e.what()) + "\n");
    EXPECT_EQ(listing.err, "");
    streams other = capture([&] {
        reporter::chosen(formof(false, false, false, false))->failed(r, o, e);
    });
    EXPECT_EQ(other.out, "");
    EXPECT_EQ(other.err, "in.txt: cannot read the file: Input/output error\n");
    EXPECT_EQ(r.counts.failed, 3);
}

// Inputs' printouts held and written in the run's order: each input's text,
// its lines on standard error and its JSON lines in the order printed, the
// JSON lines numbered on across inputs.
TEST(report, printoutsinorder)
{
    std::unique_ptr<const reporter> json = reporter::chosen(formof(true, false, false, false));
    printout first(false, 0), second(false, 0);
    streams s = capture(
        [&] {
            json->failure(second, origin{"b", 1}, 0, "b1");
            std::fputs("progress of a\n", first.out());
            json->warning(first, origin{"a", 3}, "a note");
            json->failure(first, origin{"a", 4}, 2, "a1");
            json->failure(first, origin{"a", 5}, 0, "a2");
            int64_t written = first.flush();
            second.setbase(written);
            second.flush();
        },
        true);
    EXPECT_EQ(s.out, "progress of a\na:3: warning: a note\n"
                     "{\"index\": 1, \"file\": \"a\", \"line\": 4, \"column\": 2, \"error\": \"a1\"}\n"
                     "{\"index\": 2, \"file\": \"a\", \"line\": 5, \"error\": \"a2\"}\n"
                     "{\"index\": 3, \"file\": \"b\", \"line\": 1, \"error\": \"b1\"}\n");
}

// The run's closing line: only for more than one input, and not --quiet.
TEST(report, tally)
{
    facpolyrun::tally t;
    t.inputs = 3;
    t.right = 2;
    t.failed = 1;
    t.nontrivial = 1;
    t.terms = 40;
    streams s = capture([&] { reporter::chosen(formof(true, false, false, false))->tally(t, 1.5); });
    EXPECT_EQ(s.err, "facpoly: 3 inputs: 2 right, 1 failed, 1 nontrivial, 40 terms, 1.50 s\n");
    EXPECT_EQ(s.out, "");
    streams quiet = capture([&] { reporter::chosen(formof(false, false, true, true))->tally(t, 1.5); });
    EXPECT_EQ(quiet.err, "");
    t.inputs = 1;
    streams one = capture([&] { reporter::chosen(formof(false, false, false, true))->tally(t, 1.5); });
    EXPECT_EQ(one.err, "");
}

// The JSON string of text by a slow reading of UTF-8 (RFC 3629): the
// longest well-formed character at each byte as it stands, any other byte
// as U+FFFD; quotes, backslashes and control characters escaped.
std::string referencejson(const std::string &text)
{
    std::string json = "\"";
    size_t at = 0;
    while (at < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += char(c);
            at++;
            continue;
        }
        if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            json += escape;
            at++;
            continue;
        }
        // A lead byte 11110xxx starts 4 bytes, 1110xxxx 3, 110xxxxx 2; others none.
        size_t length = c < 0x80   ? 1
                        : c >= 0xf8 ? 0
                        : c >= 0xf0 ? 4
                        : c >= 0xe0 ? 3
                        : c >= 0xc0 ? 2
                                    : 0;
        uint32_t point = length == 1 ? c : length == 2 ? c & 0x1f : length == 3 ? c & 0x0f : c & 0x07;
        bool whole = length > 0 && at + length <= text.size();
        for (size_t k = 1; whole && k < length; k++) {
            unsigned char next = static_cast<unsigned char>(text[at + k]);
            whole = (next & 0xc0) == 0x80;
            point = point << 6 | (next & 0x3f);
        }
        const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
        bool valid = whole && point >= least[length] && point <= 0x10ffff &&
                     !(point >= 0xd800 && point <= 0xdfff);
        if (!valid) {
            json += "\\ufffd";
            at++;
            continue;
        }
        json += text.substr(at, length);
        at += length;
    }
    return json + "\"";
}

// Random byte strings (no 0 byte: names and messages are C strings), drawn
// mostly from the bytes where UTF-8 is decided, as the "file" of a JSON line.
TEST(report, jsonstringsofrandombytes)
{
    const uint64_t seed = 20261225;
    std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
    std::mt19937_64 rng(seed);
    const unsigned char edges[] = {'"', '\\', 0x01, 0x1f, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0,
                                   0xbf, 0xc0, 0xc1, 0xc2, 0xdf, 0xe0, 0xed, 0xef, 0xf0, 0xf4,
                                   0xf5, 0xff, 'a'};
    std::unique_ptr<const reporter> json = reporter::chosen(formof(true, false, false, false));
    for (int32_t round = 0; round < 3000; round++) {
        std::string text;
        size_t length = size_t(rng() % 12);
        for (size_t k = 0; k < length; k++)
            text += char(rng() % 2 ? edges[rng() % sizeof edges] : 1 + rng() % 255);
        printout r(false, 0);
        streams s = capture([&] {
            json->failure(r, origin{text.c_str(), 0}, 0, "m");
            r.flush();
        });
        std::string expected =
            "{\"index\": 1, \"file\": " + referencejson(text) + ", \"error\": \"m\"}\n";
        ASSERT_EQ(s.out, expected) << "round " << round;
    }
}

} // namespace
