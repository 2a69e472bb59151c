// The library's other notations: the Boolean-polynomial reader on a table of
// lines, the monomial readers against a slow parity reference, the writers
// read back (every polynomial written reads back to itself), and hostile
// bytes, which must end in a result or a fault at a place on the line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "testutil.h"

namespace {

// A polynomial as its terms, each the set of its variables' names.
using namedpoly = std::multiset<std::set<std::string>>;

// The name of bit i under names, found independently of the writer.
std::string nameof(const polynames *names, int32_t i)
{
    // A null names stands for the plain notation, where bit i is simply xi. The checks of the
    // monomial readers pass null.
    if (names == nullptr) return "x" + std::to_string(i);
    // Each block covers the bits from offsets[b] up to but not including offsets[b] + sizes[b].
    // With first = 0 and a block k at offset 3 of size 4, bit 5 is number 0 + 5 - 3, so k2, or
    // k(2) when the block's parens flag is set.
    for (int32_t b = 0; b < names->nblocks; b++)
        if (i >= names->offsets[b] && i < names->offsets[b] + names->sizes[b]) {
            std::string number = std::to_string(names->first + i - names->offsets[b]);
            return names->prefixes[b] + (names->parens[b] ? "(" + number + ")" : number);
        }
    // No block covers the bit. Two such bits would share this one name and merge in a term's set.
    return "?";
}

// Turns f into a form that depends neither on the order of terms nor on which bit a variable has.
// Terms go into a multiset, so a term that a reader left in twice still shows as a difference.
namedpoly named(const poly *f, const polynames *names)
{
    namedpoly terms;
    // Terms lie one after the other, w words each. The index is widened to size_t before the
    // multiplication so that t * w cannot overflow 32 bits.
    int32_t w = termsize(f->nvars);
    for (int32_t t = 0; t < f->nterms; t++) {
        // Variable i is bit i % 64 of word i / 64 of its term: variable 70 is bit 6 of word 1. A
        // term with no bit set gives the empty set, which is the constant 1.
        std::set<std::string> term;
        for (int32_t i = 0; i < f->nvars; i++)
            if ((f->terms[size_t(t) * w + i / 64] >> (i % 64)) & 1) term.insert(nameof(names, i));
        terms.insert(term);
    }
    return terms;
}

// What a writer prints for f.
std::string written(const std::function<void(FILE *)> &write)
{
    // open_memstream allocates the buffer and leaves it to the caller to free. The pointer and the
    // size are valid only after a flush or a close, so the stream is closed before they are read.
    char *data = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&data, &size);
    write(stream);
    std::fclose(stream);
    // Built from the size, not from a terminator, so a byte 0 in the output would be kept.
    std::string text(data, size);
    std::free(data);
    return text;
}

// Lines of any length and any bytes, the last one with or without newline.
TEST(notation, lines)
{
    const std::string longline(100000, 'x');
    // The explicit length 3 keeps the byte 0 inside the line; a plain literal would end at it. The
    // last line has no newline, and the carriage return belongs to its line's data.
    const std::string text = std::string("\n") + "a\r\n" + std::string("b\0c", 3) + "\n" + longline +
                             "\n" + "last";
    const std::vector<std::string> expected = {"", "a\r", std::string("b\0c", 3), longline, "last"};
    // Opened for reading only, so the cast does not let the stream write into text, which must
    // outlive the stream.
    FILE *file = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    textline line;
    initline(&line);
    for (size_t k = 0; k < expected.size(); k++) {
        ASSERT_EQ(nextline(file, &line), 1) << k;
        EXPECT_EQ(std::string(line.data, line.len), expected[k]) << k;
        // The reader puts a 0 after the data, but a line may hold zeros itself, so len and not the
        // terminator gives its end.
        EXPECT_EQ(line.data[line.len], 0);
        EXPECT_EQ(line.number, int32_t(k + 1));
    }
    // Asked twice: the end of the input must stay the end on a further call.
    EXPECT_EQ(nextline(file, &line), 0);
    EXPECT_EQ(nextline(file, &line), 0);
    freeline(&line);
    std::fclose(file);
}

