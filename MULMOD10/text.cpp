// Text format: the reader (characters, tokens, terms, polynomials) and the
// writer of polynomials.
//
// The reader keeps its documented module state (buffer, bindex, lastch,
// symbol, variable) and reads the file in pieces of at most 1023 characters
// with fgets.  The hot paths do not call fgetchar for every character: the
// inline nextchar and nextat deliver every character that needs no special
// care (anything but a piece end, "#" and the byte 255) straight from buffer
// and leave the rest to fgetchar, so both routes give the same characters and
// the same state.  The token and term layers work on local copies of bindex
// and lastch and store them whenever a token sequence ends or a diagnostic
// is printed; readterm also reads the common "*x<digits>" after a variable
// directly from the piece.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.h"

char buffer[1024];
int32_t bindex = 1023;
int8_t lastch = -1;
int32_t symbol = 0;
char variable = '0';

namespace {

// The code of a variable whose number is 2147483647 or more.
const int32_t saturated = INT32_MAX;

// Digits shown for the last variable token whose code is saturated: the
// first 40 digits as in the file, and whether more followed.
const int bigshown = 40;
char bigdigits[bigshown + 1];
bool bigmore;
// Whether that number was above 2147483647: out of range for every n.
bool bigabove;

// Reads the next piece of the file into buffer; false (state unchanged) when
// nothing can be read.
bool readpiece(FILE *file)
{
    if (std::fgets(buffer, sizeof buffer, file) == nullptr) return false;
    bindex = 0;
    return true;
}

// The bytes that fgetchar delivers as they stand: all but 0, "#" and 255.
struct plaintable {
    bool at[256];
    constexpr plaintable() : at()
    {
        for (int c = 0; c < 256; c++) at[c] = c != 0 && c != '#' && c != 255;
    }
    bool operator[](unsigned char c) const { return at[c]; }
};
constexpr plaintable plain;

// fgetchar's common case inline: a plain character of the current piece.
inline int32_t nextchar(FILE *file)
{
    int32_t i = bindex;
    if (static_cast<uint32_t>(i) < 1023 && plain[static_cast<unsigned char>(buffer[i])]) {
        bindex = i + 1;
        return static_cast<unsigned char>(buffer[i]);
    }
    return fgetchar(file);
}

inline bool isdigit09(int32_t c)
{
    return static_cast<uint32_t>(c - '0') < 10;
}

// The reader's failures: the line is printed, the input closed after it.
[[noreturn]] void closeandexit(FILE *file)
{
    if (file) std::fclose(file);
    failed();
}

// The rest of a variable number once it may reach 2147483647: value holds the
// number read so far (exact), c the digit that follows it.  Records the
// digits for the out-of-range message, reads to the end of the digits and
// returns the code, saturated at 2147483647; c becomes the character after
// the digits.  bindex is up to date on entry and on return.
__attribute__((noinline, cold)) int32_t bignumber(FILE *file, uint64_t value, int32_t &c)
{
    char head[24];
    int len = std::snprintf(head, sizeof head, "%llu", static_cast<unsigned long long>(value));
    std::memcpy(bigdigits, head, size_t(len));
    int shown = len;
    bigmore = false;
    while (isdigit09(c)) {
        if (shown < bigshown)
            bigdigits[shown++] = char(c);
        else
            bigmore = true;
        if (value <= uint64_t(saturated)) value = value * 10 + uint64_t(c - '0');
        c = nextchar(file);
    }
    bigdigits[shown] = 0;
    bigabove = value > uint64_t(saturated);
    return value >= uint64_t(saturated) ? saturated : int32_t(value);
}

[[noreturn]] __attribute__((noinline, cold)) void outofrange(FILE *file, int32_t a)
{
    if (a == saturated)
        std::printf("variable out of range %c%s%s\n", variable, bigdigits, bigmore ? "..." : "");
    else
        std::printf("variable out of range %c%d\n", variable, a);
    closeandexit(file);
}

[[noreturn]] __attribute__((noinline, cold)) void unexpected(FILE *file, int32_t ch)
{
    std::printf("getsym: unexpected character %c\n", ch);
    closeandexit(file);
}

} // namespace

// ---------------------------------------------------------------------------
//  Character layer
// ---------------------------------------------------------------------------

