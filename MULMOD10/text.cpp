// Text format: the reader (characters, tokens, terms, polynomials) and the
// writer of polynomials.
//
// The reader works on one readerstate (the C interface's globals or a call's
// own) and reads its source in pieces of at most 1023 characters as fgets
// does: a piece ends after a newline or after 1023 bytes, whatever bytes it
// holds, so a 0 byte outside a comment drops the rest of its piece only
// (the rest of its line when the line's piece ends at its newline).  A read
// of the file that fails ends the reader with a failure, never like the end
// of the file.  The hot paths do not call readerchar for every character: the
// inline nextchar and nextat deliver every character that needs no special
// care (anything but a piece end, "#" and the byte 255) straight from the
// buffer and leave the rest to readerchar, so both routes give the same
// characters and the same state.  The token and term layers work on local
// copies of bindex and lastch and store them whenever a token sequence ends
// or a diagnostic is printed; readerterm also reads the common "*x<digits>"
// after a variable directly from the piece.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "run.h"
#include "failure.h"
#include "terms.h"
#include "reader.h"
#include "output.h"
#include "compact.h"
#include "notations.h"

using namespace mulmod10::detail;

namespace mulmod10::detail {

namespace {

// The code of a variable whose number is 2147483647 or more.
const int32_t saturated = INT32_MAX;

// Digits shown for the last variable token whose code is saturated: the
// first 40 digits as in the file, and whether more followed.
const int bigshown = 40;

// fgets on bytes in memory: up to 1023 bytes, through the first newline,
// then a 0; false when no byte is left.  As with a file, ended is set when a
// read runs out of bytes before a newline or the 1023rd byte.
bool memorypiece(readsource &s, char *buffer)
{
    size_t left = s.size - s.pos;
    if (left == 0) {
        s.ended = true;
        return false;
    }
    size_t take = left < 1023 ? left : 1023;
    const void *newline = std::memchr(s.data + s.pos, '\n', take);
    if (newline)
        take = size_t(static_cast<const char *>(newline) - (s.data + s.pos)) + 1;
    else if (left < 1023)
        s.ended = true;
    std::memcpy(buffer, s.data + s.pos, take);
    buffer[take] = 0;
    s.pos += take;
    return true;
}

// A read of r's file that failed: the failure's line names the file and the
// system's reason; the C interface closes the file first, as readfail does.
[[noreturn]] __attribute__((noinline, cold)) void unreadable(readerstate &r)
{
    int32_t errnum = errno;
    if (!currentrun().call) std::fclose(r.source.file);
    failread(r.source.name, errnum);
}

// Reads the next piece of the source into the buffer; false (state
// unchanged) at the end of the source.  A read that fails is a failure of
// the reader, never the end: whatever the piece holds is not used (the
// stream's error flag, which fgets leaves set, is checked after every piece).
bool readpiece(readerstate &r)
{
    readsource &s = r.source;
    if (s.file == nullptr) {
        if (!memorypiece(s, r.buffer)) return false;
    } else {
        bool got = std::fgets(r.buffer, 1024, s.file) != nullptr;
        if (std::ferror(s.file)) unreadable(r);
        if (!got) return false;
    }
    r.bindex = 0;
    s.pieces++;
    return true;
}

// Whether the last read met the end of the source (a read that failed has
// ended the reader already).
bool sourceended(const readsource &s)
{
    return s.file ? std::feof(s.file) != 0 : s.ended;
}

// The bytes that readerchar delivers as they stand: all but 0, "#" and 255.
struct plaintable {
    bool at[256];
    constexpr plaintable() : at()
    {
        for (int c = 0; c < 256; c++) at[c] = c != 0 && c != '#' && c != 255;
    }
    bool operator[](unsigned char c) const { return at[c]; }
};
constexpr plaintable plain;

// readerchar's common case inline: a plain character of the current piece.
inline int32_t nextchar(readerstate &r)
{
    int32_t i = r.bindex;
    if (static_cast<uint32_t>(i) < 1023 && plain[static_cast<unsigned char>(r.buffer[i])]) {
        r.bindex = i + 1;
        return static_cast<unsigned char>(r.buffer[i]);
    }
    return readerchar(r);
}

inline bool isdigit09(int32_t c)
{
    return static_cast<uint32_t>(c - '0') < 10;
}

// A diagnostic of the reader: the C interface prints it and closes the file
// before the process ends; a call's file stays with the call, which closes it.
[[noreturn]] void readfail(readerstate &r, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

void readfail(readerstate &r, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    r.faulted = true;
    if (currentrun().call || r.source.file == nullptr) vfailf(format, args);
    std::vprintf(format, args);
    va_end(args);
    std::fclose(r.source.file);
    failed();
}

// The rest of a variable number once it may reach 2147483647: value holds the
// number read so far (exact), c the digit that follows it.  Records the
// digits for the out-of-range message, reads to the end of the digits and
// returns the code, saturated at 2147483647; c becomes the character after
// the digits.  bindex is up to date on entry and on return.
__attribute__((noinline, cold)) int32_t bignumber(readerstate &r, uint64_t value, int32_t &c)
{
    char head[24];
    int len = std::snprintf(head, sizeof head, "%llu", static_cast<unsigned long long>(value));
    std::memcpy(r.bigdigits, head, size_t(len));
    int shown = len;
    r.bigmore = false;
    while (isdigit09(c)) {
        if (shown < bigshown)
            r.bigdigits[shown++] = char(c);
        else
            r.bigmore = true;
        if (value <= uint64_t(saturated)) value = value * 10 + uint64_t(c - '0');
        c = nextchar(r);
    }
    r.bigdigits[shown] = 0;
    r.bigabove = value > uint64_t(saturated);
    return value >= uint64_t(saturated) ? saturated : int32_t(value);
}

[[noreturn]] __attribute__((noinline, cold)) void outofrange(readerstate &r, int32_t a)
{
    if (a == saturated)
        readfail(r, "variable out of range %c%s%s\n", r.variable, r.bigdigits,
                 r.bigmore ? "..." : "");
    readfail(r, "variable out of range %c%d\n", r.variable, a);
}

[[noreturn]] __attribute__((noinline, cold)) void unexpected(readerstate &r, int32_t ch)
{
    readfail(r, "getsym: unexpected character %c\n", ch);
}

} // namespace

// ---------------------------------------------------------------------------
//  Character layer
// ---------------------------------------------------------------------------

readerstate newreader(char *buffer, const readsource &source)
{
    readerstate r;
    r.buffer = buffer;
    r.bindex = 1023;
    r.lastch = -1;
    r.symbol = 0;
    r.variable = '0';
    r.source = source;
    r.bigdigits[0] = 0;
    r.bigmore = false;
    r.bigabove = false;
    return r;
}

void readerinit(readerstate &r)
{
    r.source.pieces = 0;
    r.bindex = 1023;
    r.lastch = int8_t(readerchar(r));
}

int32_t readerchar(readerstate &r)
{
    char *buffer = r.buffer;
    for (;;) {
        // A used-up piece, or a byte 0 that ends it early: read the next one.
        while (r.bindex >= 1023 || buffer[r.bindex] == 0)
            if (!readpiece(r)) return -1;
        unsigned char ch = static_cast<unsigned char>(buffer[r.bindex]);
        if (ch == 255) return -1;
        r.bindex++;
        if (ch != '#') return ch;
        // Comment: drop everything up to and including the next newline of
        // the source, across pieces.
        for (;;) {
            if (r.bindex >= 1023) {
                if (!readpiece(r)) return -1;
                continue;
            }
            unsigned char c = static_cast<unsigned char>(buffer[r.bindex]);
            if (c == '\n') {
                r.bindex++;
                break;
            }
            if (c == 255) return -1;
            if (c == 0 && sourceended(r.source)) {
                // The piece ends here and so does the source.
                if (!readpiece(r)) return -1;
                continue;
            }
            // Any other byte, also a 0 inside the line (the piece stopped at
            // a newline or after 1023 characters, so the line goes on after
            // it), belongs to the comment.
            r.bindex++;
        }
    }
}

} // namespace mulmod10::detail

// ---------------------------------------------------------------------------
//  Token layer
// ---------------------------------------------------------------------------

int32_t isletter(int32_t ch)
{
    unsigned char c = static_cast<unsigned char>(ch);
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

int32_t isnumber(int32_t ch)
{
    unsigned char c = static_cast<unsigned char>(ch);
    return c >= '0' && c <= '9';
}

namespace mulmod10::detail {

namespace {

// nextchar with the index held by the caller (i stands for bindex, which is
// brought up to date only around readerchar).
inline int32_t nextat(readerstate &r, int32_t &i)
{
    if (static_cast<uint32_t>(i) < 1023) {
        unsigned char c = static_cast<unsigned char>(r.buffer[i]);
        if (plain[c]) {
            i++;
            return c;
        }
    }
    r.bindex = i;
    int32_t c = readerchar(r);
    i = r.bindex;
    return c;
}

// getsym's body, inlined into readerterm, on copies of the reader state: i
// stands for bindex and ch for lastch; the caller stores them (and the code
// into symbol) when it is done.  Both are stored before any diagnostic.
inline __attribute__((always_inline)) int32_t token(readerstate &r, int32_t &i, int32_t &ch)
{
    while (ch == ' ' || ch == '\n') ch = int8_t(nextat(r, i));
    if (ch == -1 || ch == ';') return 0;
    if (ch == '*' || ch == '+' || ch == '1') {
        int32_t code = ch == '*' ? -2 : ch == '+' ? -1 : -3;
        ch = int8_t(nextat(r, i));
        return code;
    }
    if (!isletter(ch)) {
        r.bindex = i;
        r.lastch = int8_t(ch);
        unexpected(r, ch);
    }
    if (r.variable == '0') {
        r.variable = char(ch);
    } else if (char(ch) != r.variable) {
        r.bindex = i;
        r.lastch = int8_t(ch);
        readererror(r, "unexpected variable");
    }
    int32_t c = nextat(r, i);
    if (c < '1' || c > '9') {
        r.bindex = i;
        r.lastch = int8_t(c);
        readererror(r, "1-9");
    }
    // Below 214748364 one more digit cannot reach 2147483647.
    uint32_t value = uint32_t(c - '0');
    for (;;) {
        c = nextat(r, i);
        if (!isdigit09(c)) break;
        if (value >= 214748364) {
            r.bindex = i;
            int32_t code = bignumber(r, value, c);
            i = r.bindex;
            ch = int8_t(c);
            return code;
        }
        value = value * 10 + uint32_t(c - '0');
    }
    ch = int8_t(c);
    return int32_t(value);
}

} // namespace

int32_t readersym(readerstate &r)
{
    int32_t i = r.bindex, ch = r.lastch;
    r.symbol = token(r, i, ch);
    r.bindex = i;
    r.lastch = int8_t(ch);
    return r.symbol;
}

void readererror(readerstate &r, const char *what)
{
    readfail(r, "generror: expecting %s but got %c\n", what, r.lastch);
}

// ---------------------------------------------------------------------------
//  Terms and polynomials
// ---------------------------------------------------------------------------

namespace {

// Where the terms of a read go: terms of the full vector's words, or, with a
// word table, terms on the numbers of the words met, whose width grows (by
// doubling) as new words are met.  A caller's own vector takes one term of
// the full vector (f null).
struct termstore {
    poly *f;            // the terms so far (room for capacity)
    int32_t width;      // words of each
    int32_t capacity;
    wordtable *table;   // null: the full vector's words
    uint64_t *vector;   // the term being read

    // Term t of f, all zero, with room made for it.
    void begin(int32_t t)
    {
        if (t == capacity) {
            // Only a term array of zero-word terms (n = 0) gets this far.
            if (capacity == INT32_MAX) fail("readpoly: too many terms");
            capacity = capacity > INT32_MAX / 2 ? INT32_MAX : 2 * capacity;
            f = resizepoly(f, capacity);
        }
        vector = f->terms + size_t(t) * size_t(width);
        for (int32_t k = 0; k < width; k++) vector[k] = 0;
    }

    void set(int32_t v)
    {
        uint64_t bit = uint64_t(1) << (v & 63);
        if (table == nullptr) {
            vector[v >> 6] |= bit;
            return;
        }
        int32_t s = wordnumber(*table, v >> 6);
        if (s >= width) widen(s);
        vector[s] |= bit;
    }

    // Room for number s in every term, the current one included.
    __attribute__((noinline)) void widen(int32_t s)
    {
        int32_t t = int32_t((vector - f->terms) / width);
        int32_t wider = s + 1 > 2 * width ? s + 1 : 2 * width;
        poly *g = newpoly(64 * wider, capacity);
        for (int32_t j = 0; j <= t; j++)
            std::memcpy(g->terms + size_t(j) * size_t(wider), f->terms + size_t(j) * size_t(width),
                        size_t(width) * 8);
        freepoly(f);
        f = g;
        width = wider;
        vector = f->terms + size_t(t) * size_t(wider);
    }
};

void readtermto(readerstate &r, int32_t n, termstore &out)
{
    int32_t i = r.bindex, ch = r.lastch;
    int32_t a = token(r, i, ch);
    r.bindex = i;
    r.lastch = int8_t(ch);
    if (a != -3 && a <= 0) readererror(r, "expecting a term");
    for (;;) {
        if (a > n || (a == saturated && r.bigabove)) {
            r.bindex = i; // where the fault is reported
            outofrange(r, a);
        }
        if (a > 0) out.set(a - 1);
        // Fast path for the usual "*x<digits>" that follows a variable: all of
        // it from the current piece when no character needs readerchar's
        // care (the scan stops at the first byte that is not a digit, at the
        // latest on the piece's ending 0).  Otherwise the token layer reads it.
        if (ch == '*' && i < 1023 - 12) {
            const unsigned char *p = reinterpret_cast<const unsigned char *>(r.buffer) + i;
            if (p[0] == static_cast<unsigned char>(r.variable) && isletter(p[0]) &&
                static_cast<uint32_t>(p[1] - '1') < 9) {
                uint32_t value = uint32_t(p[1] - '0');
                int32_t j = 2;
                while (j < 10 && isdigit09(p[j])) value = value * 10 + uint32_t(p[j++] - '0');
                if (!isdigit09(p[j]) && plain[p[j]]) {
                    ch = int8_t(p[j]);
                    i += j + 1;
                    a = int32_t(value);
                    continue;
                }
            }
        }
        int32_t op = token(r, i, ch);
        if (op != -2) {
            r.bindex = i;
            r.lastch = int8_t(ch);
            r.symbol = op;
            return;
        }
        a = token(r, i, ch);
        if (a != -3 && a <= 0) {
            r.bindex = i;
            r.lastch = int8_t(ch);
            r.faulted = true;
            failf("expecting a term %d\n", a);
        }
    }
}

// The terms up to the end token into out (table null: of the full vector).
poly *readterms(readerstate &r, int32_t n, wordtable *table, int32_t &width)
{
    width = table && table->number ? 1 : termsize(n);
    termstore out{newpoly(table && table->number ? 64 : n, 1), width, 1, nullptr, nullptr};
    if (table && table->number) out.table = table;
    out.begin(0);
    readtermto(r, n, out);
    int32_t count = 1;
    while (r.symbol == -1) {
        out.begin(count);
        readtermto(r, n, out);
        count++;
    }
    if (r.symbol != 0) readererror(r, "EOF");
    out.f->nterms = count;
    width = out.width;
    return out.f;
}

} // namespace

void readerterm(readerstate &r, int32_t n, uint64_t *vector)
{
    int32_t w = termsize(n);
    for (int32_t k = 0; k < w; k++) vector[k] = 0;
    termstore out{nullptr, w, 0, nullptr, vector};
    readtermto(r, n, out);
}

poly *readerpoly(readerstate &r, int32_t n, bool sorted)
{
    int32_t width;
    poly *f = readterms(r, n, nullptr, width);
    if (sorted) sortpoly(f);
    return f;
}

poly *readerkept(readerstate &r, int32_t n, wordtable &table, polywords *kept)
{
    int32_t width;
    poly *f = readterms(r, n, &table, width);
    compactterms(f, width, table, kept);
    return f;
}

// ---------------------------------------------------------------------------
//  Writer
// ---------------------------------------------------------------------------

namespace {

// f's text with letter into out, whose target is set; word k of every term
// printed as word words[k] of the full vector (words null: as itself).
void emitpoly(linebuffer &out, const poly *f, char letter, const int32_t *words)
{
    if (f->nterms <= 0) {
        out.put('0');
        out.put(';');
        out.put('\n');
        out.flush();
        return;
    }
    int32_t w = termsize(f->nvars);
    // Bits nvars and above of the last word are not printed.
    uint64_t lastmask = livebits(f->nvars);
    for (int32_t t = 0; t < f->nterms; t++) {
        out.ensure();
        if (t) out.put('+');
        const uint64_t *term = f->terms + size_t(t) * size_t(w);
        bool any = false;
        for (int32_t k = 0; k < w; k++) {
            uint64_t word = term[k];
            if (k == w - 1) word &= lastmask;
            while (word) {
                int b = __builtin_ctzll(word);
                word &= word - 1;
                out.ensure();
                if (any) out.put('*');
                any = true;
                out.put(letter);
                out.number(uint32_t(words ? words[k] : k) * 64 + uint32_t(b) + 1);
            }
        }
        if (!any) out.put('1');
    }
    out.ensure();
    out.put(';');
    out.put('\n');
    out.flush();
}

} // namespace

int32_t decimal(uint32_t v, char *out)
{
    // Most numbers written are variables below 100.
    if (v < 10) {
        out[0] = char('0' + v);
        return 1;
    }
    if (v < 100) {
        out[0] = char('0' + v / 10);
        out[1] = char('0' + v % 10);
        return 2;
    }
    char digits[10];
    int32_t k = 0;
    do {
        digits[k++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    for (int32_t i = 0; i < k; i++) out[i] = digits[k - 1 - i];
    return k;
}

void writepoly(FILE *stream, const poly *f, char letter)
{
    writepolywords(stream, f, letter, nullptr);
}

void writepolywords(FILE *stream, const poly *f, char letter, const int32_t *words)
{
    linebuffer lines;
    lines.stream = stream;
    emitpoly(lines, f, letter, words);
}

void appendpoly(std::string &text, const poly *f, char letter)
{
    linebuffer lines;
    lines.text = &text;
    emitpoly(lines, f, letter, keptnumbers());
}

} // namespace mulmod10::detail

void printpoly(const poly *f, char letter)
{
    checkpoly(f, "printpoly", "f");
    writepoly(stdout, f, letter);
}

namespace mulmod10::detail {

void failpoly(const char *label, const poly *f, char letter)
{
    if (currentrun().call) {
        std::string line(label);
        appendpoly(line, f, letter);
        line.pop_back();
        throw mulmod10::error(line);
    }
    holdfailure();
    std::fputs(label, stdout);
    writepolywords(stdout, f, letter, keptnumbers());
    failed();
}

} // namespace mulmod10::detail

void printpolykept(const poly *f, char letter, const polywords *kept)
{
    writepolykept(stdout, f, letter, kept);
}

namespace mulmod10::detail {

void writepolykept(FILE *stream, const poly *f, char letter, const polywords *kept)
{
    writepolywords(stream, f, letter, kept ? kept->words : nullptr);
}

void writeprogramfactor(FILE *out, const poly *f, const polynames *names, const polywords *kept)
{
    writepolykept(out, f, names->prefixes[0][0], kept);
}

} // namespace mulmod10::detail