// The result of reading one Boolean-polynomial line: its written form, or
// "COLUMN: message" for a fault.
std::string readanf(const std::string &line, int32_t n)
{
    poly *f = nullptr;
    polynames names;
    initnames(&names);
    readfault fault;
    // The line number 7 is arbitrary. It is passed in only to see that a fault carries the
    // caller's number back.
    if (anfpoly(line.data(), line.size(), 7, n, &f, &names, &fault) < 0) {
        EXPECT_EQ(fault.line, 7);
        return std::to_string(fault.column) + ": " + fault.message;
    }
    std::string text = written([&](FILE *s) { writeanf(s, f, &names); });
    // The variable count is part of the result because the written terms alone do not show it: x1
    // + x1 cancels to 0 and still has n=2.
    text += " n=" + std::to_string(f->nvars);
    freepoly(f);
    freenames(&names);
    return text;
}

// With n = -1 the line itself sets the count: each prefix gets its highest number plus one, in the
// order the prefixes first appear, so k3*iv7 needs 4 + 8 = 12. With a given n each prefix gets n
// variables, so two prefixes with n = 8 make 16. Numbers stay below 536870911 in total: a300000000
// and b300000000 would need 600000002, and the fault is placed at the second name, column 14.
TEST(notation, anflines)
{
    struct row {
        // Columns count from 1, and an unexpected end is reported one past the last character: "x1
        // +" has four characters and fails at column 5.
        std::string line;
        int32_t n;
        std::string result;
    } rows[] = {
        {"x0*x1 + x2 + 1", -1, "x2+x0*x1+1 n=3"},
        {"x2 + x0*x1 + 1", -1, "x2+x0*x1+1 n=3"},
        {"\tx3*x3*1\r", -1, "x3 n=4"},
        {"1 + 1 + 1", -1, "1 n=0"},
        {"x1 + x1", -1, "0 n=2"},
        {"x1 + x2 + x1", 5, "x2 n=5"},
        {"x( 12 )*x(3)", -1, "x(3)*x(12) n=13"},
        {"x(3) + x3", -1, "0 n=4"},
        {"k3*iv7 + iv7", -1, "k3*iv7+iv7 n=12"},
        {"iv7 + k3*iv7", 8, "iv7*k3+iv7 n=16"},
        {"", -1, "1: unexpected end of line: expecting a variable or 1"},
        {"x1 +", -1, "5: unexpected end of line: expecting a variable or 1"},
        {"x1 ** x2", -1, "5: unexpected character '*': expecting a variable or 1"},
        {"x1 x2", -1, "4: unexpected character 'x': expecting '*', '+' or the end of the line"},
        {"x1x2", -1, "3: unexpected character 'x': expecting '*', '+' or the end of the line"},
        {"2*x1", -1, "1: unexpected character '2': expecting a variable or 1"},
        {"0", -1, "1: unexpected character '0': expecting a variable or 1"},
        {"10", -1, "2: unexpected character '0': expecting '*', '+' or the end of the line"},
        {"x1;", -1, "3: unexpected character ';': expecting '*', '+' or the end of the line"},
        {"x(1", -1, "4: unexpected end of line: expecting ')'"},
        {"x()", -1, "3: unexpected character ')': expecting a number in x(...): expand products: "
                    "this format has no parentheses"},
        // Sage's spellings: one variable with x1, named as first written.
        {"x_1*x[ 2 ] + x2 + x_1", -1, "x_1*x_2+x_2+x_1 n=3"},
        {"x[0]*x_3 + x0", -1, "x[0]*x[3]+x[0] n=4"},
        {"x_ 1", -1, "3: unexpected character ' ': expecting a number after '_'"},
        {"x[1", -1, "4: unexpected end of line: expecting ']'"},
        {"x[]", -1, "3: unexpected character ']': expecting a number in x[...]"},
        {"x_01", -1, "3: a variable number has no leading zeros"},
        {std::string("x1+\0", 4), -1, "4: unexpected character '\\x00': expecting a variable or 1"},
        {"x1+\xff", -1, "4: unexpected character '\\xff': expecting a variable or 1"},
        {"x1+'", -1, "4: unexpected character '\\'': expecting a variable or 1"},
        {"x1 = 1", -1, "4: unexpected character '=': expecting '*', '+' or the end of the line"},
        {"x007", -1, "2: a variable number has no leading zeros"},
        {"x0 + x4", 4, "6: variable out of range: x4: numbers go from 0 to 3"},
        {"x0", 0, "1: variable out of range: x0: no variable can be read with n = 0"},
        {"x536870910", -1, "x536870910 n=536870911"},
        {"x536870911", -1, "1: variable out of range: x536870911: numbers go from 0 to 536870910"},
        {"y" + std::string(50, '9'), -1,
         "1: variable out of range: y" + std::string(39, '9') + "...: numbers go from 0 to 536870910"},
        {"a300000000 + b300000000", -1,
         "14: too many variables: the name prefixes need more than 536870911"},
    };
    for (const row &r : rows) EXPECT_EQ(readanf(r.line, r.n), r.result) << testing::PrintToString(r.line);
}