void readinit(FILE *file)
{
    checkarray(file, 1, "readinit", "file");
    bindex = 1023;
    lastch = int8_t(fgetchar(file));
}

int32_t fgetchar(FILE *file)
{
    checkarray(file, 1, "fgetchar", "file");
    for (;;) {
        // A used-up piece, or a byte 0 that ends it early: read the next one.
        while (bindex >= 1023 || buffer[bindex] == 0)
            if (!readpiece(file)) return -1;
        unsigned char ch = static_cast<unsigned char>(buffer[bindex]);
        if (ch == 255) return -1;
        bindex++;
        if (ch != '#') return ch;
        // Comment: drop everything up to and including the next newline of
        // the file, across pieces.
        for (;;) {
            if (bindex >= 1023) {
                if (!readpiece(file)) return -1;
                continue;
            }
            unsigned char c = static_cast<unsigned char>(buffer[bindex]);
            if (c == '\n') {
                bindex++;
                break;
            }
            if (c == 255) return -1;
            if (c == 0 && (std::feof(file) || std::ferror(file))) {
                // The piece ends here and so does the file.
                if (!readpiece(file)) return -1;
                continue;
            }
            // Any other byte, also a 0 inside the line (fgets stopped at a
            // newline or after 1023 characters, so the line goes on after
            // it), belongs to the comment.
            bindex++;
        }
    }
}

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

namespace {

// nextchar with the index held by the caller (i stands for bindex, which is
// brought up to date only around fgetchar).
inline int32_t nextat(FILE *file, int32_t &i)
{
    if (static_cast<uint32_t>(i) < 1023) {
        unsigned char c = static_cast<unsigned char>(buffer[i]);
        if (plain[c]) {
            i++;
            return c;
        }
    }
    bindex = i;
    int32_t c = fgetchar(file);
    i = bindex;
    return c;
}

// getsym's body, inlined into readterm, on copies of the reader state: i
// stands for bindex and ch for lastch; the caller stores them (and the code
// into symbol) when it is done.  Both are stored before any diagnostic.
inline __attribute__((always_inline)) int32_t token(FILE *file, int32_t &i, int32_t &ch)
{
    while (ch == ' ' || ch == '\n') ch = int8_t(nextat(file, i));
    if (ch == -1 || ch == ';') return 0;
    if (ch == '*' || ch == '+' || ch == '1') {
        int32_t code = ch == '*' ? -2 : ch == '+' ? -1 : -3;
        ch = int8_t(nextat(file, i));
        return code;
    }
    if (!isletter(ch)) {
        bindex = i;
        lastch = int8_t(ch);
        unexpected(file, ch);
    }
    if (variable == '0') {
        variable = char(ch);
    } else if (char(ch) != variable) {
        lastch = int8_t(ch);
        generror(file, "unexpected variable");
    }
    int32_t c = nextat(file, i);
    if (c < '1' || c > '9') {
        lastch = int8_t(c);
        generror(file, "1-9");
    }
    // Below 214748364 one more digit cannot reach 2147483647.
    uint32_t value = uint32_t(c - '0');
    for (;;) {
        c = nextat(file, i);
        if (!isdigit09(c)) break;
        if (value >= 214748364) {
            bindex = i;
            int32_t code = bignumber(file, value, c);
            i = bindex;
            ch = int8_t(c);
            return code;
        }
        value = value * 10 + uint32_t(c - '0');
    }
    ch = int8_t(c);
    return int32_t(value);
}

} // namespace

int32_t getsym(FILE *file)
{
    checkarray(file, 1, "getsym", "file");
    int32_t i = bindex, ch = lastch;
    symbol = token(file, i, ch);
    bindex = i;
    lastch = int8_t(ch);
    return symbol;
}

void generror(FILE *file, const char *what)
{
    checkarray(what, 1, "generror", "what");
    std::printf("generror: expecting %s but got %c\n", what, lastch);
    closeandexit(file);
}

// ---------------------------------------------------------------------------
//  Terms and polynomials
// ---------------------------------------------------------------------------

