// Hostile inputs through the program: every file of the committed fuzz corpus
// (fuzz/corpus/N/ is run with N variables) and seeded random byte files and
// token soups.  A run ends either with a factor listing and status 0, or with
// the header lines, the factorizer's progress lines and exactly one diagnostic
// line and status 1; never a crash, a hang or a sanitizer report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "testutil.h"

namespace {

// A cursor over the program's output; each test consumes on success and
// leaves the cursor where it was on failure.
struct cursor {
    const std::string &s;
    size_t at;

    bool take(const std::string &lit)
    {
        if (s.compare(at, lit.size(), lit) != 0) return false;
        at += lit.size();
        return true;
    }
    bool digits()
    {
        size_t from = at;
        while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))) at++;
        return at > from;
    }
    bool anybyte()
    {
        if (at == s.size()) return false;
        at++;
        return true;
    }
    bool oneof(std::initializer_list<const char *> texts)
    {
        for (const char *t : texts)
            if (take(t)) return true;
        return false;
    }
    bool restline() // anything up to and including a newline
    {
        size_t nl = s.find('\n', at);
        if (nl == std::string::npos) return false;
        at = nl + 1;
        return true;
    }
    bool done() const { return at == s.size(); }
};

// Runs one alternative; the cursor moves only when it matches.
template <typename F>
bool attempt(cursor &c, F f)
{
    size_t from = c.at;
    if (f()) return true;
    c.at = from;
    return false;
}