TEST(notation, prefixlimit)
{
    // Builds 257 variables, one for each of 257 different prefixes, which is one prefix more than
    // a line may have.
    std::string line;
    for (int k = 0; k < 257; k++) {
        std::string prefix;
        // Writes k + 1 in base 26 with the lowest digit first, a for 0: 1 gives b, 26 gives ab, 27
        // gives bb. Starting from 1 keeps the prefix from being empty, and different numbers give
        // different prefixes.
        for (int v = k + 1; v; v /= 26) prefix.push_back(char('a' + v % 26));
        // Every variable has number 0, so the total number of variables stays tiny and only the
        // prefix limit can be what fails.
        line += (k ? "+" : "") + prefix + "0";
    }
    std::string result = readanf(line, -1);
    EXPECT_NE(result.find("more than 256 name prefixes on one line"), std::string::npos) << result;
}

// A random polynomial of distinct terms on nvars variables.
poly *randomdistinct(std::mt19937_64 &rng, int32_t nvars, int32_t maxterms)
{
    // The draw covers 0 to maxterms, both included, so the zero polynomial turns up too.
    int32_t t = int32_t(rng() % uint64_t(maxterms + 1));
    poly *f = newpoly(nvars, t);
    int32_t w = termsize(nvars);
    for (int32_t k = 0; k < t; k++)
        for (int32_t i = 0; i < nvars; i++)
            if (rng() % 4 == 0) setbit(i, f->terms + size_t(k) * w);
    // Distinct terms: sorted, each run collapsed to one.
    sortpoly(f);
    // kept counts the terms written so far. Sorted terms A, A, B are kept as A, B: the second A
    // equals the last kept one and is skipped. Since kept never exceeds k, a write never lands on
    // a term still to be read. Repeats are collapsed to one here, not cancelled in pairs as a
    // reader would do.
    int32_t kept = 0;
    for (int32_t k = 0; k < f->nterms; k++)
        if (kept == 0 || compare(w, f->terms + size_t(kept - 1) * w, f->terms + size_t(k) * w) != 0)
            sortmove(w, f->terms + size_t(kept++) * w, f->terms + size_t(k) * w);
    f->nterms = kept;
    return f;
}