void readterm(FILE *file, int32_t n, uint64_t *vector)
{
    checkarray(file, 1, "readterm", "file");
    checkatleast(n, 0, "readterm", "n");
    int32_t w = termsize(n);
    checkarray(vector, w, "readterm", "vector");
    for (int32_t k = 0; k < w; k++) vector[k] = 0;
    int32_t i = bindex, ch = lastch;
    int32_t a = token(file, i, ch);
    bindex = i;
    lastch = int8_t(ch);
    if (a != -3 && a <= 0) generror(file, "expecting a term");
    for (;;) {
        if (a > n || (a == saturated && bigabove)) outofrange(file, a);
        if (a > 0) vector[(a - 1) >> 6] |= uint64_t(1) << ((a - 1) & 63);
        // Fast path for the usual "*x<digits>" that follows a variable: all of
        // it from the current piece when no character needs fgetchar's care
        // (the scan stops at the first byte that is not a digit, at the
        // latest on the piece's ending 0).  Otherwise the token layer reads it.
        if (ch == '*' && i < 1023 - 12) {
            const unsigned char *p = reinterpret_cast<const unsigned char *>(buffer) + i;
            if (p[0] == static_cast<unsigned char>(variable) && isletter(p[0]) &&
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
        int32_t op = token(file, i, ch);
        if (op != -2) {
            bindex = i;
            lastch = int8_t(ch);
            symbol = op;
            return;
        }
        a = token(file, i, ch);
        if (a != -3 && a <= 0) {
            bindex = i;
            lastch = int8_t(ch);
            failf("expecting a term %d\n", a);
        }
    }
}

poly *readpoly(FILE *file, int32_t n)
{
    checkarray(file, 1, "readpoly", "file");
    checkatleast(n, 0, "readpoly", "n");
    poly *f = newpoly(n, 1);
    size_t w = size_t(termsize(n));
    int32_t capacity = 1;
    readterm(file, n, f->terms);
    int32_t count = 1;
    while (symbol == -1) {
        if (count == capacity) {
            // Only a term array of zero-word terms (n = 0) gets this far.
            if (capacity == INT32_MAX) fail("readpoly: too many terms");
            capacity = capacity > INT32_MAX / 2 ? INT32_MAX : 2 * capacity;
            f = resizepoly(f, capacity);
        }
        readterm(file, n, f->terms + count * w);
        count++;
    }
    if (symbol != 0) generror(file, "EOF");
    f->nterms = count;
    sortpoly(f);
    return f;
}

// ---------------------------------------------------------------------------
//  Writer
// ---------------------------------------------------------------------------

namespace {

// Output collected in blocks and written with one fwrite per block.
struct linebuffer {
    static const size_t size = 1 << 16;
    static const size_t room = 16;  // one "*", a letter and up to 11 characters of number
    char data[size];
    size_t used = 0;
    FILE *stream = stdout;

    void flush()
    {
        if (used) std::fwrite(data, 1, used, stream);
        used = 0;
    }
    void ensure()
    {
        if (used + room > size) flush();
    }
    void put(char c) { data[used++] = c; }
    void number(uint32_t v)
    {
        char digits[10];
        int k = 0;
        do {
            digits[k++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        while (k) data[used++] = digits[--k];
    }
};

} // namespace

void writepoly(FILE *stream, const poly *f, char letter)
{
    if (f->nterms <= 0) {
        std::fputs("0;\n", stream);
        return;
    }
    thread_local linebuffer out;
    out.stream = stream;
    int32_t w = termsize(f->nvars);
    // Bits nvars and above of the last word are not printed.
    uint64_t lastmask = w > 0 && f->nvars % 64 ? (uint64_t(1) << (f->nvars % 64)) - 1 : ~uint64_t(0);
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
                out.number(uint32_t(k) * 64 + uint32_t(b) + 1);
            }
        }
        if (!any) out.put('1');
    }
    out.ensure();
    out.put(';');
    out.put('\n');
    out.flush();
}

void printpoly(const poly *f, char letter)
{
    checkpoly(f, "printpoly", "f");
    writepoly(stdout, f, letter);
}

// ---------------------------------------------------------------------------
//  Progress lines of the factorizers
// ---------------------------------------------------------------------------

thread_local int32_t quietprogress = 0;

void progressf(const char *format, ...)
{
    if (quietprogress) return;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

void progresspoly(const poly *f, char letter)
{
    if (!quietprogress) writepoly(stdout, f, letter);
}