bool isasciiletter(char ch)
{
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

// A variable: the letter (fixed by the first one when letter is 0) and a number.
bool variablename(cursor &c, char &letter)
{
    if (c.done() || !isasciiletter(c.s[c.at]) || (letter && c.s[c.at] != letter)) return false;
    char seen = c.s[c.at++];
    if (!c.digits()) return false;
    letter = seen;
    return true;
}

// printpoly's line: "0;" or terms joined by "+", each "1" or variables
// joined by "*"; ";" and a newline.
bool polyline(cursor &c, char &letter)
{
    return attempt(c, [&] {
        if (c.take("0;\n")) return true;
        do {
            if (!c.take("1")) {
                if (!variablename(c, letter)) return false;
                while (c.take("*"))
                    if (!variablename(c, letter)) return false;
            }
        } while (c.take("+"));
        return c.take(";\n");
    });
}

// One line that the factorizer prints while it works.
bool progressline(cursor &c)
{
    char x = 'x';
    return attempt(c, [&] {
               return c.take("facpoly: repeated terms cancel in pairs: ") && c.digits() &&
                      c.take(" terms remain\n");
           }) ||
           attempt(c, [&] { return c.take("facpoly: moncont(f)=") && polyline(c, x); }) ||
           attempt(c, [&] { return c.take("facpoly: x=") && c.digits() && c.take("\n"); }) ||
           attempt(c, [&] { return c.take("facpoly: time=") && c.restline(); }) ||
           polyline(c, x);
}

// Exactly one diagnostic, the last thing printed.  The byte after "character"
// or "got" is the offending character itself, which may be a newline.
bool diagnostic(cursor &c)
{
    char y = 'y', any = 0;
    auto whole = [&](auto f) { return attempt(c, [&] { return f() && c.done(); }); };
    return whole([&] {
               return c.take("getsym: unexpected character ") && c.anybyte() && c.take("\n");
           }) ||
           whole([&] {
               return c.take("generror: expecting ") &&
                      c.oneof({"unexpected variable", "1-9", "expecting a term", "EOF"}) &&
                      c.take(" but got ") && c.anybyte() && c.take("\n");
           }) ||
           whole([&] { return c.oneof({"expecting a term -1\n", "expecting a term -2\n",
                                       "expecting a term 0\n"}); }) ||
           whole([&] {
               return c.take("variable out of range ") && variablename(c, any) &&
                      (c.take("...\n") || c.take("\n"));
           }) ||
           whole([&] {
               return c.oneof({"out of memory\n",
                               "array too large: one array holds at most 536870911 words\n",
                               "readpoly: too many terms\n"});
           }) ||
           whole([&] { return c.take("h = ") && polyline(c, y); });
}

// The report after the factorizer: the time, then f1, f2, ... in one letter.
bool listing(cursor &c)
{
    if (!(c.take("time = ") && c.restline())) return false;
    char letter = 0;
    for (int k = 1; !c.done(); k++)
        if (!(c.take("f" + std::to_string(k) + " := ") && polyline(c, letter))) return false;
    return true;
}

// Empty when the run ended as it must; otherwise what went wrong.
std::string verdict(const outcome &r, const std::string &n, const std::string &path)
{
    if (r.status == reportstatus) return "sanitizer report (see standard error)";
    if (r.status >= 128) return "ended by signal " + std::to_string(r.status - 128);
    if (r.status != 0 && r.status != 1) return "status " + std::to_string(r.status);
    cursor c{r.out, 0};
    if (!c.take("n=" + n + " file=" + path + "\n")) return "no header line";
    if (r.status == 1 && diagnostic(c)) return "";
    if (!(c.take("#f = ") && c.digits() && c.take("\n"))) return "no term count line";
    while (progressline(c)) {
    }
    if (r.status == 1 ? diagnostic(c) : listing(c)) return "";
    return "unexpected output from byte " + std::to_string(c.at);
}

// Runs the program on the file and checks how it ended; true when it printed
// a factor listing.
bool expectsound(const std::string &n, const std::string &path)
{
    outcome r = runbounded({n, path});
    EXPECT_EQ(verdict(r, n, path), "") << "facpoly " << n << " " << path << "\nstatus "
                                       << r.status << ", output:\n"
                                       << r.out;
    return r.status == 0;
}

std::string contents(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST(hostile, checkertellsgoodfrombad)
{
    const std::string h = "n=4 file=f\n";
    struct row {
        int status;
        std::string out;
        bool good;
    } rows[] = {
        {0, h + "#f = 4\nfacpoly: x=1\nx4+x3;\ntime =    0.000s\nf1 := y2+y1;\nf2 := y4+y3;\n", true},
        {0, h + "#f = 1\n1;\ntime =    0.000s\nf1 := 1;\n", true},
        {1, h + "generror: expecting 1-9 but got \n\n", true},
        {0, h + "#f = 4\nfacpoly: repeated terms cancel in pairs: 0 terms remain\n0;\n"
                "time =    0.000s\nf1 := 0;\n", true},
        // Repeated terms cancel, so no split is left without a variable.
        {1, h + "#f = 4\nfacpoly: x=5\nevalto0: x is out of range\n", false},
        {1, h + "variable out of range x99999...\n", true},
        {1, h + "getsym: unexpected character 2\nout of memory\n", false},
        {1, h + "#f = 4\nout of memory\nout of memory\n", false},
        {0, h + "#f = 4\ntime =    0.000s\nf1 := y2+x1;\n", false},
        {0, h + "#f = 4\ntime =    0.000s\nf2 := x1;\n", false},
        {1, h + "#f = 4\ntime =    0.000s\nf1 := x1;\n", false},
        {0, h + "out of memory\n", false},
        {134, h, false},
        {reportstatus, h + "#f = 1\n1;\ntime =    0.000s\nf1 := 1;\n", false},
    };
    for (const row &r : rows)
        EXPECT_EQ(verdict(outcome{r.status, r.out}, "4", "f").empty(), r.good) << r.out;
}

TEST(hostile, corpusreplays)
{
    const std::filesystem::path root = FACPOLY_SOURCE_DIR "/fuzz/corpus";
    int files = 0;
    for (const auto &dir : std::filesystem::directory_iterator(root))
        for (const auto &file : std::filesystem::directory_iterator(dir.path())) {
            expectsound(dir.path().filename().string(), file.path().string());
            files++;
        }
    EXPECT_GT(files, 40);
}

const int variablecounts[] = {0, 1, 4, 12, 70, 130};

// The UTF-8 text of a JSON string's body (\", \\ and \uXXXX escapes; no
// surrogate pairs, which the program never writes), up to its closing quote.
std::string jsontext(const std::string &body)
{
    std::string text;
    for (size_t k = 0; k < body.size() && body[k] != '"'; k++) {
        if (body[k] != '\\') {
            text.push_back(body[k]);
        } else if (body[++k] == 'u') {
            uint32_t c = uint32_t(std::stoul(body.substr(k + 1, 4), nullptr, 16));
            if (c < 0x80) {
                text.push_back(char(c));
            } else if (c < 0x800) {
                text.push_back(char(0xc0 | c >> 6));
                text.push_back(char(0x80 | (c & 63)));
            } else {
                text.push_back(char(0xe0 | c >> 12));
                text.push_back(char(0x80 | (c >> 6 & 63)));
                text.push_back(char(0x80 | (c & 63)));
            }
            k += 4;
        } else {
            text.push_back(body[k]);
        }
    }
    return text;
}

// bytes as the JSON strings give them: each character that is well-formed
// UTF-8 (decoded to its code point: the shortest form, no surrogate, at most
// U+10FFFF) as it stands, each other byte as U+FFFD.
std::string asutf8(const std::string &bytes)
{
    std::string text;
    for (size_t k = 0; k < bytes.size();) {
        unsigned char c = static_cast<unsigned char>(bytes[k]);
        size_t length = c < 0x80 ? 1 : c >> 5 == 6 ? 2 : c >> 4 == 14 ? 3 : c >> 3 == 30 ? 4 : 0;
        uint32_t point = length == 1 ? c : c & (0x7f >> length);
        bool whole = length > 0 && k + length <= bytes.size();
        for (size_t j = 1; whole && j < length; j++) {
            unsigned char d = static_cast<unsigned char>(bytes[k + j]);
            whole = d >> 6 == 2;
            point = point << 6 | (d & 63);
        }
        const uint32_t shortest[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (whole && point >= shortest[length] && point <= 0x10ffff &&
            (point < 0xd800 || point > 0xdfff)) {
            text += bytes.substr(k, length);
            k += length;
        } else {
            text += "\xef\xbf\xbd";
            k++;
        }
    }
    return text;
}

// Bytes drawn uniformly, or mostly from the characters the format knows.
std::string randombytes(std::mt19937_64 &rng)
{
    const std::string known = "x1234567890+*;# \n";
    size_t length = rng() % 300;
    bool uniform = rng() % 2;
    std::string s;
    for (size_t k = 0; k < length; k++)
        s.push_back(uniform || rng() % 8 == 0 ? char(rng() % 256) : known[rng() % known.size()]);
    return s;
}

// A polynomial in x1..xn written with blanks, newlines and comments between
// its tokens; half of them also get troublemakers at random places.
std::string tokensoup(std::mt19937_64 &rng, int n)
{
    const std::string harmless[] = {" ", "\n", "# note\n", std::string(1100, ' '),
                                    "#" + std::string(1500, 'c') + "\n"};
    const std::string hostile[] = {
        "y1", "X1", "x", "0", "7", "+", "*", ";", "#", "\r", "\t", std::string(1, '\0'),
        "\xff", "x00", "x2147483647", "x2147483648", "x" + std::string(60, '9'),
        std::string(40, '9'), "x" + std::to_string(n + 1),
    };
    bool dirty = rng() % 2;
    std::string s;
    auto token = [&](const std::string &t) {
        s += t;
        if (rng() % 5 == 0) s += harmless[rng() % 5];
        if (dirty && rng() % 12 == 0) s += hostile[rng() % (sizeof hostile / sizeof hostile[0])];
    };
    int terms = 1 + int(rng() % 40);
    for (int t = 0; t < terms; t++) {
        if (t) token("+");
        int factors = 1 + int(rng() % 3);
        for (int k = 0; k < factors; k++) {
            if (k) token("*");
            token(n == 0 || rng() % 8 == 0 ? "1" : "x" + std::to_string(1 + rng() % n));
        }
    }
    if (rng() % 4) s += ";";
    return s;
}

TEST(hostile, randomfiles)
{
    int listings = 0;
    for (uint64_t seed = 1; seed <= 300; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937_64 rng(seed);
        std::string n = std::to_string(variablecounts[rng() % 6]);
        std::string path = tempfile(seed % 2 ? randombytes(rng) : tokensoup(rng, std::stoi(n)));
        listings += expectsound(n, path);
        if (HasFailure()) {
            ADD_FAILURE() << "input bytes: " << testing::PrintToString(contents(path));
            return;
        }
    }
    std::printf("%d of 300 runs listed factors\n", listings);
    // The soups must reach the factorizer often enough to test it too.
    EXPECT_GT(listings, 30);
}

// Several files in one run: the standard output is that of one classic run
// per file, one after the other, each failure printed as the classic run
// prints it before the run goes on; the status is 1 when any failed.  With
// --json each failing file's object holds that same line as its error, in
// UTF-8 as every JSON string is (a byte that is no UTF-8 as U+FFFD).
TEST(hostile, severalfilesrunaseachalone)
{
    int failed = 0, files = 0;
    for (uint64_t seed = 1; seed <= 40; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937_64 rng(seed);
        std::string n = std::to_string(variablecounts[rng() % 6]);
        std::vector<std::string> all = {n}, json = {"--json", n};
        std::string expected;
        std::vector<outcome> alone;
        int status = 0;
        for (int k = 0; k < 3; k++) {
            std::string path = tempfile(rng() % 2 ? randombytes(rng) : tokensoup(rng, std::stoi(n)));
            alone.push_back(runbounded({n, path}));
            ASSERT_TRUE(alone[k].status == 0 || alone[k].status == 1) << alone[k].status;
            expected += alone[k].out;
            status |= alone[k].status;
            failed += alone[k].status;
            files++;
            all.push_back(path);
            json.push_back(path);
        }
        outcome together = runbounded(all);
        EXPECT_EQ(masktimes(together.out), masktimes(expected));
        EXPECT_EQ(together.status, status);
        outcome objects = runbounded(json);
        EXPECT_EQ(objects.status, status);
        std::istringstream lines(objects.out);
        for (size_t k = 0; k < alone.size(); k++) {
            std::string line;
            ASSERT_TRUE(std::getline(lines, line)) << objects.out;
            std::string head = "{\"index\": " + std::to_string(k + 1) + ", \"file\": \"" + all[k + 1] + "\", ";
            EXPECT_EQ(line.rfind(head, 0), 0u) << line;
            const std::string key = "\"error\": \"";
            std::string::size_type at = line.find(key);
            ASSERT_EQ(at != std::string::npos, alone[k].status == 1) << line;
            if (at == std::string::npos) continue;
            // The classic run's output ends with the error's line.
            std::string error = jsontext(line.substr(at + key.size())) + "\n";
            const std::string out = asutf8(alone[k].out);
            EXPECT_TRUE(out.size() >= error.size() &&
                        out.compare(out.size() - error.size(), error.size(), error) == 0)
                << line << "\n" << out;
        }
    }
    // Both kinds must be frequent: files that fail and files that list.
    EXPECT_GT(failed, files / 5);
    EXPECT_LT(failed, files - files / 5);
}

} // namespace