// Names of random blocks covering nvars bits.
void randomnames(std::mt19937_64 &rng, int32_t nvars, polynames *names)
{
    // Block b takes prefix b, so no two blocks share one. This list must be at least as long as
    // the largest block count, which is 5.
    const char *const prefixes[] = {"x", "k", "iv", "Ab", "z"};
    // At most one block per variable, so that each can have a bit. With no variables there is a
    // single block of size 0, and the modulo by zero is not reached.
    int32_t nblocks = nvars == 0 ? 1 : 1 + int32_t(rng() % std::min<uint64_t>(5, uint64_t(nvars)));
    names->nblocks = nblocks;
    names->first = 0;
    names->prefixes = static_cast<char **>(std::calloc(size_t(nblocks), sizeof(char *)));
    names->offsets = static_cast<int32_t *>(std::calloc(size_t(nblocks), sizeof(int32_t)));
    names->sizes = static_cast<int32_t *>(std::calloc(size_t(nblocks), sizeof(int32_t)));
    names->parens = static_cast<int32_t *>(std::calloc(size_t(nblocks), sizeof(int32_t)));
    int32_t offset = 0;
    for (int32_t b = 0; b < nblocks; b++) {
        // Holds back one bit for every later block. With 10 variables and 3 blocks the first may
        // take 1 to 8 bits, leaving at least one for each of the other two. The last block takes
        // all that remain, so the blocks cover the bits without gaps.
        int32_t left = nvars - offset - (nblocks - 1 - b);
        int32_t size = b == nblocks - 1 ? nvars - offset : 1 + int32_t(rng() % uint64_t(left));
        names->prefixes[b] = strdup(prefixes[b]);
        names->offsets[b] = offset;
        names->sizes[b] = size;
        names->parens[b] = int32_t(rng() % 2);
        offset += size;
    }
}

TEST(notation, anfreadsback)
{
    for (uint64_t s = 1; s <= 400; s++) {
        SCOPED_TRACE("seed " + std::to_string(s));
        std::mt19937_64 rng(s);
        // Up to 139 variables, so that terms span one, two and three words.
        int32_t nvars = int32_t(rng() % 140);
        poly *f = randomdistinct(rng, nvars, 40);
        polynames names;
        randomnames(rng, nvars, &names);
        std::string text = written([&](FILE *stream) { writeanf(stream, f, &names); });
        poly *g = nullptr;
        polynames back;
        initnames(&back);
        readfault fault;
        // The zero polynomial is written as 0, which the reader does not accept as a term, so only
        // its text is checked.
        if (f->nterms == 0) {
            EXPECT_EQ(text, "0");
        } else {
            ASSERT_EQ(anfpoly(text.data(), text.size(), 1, -1, &g, &back, &fault), 0)
                << text << "\n" << fault.message;
            // Compared by names, not by bits: the reader lays out its blocks by first appearance
            // and highest number used, so the same variable may sit at another bit and the counts
            // may differ.
            EXPECT_EQ(named(g, &back), named(f, &names)) << text;
            freepoly(g);
        }
        freenames(&names);
        freenames(&back);
        freepoly(f);
    }
}

// Under the names from letternames, writeanf must print the same terms in the same order as text
// does for that letter, apart from the closing semicolon and newline.
TEST(notation, programletters)
{
    for (uint64_t s = 1; s <= 100; s++) {
        std::mt19937_64 rng(s);
        int32_t nvars = int32_t(rng() % 140);
        poly *f = randomdistinct(rng, nvars, 20);
        polynames names;
        initnames(&names);
        letternames(&names, 'y', nvars);
        EXPECT_EQ(written([&](FILE *stream) { writeanf(stream, f, &names); }) + ";\n", text(f, 'y'))
            << "seed " << s;
        freenames(&names);
        freepoly(f);
    }
}

// Reads text as monomials (bits = 1: bit strings) with n; the polynomial,
// or null with the fault.
poly *readmono(const std::string &text, int32_t bits, int32_t n, readfault *fault)
{
    // An empty text cannot be opened in memory.
    FILE *file = text.empty() ? std::tmpfile()
                              : fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    monomials m;
    initmonomials(&m);
    // Stays null when the reader fails, and fault then holds the reason. On success the polynomial
    // is used after m and the file are gone.
    poly *f = nullptr;
    if (readmonomials(file, bits, n, &m, fault) == 0) f = monomialspoly(&m, n);
    freemonomials(&m);
    std::fclose(file);
    return f;
}

TEST(notation, writtenmonomialsreadback)
{
    for (uint64_t s = 1; s <= 400; s++) {
        SCOPED_TRACE("seed " + std::to_string(s));
        std::mt19937_64 rng(s);
        int32_t nvars = int32_t(rng() % 140);
        poly *f = randomdistinct(rng, nvars, 40);
        // The same polynomial goes through both formats: 0 is index lists, 1 is strings of 0 and
        // 1.
        for (int32_t bits = 0; bits <= 1; bits++) {
            std::string text = written([&](FILE *stream) {
                if (bits)
                    writebits(stream, f);
                else
                    writemonomials(stream, f);
            });
            readfault fault;
            // nvars is passed in because the text cannot tell it when the highest variables occur
            // in no term.
            poly *g = readmono(text, bits, nvars, &fault);
            ASSERT_NE(g, nullptr) << text << "\n" << fault.message;
            EXPECT_EQ(termlist(g), termlist(f)) << text;
            EXPECT_EQ(g->nvars, nvars);
            freepoly(g);
        }
        freepoly(f);
    }
}

// Random monomial lines in every spelling the readers take, with the
// polynomial they mean computed by a slow parity count.
TEST(notation, monomialsmatchparity)
{
    for (uint64_t s = 1; s <= 300; s++) {
        SCOPED_TRACE("seed " + std::to_string(s));
        std::mt19937_64 rng(s);
        // Odd seeds write bit strings, even seeds index lists.
        int32_t bits = int32_t(s % 2);
        int32_t nvars = 1 + int32_t(rng() % 20);
        // Maps a set of variables to the sum of the counts of all lines that name it. Only whether
        // the sum is odd matters, since equal terms cancel in pairs.
        std::map<std::set<int32_t>, int> parity;
        std::string text;
        bool seen = false, leadingempty = false;
        int lines = int(rng() % 30);
        for (int k = 0; k < lines; k++) {
            int kind = int(rng() % 8);
            if (kind == 0) {
                // A blank line before the first monomial means the constant 1, counted once
                // however many there are; later blank lines mean nothing. Comment lines do not set
                // seen, so a blank after one can still be leading.
                text += rng() % 2 ? "\n" : "  \r\n";
                leadingempty |= !seen;
                continue;
            }
            if (kind == 1) {
                text += "# note 1 2\n";
                continue;
            }
            seen = true;
            std::set<int32_t> term;
            std::vector<int32_t> written;
            for (int32_t i = 0; i < nvars; i++)
                if (rng() % 3 == 0) written.push_back(i);
            // Repeats an index on purpose. The set drops the repeat, as a variable times itself is
            // itself: 3 5 3 means x3*x5.
            if (!bits && !written.empty() && rng() % 3 == 0) written.push_back(written[0]);
            term.insert(written.begin(), written.end());
            std::string line;
            if (bits) {
                // Character i of the string stands for variable i, counted from the left. A string
                // of zeros is the constant 1.
                std::string chars(size_t(nvars), '0');
                for (int32_t i : written) chars[size_t(i)] = '1';
                line = chars;
            } else {
                bool bracket = rng() % 2;
                const char *sep = rng() % 2 ? ", " : " ";
                for (size_t j = 0; j < written.size(); j++)
                    line += (j ? sep : "") + std::to_string(written[j]);
                // The constant must be written as [], because a bare empty list would be a blank
                // line, with the meaning that has.
                if (bracket || written.empty()) line = "[" + line + "]";
                if (rng() % 2) line = " " + line;
            }
            int count = 1;
            if (rng() % 2) {
                // A count of 0 to 11 after a tab or a colon. An even count, 0 included, leaves the
                // polynomial as it was; an odd one acts like a single line.
                count = int(rng() % 12);
                line += (rng() % 2 ? "\t" : ": ") + std::to_string(count);
            }
            parity[term] += count;
            text += line + (rng() % 4 ? "\n" : "\r\n");
        }
        // Added once after the loop, so it can cancel against constants written out as [] or as
        // zeros.
        if (leadingempty) parity[{}] += 1;
        namedpoly expected;
        for (const auto &entry : parity)
            if (entry.second % 2) {
                std::set<std::string> names;
                for (int32_t i : entry.first) names.insert("x" + std::to_string(i));
                expected.insert(names);
            }
        readfault fault;
        poly *f = readmono(text, bits, nvars, &fault);
        ASSERT_NE(f, nullptr) << testing::PrintToString(text) << "\n" << fault.message;
        EXPECT_EQ(named(f, nullptr), expected) << testing::PrintToString(text);
        EXPECT_TRUE(issorted(f));
        freepoly(f);
    }
}

TEST(notation, monomialfaults)
{
    // Columns start at 1 and a tab is one column: in 0, tab, 5, tab, 17 the unexpected 1 is at
    // column 5. The message for a set bit out of range instead names the variable, counted from 0,
    // so character 3 is at column 4.
    struct row {
        std::string text;
        int32_t bits;
        int32_t n;
        std::string fault; // "LINE:COLUMN: message"
    } rows[] = {
        {"0 1\n1 2,\n", 0, -1, "2:5: unexpected end of line: expecting an index after ','"},
        {"[1 2\n", 0, -1, "1:5: unexpected end of line: expecting ',' or ']'"},
        {"[]]\n", 0, -1, "1:3: unexpected character ']': expecting an index, or a count after a tab or ':'"},
        {"1 2: x\n", 0, -1, "1:6: unexpected character 'x': expecting a count"},
        {"1 2:3 4\n", 0, -1, "1:7: unexpected character '4': expecting the end of the line"},
        {"0\t5\t17\n", 0, -1, "1:5: unexpected character '1': expecting the end of the line"},
        {"0 5 x\n", 0, -1, "1:5: unexpected character 'x': expecting an index, or a count after a tab or ':'"},
        {"1 99999999999\n", 0, -1, "1:3: variable out of range: 99999999999: numbers go from 0 to 536870910"},
        {"#\n012\n", 1, -1, "2:3: unexpected character '2': expecting a count after a tab or ':'"},
        {"0001\n", 1, 3, "1:4: variable out of range: character 3 is set, variables go from 0 to 2"},
        {"x\n", 1, -1, "1:1: unexpected character 'x': expecting a string of 0 and 1"},
    };
    for (const row &r : rows) {
        readfault fault;
        poly *f = readmono(r.text, r.bits, r.n, &fault);
        EXPECT_EQ(f, nullptr);
        EXPECT_EQ(std::to_string(fault.line) + ":" + std::to_string(fault.column) + ": " + fault.message,
                  r.fault)
            << testing::PrintToString(r.text);
    }
}

TEST(notation, emptyandconstant)
{
    // Without a given n the count is the highest variable used plus one: 3 gives 4. For bit
    // strings it follows the last 1, not the length, so 000 has no variables. An empty file is 0,
    // while a file of blank lines is 1.
    readfault fault;
    struct row {
        std::string text;
        int32_t bits;
        std::string poly; // writeanf's form, then the variable count
    } rows[] = {
        {"", 0, "0 n=0"},
        {"\n\n", 0, "1 n=0"},
        {"# only\n\n# comments\n", 1, "1 n=0"},
        {"\n3\n\n", 0, "x3+1 n=4"},
        {"3\n\n", 0, "x3 n=4"},
        {"[]\n[ ]\n", 0, "0 n=0"},
        {"000\n", 1, "1 n=0"},
        {"\n1\n1\n", 1, "1 n=1"},
    };
    for (const row &r : rows) {
        poly *f = readmono(r.text, r.bits, -1, &fault);
        ASSERT_NE(f, nullptr) << testing::PrintToString(r.text) << " " << fault.message;
        EXPECT_EQ(written([&](FILE *s) { writeanf(s, f, nullptr); }) + " n=" + std::to_string(f->nvars),
                  r.poly)
            << testing::PrintToString(r.text);
        freepoly(f);
    }
}

// Random bytes, mostly from the notations' own characters: every reader ends
// with a polynomial or a fault on a line it read, at a column on that line.
TEST(notation, hostilebytes)
{
    const std::string known = "x1k(0)2*+ \t\r\n#c[],:9";
    for (uint64_t s = 1; s <= 600; s++) {
        SCOPED_TRACE("seed " + std::to_string(s));
        std::mt19937_64 rng(s);
        std::string text;
        size_t length = rng() % 200;
        for (size_t k = 0; k < length; k++)
            text.push_back(rng() % 6 == 0 ? char(rng() % 256) : known[rng() % known.size()]);
        // Half of the runs let the input set the variable count; the others fix it at 0 to 11, so
        // small that range faults occur as well.
        int32_t n = rng() % 2 ? -1 : int32_t(rng() % 12);
        int32_t reader = int32_t(s % 3);
        readfault fault;
        // Impossible values, so that a reader which fails without setting the place is caught by
        // the checks below.
        fault.line = fault.column = -5;
        if (reader < 2) {
            poly *f = readmono(text, reader, n, &fault);
            if (f) {
                EXPECT_TRUE(issorted(f));
                freepoly(f);
                continue;
            }
        } else {
            // The Boolean-polynomial reader takes one line, so the text is cut at its first
            // newline, or used whole when it has none.
            std::string line = text.substr(0, text.find('\n'));
            poly *f = nullptr;
            polynames names;
            initnames(&names);
            if (anfpoly(line.data(), line.size(), 1, n, &f, &names, &fault) == 0) {
                std::string again = written([&](FILE *st) { writeanf(st, f, &names); });
                // What was written must be readable under the same n. The text 0 is not valid
                // input, so 1+1, which cancels to zero, stands in for it. A fault from readanf
                // contains a colon and a result does not, which is how success is told.
                EXPECT_EQ(readanf(again == "0" ? "1+1" : again, n).find(":"), std::string::npos)
                    << again;
                freepoly(f);
                freenames(&names);
                continue;
            }
            // From here on text is just the line the reader saw, so the check of the place below
            // works for all three readers.
            text = line + "\n";
        }
        // The fault's line exists and its column lies on it (or just after).
        ASSERT_GE(fault.line, 1);
        // Skips one newline for each line before the fault's, which leaves start at the first byte
        // of that line.
        size_t start = 0;
        for (int32_t k = 1; k < fault.line; k++) start = text.find('\n', start) + 1;
        size_t end = text.find('\n', start);
        // The last line may have no newline and then runs to the end of the text.
        size_t len = (end == std::string::npos ? text.size() : end) - start;
        EXPECT_GE(fault.column, 1);
        EXPECT_LE(size_t(fault.column), len + 1) << fault.message;
        EXPECT_NE(fault.message[0], 0);
    }
}

// The readers keep no module state: four threads reading different lines at
// once get what one thread reading them in turn gets.
TEST(notation, readersruntogether)
{
    std::vector<std::string> lines, alone(4), together(4);
    for (uint64_t s = 1; s <= 4; s++) {
        std::mt19937_64 rng(s);
        // With 90 variables a term needs two words, and up to 300 terms keep each read going for a
        // while.
        poly *f = randomdistinct(rng, 90, 300);
        polynames names;
        randomnames(rng, 90, &names);
        lines.push_back(written([&](FILE *stream) { writeanf(stream, f, &names); }));
        freenames(&names);
        freepoly(f);
    }
    auto readall = [&](size_t k, std::vector<std::string> &into) {
        // Repeated so that the threads' reads overlap. Each call writes only element k, and the
        // vectors are not resized meanwhile, so no lock is needed.
        for (int round = 0; round < 20; round++) into[k] = readanf(lines[k], -1);
    };
    for (size_t k = 0; k < 4; k++) readall(k, alone);
    std::vector<std::thread> threads;
    // std::ref is needed because a thread copies its arguments, while readall must write into the
    // shared vector.
    for (size_t k = 0; k < 4; k++) threads.emplace_back(readall, k, std::ref(together));
    // All threads must have ended before the results are compared, as they write into together
    // until then.
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(together, alone);
}

} // namespace
