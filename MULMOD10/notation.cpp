// Other notations: Boolean-polynomial lines (x0*x1 + k3 + x(12) + 1),
// monomial lists ("0 5 17\t3", "[0, 5, 17]: 3") and bit strings ("0110:1"),
// read and written.
//
// The readers keep their state in their callers' records and hand syntax
// errors back in a readfault, so that a caller can go on with the next
// polynomial.  A line is first parsed into a flat list of variables (a term
// ended by a marker), since the variable count, and with it the term width,
// is known only at the end; the term vectors are built from that list in a
// second pass.  Both passes are linear in the input; the one sort after them
// is the main reader's.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "failure.h"
#include "alloc.h"
#include "terms.h"
#include "output.h"
#include "platform.h"
#include "compact.h"
#include "notations.h"

using namespace mulmod10::detail;

namespace mulmod10::detail {

namespace {

// Largest variable count: the program's limit on n.
const int32_t maxvars = int32_t(MAXWORDS) - 1;

// Distinct name prefixes one Boolean-polynomial line may use (each is looked
// up among those seen, so this bounds the work per variable).
const int32_t maxprefixes = 256;

// Characters of a name or number shown in a message.
const int shownchars = 40;

// data grows to room >= need elements, by doubling, through the library's
// allocation helper; the elements kept are copied.
template <class T> void reserve(T *&data, size_t &room, size_t need)
{
    if (need <= room) return;
    size_t bigger = room ? room : 64;
    while (bigger < need) {
        if (bigger > SIZE_MAX / 2 / sizeof(T)) fail("out of memory");
        bigger *= 2;
    }
    T *grown = static_cast<T *>(allocbytes(bigger * sizeof(T)));
    if (room) std::memcpy(grown, data, room * sizeof(T));
    release(data);
    data = grown;
    room = bigger;
}

void pushint(int32_t *&data, size_t &count, size_t &room, int32_t value)
{
    reserve(data, room, count + 1);
    data[count++] = value;
}

inline bool isspacing(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

inline bool isdigit09(unsigned char c)
{
    return c >= '0' && c <= '9';
}

inline bool isletterbyte(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The byte as a message shows it: 'c' for a printable one, '\r', '\t',
// '\'', '\\' and '\xNN' for the others.
const char *visible(int32_t byte, char *out)
{
    if (byte == '\r') return "'\\r'";
    if (byte == '\t') return "'\\t'";
    if (byte == '\'') return "'\\''";
    if (byte == '\\') return "'\\\\'";
    if (byte >= 0x20 && byte < 0x7f)
        std::snprintf(out, 8, "'%c'", char(byte));
    else
        std::snprintf(out, 8, "'\\x%02x'", unsigned(byte) & 0xffu);
    return out;
}

// Fills fault; the message is the printf format with its arguments.
__attribute__((format(printf, 5, 6))) void setfault(readfault *fault, int32_t line, size_t at,
                                                    int32_t byte, const char *format, ...)
{
    fault->line = line;
    fault->column = at + 1 >= size_t(INT32_MAX) ? INT32_MAX : int32_t(at + 1);
    fault->byte = byte;
    va_list args;
    va_start(args, format);
    std::vsnprintf(fault->message, sizeof fault->message, format, args);
    va_end(args);
}

// The hint for a byte that the Boolean-polynomial notation does not know,
// or "" when none is clear.
const char *hintfor(unsigned char c)
{
    if (c == '(' || c == ')') return ": expand products: this format has no parentheses";
    if (c == '^') return ": exponents are not needed: x^2 = x";
    if (c == '-') return ": over GF(2) subtraction is addition: write +";
    return "";
}

// A cursor over one line of text.
struct scan {
    const unsigned char *s;
    size_t len;
    size_t at;
    int32_t lineno;
    readfault *fault;

    bool end() const { return at >= len; }
    unsigned char peek() const { return s[at]; }
    void skip(bool tabs)
    {
        while (at < len && (s[at] == ' ' || s[at] == '\r' || (tabs && s[at] == '\t'))) at++;
    }
    // Reports the byte at the cursor (or the end of the line) with what was
    // expected there and the hint for that byte; returns -1.
    int32_t unexpected(const char *expecting)
    {
        char shown[8];
        if (end()) {
            setfault(fault, lineno, at, -1, "unexpected end of line: expecting %s", expecting);
        } else {
            unsigned char c = peek();
            setfault(fault, lineno, at, c, "unexpected character %s: expecting %s%s",
                     visible(c, shown), expecting, hintfor(c));
        }
        return -1;
    }
    // A decimal number at the cursor into *value (saturated at maxvars);
    // false when no digit stands there.
    bool number(int64_t *value)
    {
        if (end() || !isdigit09(peek())) return false;
        int64_t v = 0;
        while (!end() && isdigit09(peek())) {
            if (v < maxvars) v = v * 10 + (peek() - '0');
            at++;
        }
        *value = v < maxvars ? v : maxvars;
        return true;
    }
};

// Reports the variable written at s[start, at) (its number value) as out of
// range for n (n < 0: the largest count); returns -1.
int32_t outofrange(scan &c, size_t start, int32_t n)
{
    int shown = int(c.at - start < size_t(shownchars) ? c.at - start : size_t(shownchars));
    const char *more = c.at - start > size_t(shownchars) ? "..." : "";
    const char *text = reinterpret_cast<const char *>(c.s + start);
    if (n == 0)
        setfault(c.fault, c.lineno, start, -1,
                 "variable out of range: %.*s%s: no variable can be read with n = 0", shown, text,
                 more);
    else
        setfault(c.fault, c.lineno, start, -1,
                 "variable out of range: %.*s%s: numbers go from 0 to %d", shown, text, more,
                 (n > 0 ? n : maxvars) - 1);
    return -1;
}

// Whether the words kept are the leading ones, 0 to count - 1, each then
// numbered as itself, so that a variable's bit is its number (a superpoly's
// file that declares far more variables than its key bits).
bool leadingwords(const polywords &words)
{
    if (words.words == nullptr) return false;
    for (int32_t k = 0; k < words.count; k++)
        if (words.words[k] != k) return false;
    return true;
}

// The words of the variables in bits numbered as they first appear; when
// every variable falls in word 0 (the largest found by one loop the
// compiler widens), that word alone, without a look-up per variable.
void numberwords(wordtable &table, const int32_t *bits, size_t count)
{
    int32_t largest = -1;
    for (size_t k = 0; k < count; k++) largest = bits[k] > largest ? bits[k] : largest;
    if (largest < 64) {
        if (largest >= 0) wordnumber(table, 0);
        return;
    }
    for (size_t k = 0; k < count; k++)
        if (bits[k] >= 0) wordnumber(table, bits[k] >> 6);
}

// New polynomial of nvars variables from a flat list of variables: bit
// numbers, each term ended by -1; equal terms cancelled, in canonical order
// when sorted (else as cancelunsorted leaves them).  With kept, the terms
// are compacted to the words used, as kept then says.
poly *termsfrom(const int32_t *bits, size_t count, int32_t nvars, bool sorted, polywords *kept)
{
    wordtable table;
    initwords(table, nvars, kept ? compactwords : INT32_MAX);
    // The terms are the ends (-1) counted; a table that compacts numbers the
    // words as they first appear.
    int64_t ends = 0;
    for (size_t k = 0; k < count; k++) ends += bits[k] < 0;
    if (ends > INT32_MAX) fail("readpoly: too many terms");
    int32_t nterms = int32_t(ends);
    if (table.number) numberwords(table, bits, count);
    polywords words;
    finishwords(table, &words, nullptr);
    poly *f = newpoly(keptvars(words), nterms);
    size_t w = size_t(termsize(f->nvars));
    // Each bit where bitof puts variable v: one loop for each table kind, so
    // that the plain one asks nothing of the table per variable.
    auto place = [&](auto bitof) {
        uint64_t *term = f->terms;
        for (size_t k = 0; k < count; k++) {
            if (bits[k] < 0)
                term += w;
            else
                setbitof(term, bitof(bits[k]));
        }
    };
    if (table.number && !leadingwords(words))
        place([&](int32_t v) { return numberedbit(table, v); });
    else
        place([](int32_t v) { return v; });
    freewords(table);
    if (kept)
        *kept = words;
    else
        release(words.words);
    if (!sorted) {
        cancelunsorted(f, "monomialspoly", ~uint64_t(0));
        return f;
    }
    sortpoly(f);
    cancelpoly(f);
    return f;
}

// Calls visit(i) for every variable i of term (bits below f's nvars), in
// increasing order, word k numbered as word words[k] of the full vector
// (words null: as itself); returns whether there was one.
template <class F>
bool eachvariable(const poly *f, const uint64_t *term, const int32_t *words, F visit)
{
    int32_t w = termsize(f->nvars);
    bool any = false;
    for (int32_t k = 0; k < w; k++) {
        uint64_t word = term[k];
        if (k == w - 1) word &= livebits(f->nvars);
        while (word) {
            int32_t i = (words ? words[k] : k) * 64 + __builtin_ctzll(word);
            word &= word - 1;
            visit(i);
            any = true;
        }
    }
    return any;
}


} // namespace

} // namespace mulmod10::detail

// ---------------------------------------------------------------------------
//  Names and lines
// ---------------------------------------------------------------------------

void initnames(polynames *names)
{
    names->nblocks = 0;
    names->first = 0;
    names->prefixes = nullptr;
    names->offsets = nullptr;
    names->sizes = nullptr;
    names->parens = nullptr;
}

void freenames(polynames *names)
{
    for (int32_t b = 0; b < names->nblocks; b++) release(names->prefixes[b]);
    release(names->prefixes);
    release(names->offsets);
    release(names->sizes);
    release(names->parens);
    initnames(names);
}

namespace mulmod10::detail {

namespace {

// names = nblocks >= 1 blocks with room for their fields, numbered from first.
void sizenames(polynames *names, int32_t nblocks, int32_t first)
{
    freenames(names);
    size_t count = size_t(nblocks);
    names->prefixes = static_cast<char **>(alloczero(count * sizeof(char *)));
    names->offsets = static_cast<int32_t *>(allocbytes(count * sizeof(int32_t)));
    names->sizes = static_cast<int32_t *>(allocbytes(count * sizeof(int32_t)));
    names->parens = static_cast<int32_t *>(allocbytes(count * sizeof(int32_t)));
    names->nblocks = nblocks;
    names->first = first;
}

// Block b of names: the prefix text[0, len), its bits and its style.
void setblock(polynames *names, int32_t b, const char *text, size_t len, int32_t offset,
              int32_t size, int32_t parens)
{
    names->prefixes[b] = static_cast<char *>(allocbytes(len + 1));
    std::memcpy(names->prefixes[b], text, len);
    names->prefixes[b][len] = 0;
    names->offsets[b] = offset;
    names->sizes[b] = size;
    names->parens[b] = parens;
}

} // namespace

} // namespace mulmod10::detail

void letternames(polynames *names, char letter, int32_t n)
{
    sizenames(names, 1, 1);
    setblock(names, 0, &letter, 1, 0, n, 0);
}

void initline(textline *line)
{
    line->data = nullptr;
    line->len = 0;
    line->room = 0;
    line->number = 0;
}

int32_t nextline(FILE *file, textline *line)
{
    line->len = 0;
    // Once a read has failed, nothing more is read: the bytes after the
    // failure are not the file's next line.
    if (std::ferror(file)) return 0;
    int c = getc_unlocked(file);
    if (c == EOF) return 0;
    while (c != EOF && c != '\n') {
        reserve(line->data, line->room, line->len + 2);
        line->data[line->len++] = char(c);
        // The bytes the stream holds up to the newline, at once.
        const char *ahead;
        size_t held = platformreadahead(file, &ahead);
        const void *newline = held ? std::memchr(ahead, '\n', held) : nullptr;
        size_t take = newline ? size_t(static_cast<const char *>(newline) - ahead) : held;
        if (take) {
            reserve(line->data, line->room, line->len + take + 1);
            std::memcpy(line->data + line->len, ahead, take);
            line->len += take;
            platformtakeahead(file, take);
        }
        c = getc_unlocked(file);
    }
    // A line that a failed read cut short is not a line.
    if (std::ferror(file)) {
        line->len = 0;
        return 0;
    }
    reserve(line->data, line->room, line->len + 1);
    line->data[line->len] = 0;
    if (line->number < INT32_MAX) line->number++;
    return 1;
}

void freeline(textline *line)
{
    release(line->data);
    initline(line);
}

// ---------------------------------------------------------------------------
//  Boolean-polynomial notation
// ---------------------------------------------------------------------------

int32_t isanfline(const char *text, size_t len)
{
    size_t at = 0;
    while (at < len && isspacing(static_cast<unsigned char>(text[at]))) at++;
    if (at == len || text[at] == '#') return 0;
    bool lonec = text[at] == 'c' && (at + 1 == len || isspacing(static_cast<unsigned char>(text[at + 1])));
    return lonec ? 0 : 1;
}

namespace mulmod10::detail {

namespace {

// How a name writes its number (polynames' parens): x12, x(12), x_12, x[12];
// a prefix keeps the style it is first written in.
const int32_t plainstyle = 0;
const int32_t underscorestyle = 2;
const char openings[] = {0, '(', '_', '['};
const char closings[] = {0, ')', 0, ']'};
const char *const closingnames[] = {"", "')'", "", "']'"};
const char *const numberexpected[] = {"a number after the letters of a name", "a number in x(...)",
                                      "a number after '_'", "a number in x[...]"};

// The style that the byte after a name's letters opens (plainstyle: none).
int32_t styleopening(unsigned char c)
{
    for (int32_t style = 1; style < int32_t(sizeof openings); style++)
        if (c == static_cast<unsigned char>(openings[style])) return style;
    return plainstyle;
}

// One prefix of a line: where it stands first, its style, its largest number.
struct block {
    size_t at;
    size_t len;
    int32_t parens;
    int32_t largest;
};

// The parse of one line: its prefixes and its variables as block, number
// pairs, each term ended by the pair -1, -1.
struct anfparse {
    scan c;
    int32_t n;
    block blocks[maxprefixes];
    int32_t nblocks = 0;
    int32_t *vars = nullptr;
    size_t count = 0;
    size_t room = 0;

    ~anfparse() { release(vars); }

    void push(int32_t b, int32_t number)
    {
        pushint(vars, count, room, b);
        pushint(vars, count, room, number);
    }

    // The block of the prefix s[at, at + len) (parens: its style if new),
    // or -1 when a new one would be too many.
    int32_t blockof(size_t at, size_t len, int32_t parens)
    {
        for (int32_t b = 0; b < nblocks; b++)
            if (blocks[b].len == len && std::memcmp(c.s + blocks[b].at, c.s + at, len) == 0)
                return b;
        if (nblocks == maxprefixes) {
            setfault(c.fault, c.lineno, at, -1, "more than %d name prefixes on one line",
                     maxprefixes);
            return -1;
        }
        blocks[nblocks] = block{at, len, parens, -1};
        return nblocks++;
    }

    // A variable at the cursor (a letter stands there): letters, then a
    // number directly (x12), in parentheses (x(12)), after an underscore
    // (x_12) or in brackets (x[12]); the last two are how Sage writes them.
    int32_t variable()
    {
        size_t start = c.at;
        while (!c.end() && isletterbyte(c.peek())) c.at++;
        size_t len = c.at - start;
        int32_t style = c.end() ? plainstyle : styleopening(c.peek());
        if (style != plainstyle) {
            c.at++;
            if (style != underscorestyle) c.skip(true);
        }
        size_t digits = c.at;
        int64_t number = 0;
        if (!c.number(&number)) return c.unexpected(numberexpected[style]);
        if (c.s[digits] == '0' && c.at - digits > 1) {
            setfault(c.fault, c.lineno, digits, '0', "a variable number has no leading zeros");
            return -1;
        }
        if ((n >= 0 && number >= n) || number >= maxvars) return outofrange(c, start, n);
        if (closings[style]) {
            c.skip(true);
            if (c.end() || c.peek() != closings[style]) return c.unexpected(closingnames[style]);
            c.at++;
        }
        int32_t b = blockof(start, len, style);
        if (b < 0) return -1;
        if (number > blocks[b].largest) blocks[b].largest = int32_t(number);
        push(b, int32_t(number));
        return 0;
    }

    // factor: "1" or a variable.
    int32_t factor()
    {
        c.skip(true);
        if (!c.end() && c.peek() == '1') {
            c.at++;
            return 0;
        }
        if (!c.end() && isletterbyte(c.peek())) return variable();
        return c.unexpected("a variable or 1");
    }

    // polynomial: term {"+" term}, term: factor {"*" factor}.
    int32_t polynomial()
    {
        for (;;) {
            if (factor() < 0) return -1;
            c.skip(true);
            if (!c.end() && c.peek() == '*') {
                c.at++;
                continue;
            }
            push(-1, -1);
            if (c.end()) return 0;
            if (c.peek() != '+') return c.unexpected("'*', '+' or the end of the line");
            c.at++;
        }
    }
};

} // namespace

} // namespace mulmod10::detail

int32_t anfpoly(const char *text, size_t len, int32_t lineno, int32_t n, poly **f,
                polynames *names, readfault *fault)
{
    int64_t termsread = 0;
    return anfpolycounted(text, len, lineno, n, f, names, fault, nullptr, &termsread);
}

namespace mulmod10::detail {

int32_t anfpolycounted(const char *text, size_t len, int32_t lineno, int32_t n, poly **f,
                       polynames *names, readfault *fault, polywords *kept, int64_t *termsread)
{
    anfparse parse;
    parse.c = scan{reinterpret_cast<const unsigned char *>(text), len, 0, lineno, fault};
    parse.n = n;
    int32_t status = parse.polynomial();
    // Block sizes and offsets; the bit of a variable is its block's offset
    // plus its number.
    int64_t total = 0;
    int32_t offsets[maxprefixes];
    for (int32_t b = 0; status == 0 && b < parse.nblocks; b++) {
        offsets[b] = int32_t(total);
        total += n >= 0 ? n : parse.blocks[b].largest + 1;
        if (total > maxvars) {
            setfault(fault, lineno, parse.blocks[b].at, -1,
                     "too many variables: the name prefixes need more than %d", maxvars);
            status = -1;
        }
    }
    if (status == 0) {
        *termsread = 0;
        for (size_t k = 0; k < parse.count; k += 2) {
            parse.vars[k / 2] = parse.vars[k] < 0 ? -1 : offsets[parse.vars[k]] + parse.vars[k + 1];
            *termsread += parse.vars[k] < 0;
        }
        *f = termsfrom(parse.vars, parse.count / 2, int32_t(total), true, kept);
        sizenames(names, parse.nblocks, 0);
        for (int32_t b = 0; b < parse.nblocks; b++) {
            const block &k = parse.blocks[b];
            int32_t size = n >= 0 ? n : k.largest + 1;
            setblock(names, b, text + k.at, k.len, offsets[b], size, k.parens);
        }
    }
    return status;
}

} // namespace mulmod10::detail

// ---------------------------------------------------------------------------
//  Monomial lists and bit strings
// ---------------------------------------------------------------------------

void initmonomials(monomials *m)
{
    m->indices = nullptr;
    m->count = 0;
    m->room = 0;
    m->largest = -1;
}

void freemonomials(monomials *m)
{
    release(m->indices);
    initmonomials(m);
}

namespace mulmod10::detail {

namespace {

// What one line of a monomial file was.
const int32_t blankline = 0;
const int32_t commentline = 1;
const int32_t termline = 2;

// One variable index at the cursor (a digit stands there), added to m.
int32_t index(scan &c, int32_t n, monomials *m, int32_t *largest)
{
    size_t start = c.at;
    int64_t v = 0;
    c.number(&v);
    if ((n >= 0 && v >= n) || v >= maxvars) return outofrange(c, start, n);
    pushint(m->indices, m->count, m->room, int32_t(v));
    if (v > *largest) *largest = int32_t(v);
    return 0;
}

// Most indices a run of plainindices takes: their room is asked for at once.
const size_t plainrun = 4096;

// Indices written plainly from the cursor ("0 5 17", blanks after each), as
// index and skip would take them, while each is in range: parsed in
// registers, with one look at m's room for the whole run.  Stops where
// something else stands (a comma, a bracket, a count, a number out of
// range, which index then reports); whether it took one.
bool plainindices(scan &c, int32_t n, monomials *m, int32_t *largest)
{
    const unsigned char *s = c.s;
    size_t at = c.at, len = c.len, first = m->count;
    // Each index takes a digit and, but for the last, a blank.
    size_t most = std::min((len - at + 1) / 2, plainrun);
    reserve(m->indices, m->room, first + most);
    int32_t *out = m->indices + first, *end = out + most, top = *largest;
    int64_t bound = n >= 0 && n < maxvars ? n : maxvars;
    while (out < end && at < len && isdigit09(s[at])) {
        // Up to 18 digits cannot overflow; a longer number is out of range.
        size_t start = at, stop = std::min(len, at + 18);
        int64_t v = 0;
        for (uint32_t d; at < stop && (d = uint32_t(s[at]) - '0') <= 9; at++) v = v * 10 + d;
        if (v >= bound || (at < len && isdigit09(s[at]))) {
            at = start;
            break;
        }
        *out++ = int32_t(v);
        top = std::max(top, int32_t(v));
        while (at < len && (s[at] == ' ' || s[at] == '\r')) at++;
    }
    size_t taken = size_t(out - (m->indices + first));
    c.at = at;
    m->count = first + taken;
    *largest = top;
    return taken > 0;
}

// The indices of a monomial list: "0 5 17", "0, 5, 17" or "[0, 5, 17]".
int32_t indexlist(scan &c, int32_t n, monomials *m, int32_t *largest)
{
    bool bracket = c.peek() == '[';
    if (bracket) c.at++;
    c.skip(false);
    bool any = false;
    while (!c.end() && isdigit09(c.peek())) {
        if (!plainindices(c, n, m, largest) && index(c, n, m, largest) < 0) return -1;
        any = true;
        c.skip(false);
        if (!c.end() && c.peek() == ',') {
            c.at++;
            c.skip(false);
            if (c.end() || !isdigit09(c.peek())) return c.unexpected("an index after ','");
        }
    }
    if (bracket) {
        if (c.end() || c.peek() != ']') return c.unexpected(any ? "',' or ']'" : "an index or ']'");
        c.at++;
    } else if (!any) {
        return c.unexpected("variable indices (5, not x5)");
    }
    return 0;
}

// The variables of a bit string: character i set is variable i.
int32_t bitstring(scan &c, int32_t n, monomials *m, int32_t *largest)
{
    size_t start = c.at;
    for (; !c.end() && (c.peek() == '0' || c.peek() == '1'); c.at++) {
        if (c.peek() == '0') continue;
        int64_t i = int64_t(c.at - start);
        if ((n >= 0 && i >= n) || i >= maxvars) {
            setfault(c.fault, c.lineno, c.at, '1',
                     "variable out of range: character %lld is set, variables go from 0 to %d",
                     static_cast<long long>(i), (n >= 0 ? n : maxvars) - 1);
            return -1;
        }
        pushint(m->indices, m->count, m->room, int32_t(i));
        if (i > *largest) *largest = int32_t(i);
    }
    if (c.at == start) return c.unexpected("a string of 0 and 1");
    return 0;
}

// One line: a monomial, then an optional count after a tab or ":" (the
// monomial is kept when the count is odd).  *kind says what the line was.
int32_t oneline(scan &c, int32_t bits, int32_t n, monomials *m, int32_t *kind)
{
    c.skip(false);
    *kind = c.end() ? blankline : c.peek() == '#' ? commentline : termline;
    if (*kind != termline) return 0;
    size_t mark = m->count;
    int32_t largest = m->largest;
    if ((bits ? bitstring(c, n, m, &largest) : indexlist(c, n, m, &largest)) < 0) return -1;
    c.skip(false);
    bool odd = true;
    if (!c.end() && (c.peek() == '\t' || c.peek() == ':')) {
        c.at++;
        c.skip(true);
        if (c.end() || !isdigit09(c.peek())) return c.unexpected("a count");
        while (!c.end() && isdigit09(c.peek())) odd = (c.s[c.at++] - '0') % 2 == 1;
        c.skip(true);
        if (!c.end()) return c.unexpected("the end of the line");
    }
    if (!c.end())
        return c.unexpected(bits ? "a count after a tab or ':'" : "an index, or a count after a tab or ':'");
    if (!odd) {
        m->count = mark;
        return 0;
    }
    pushint(m->indices, m->count, m->room, -1);
    m->largest = largest;
    return 0;
}

} // namespace

} // namespace mulmod10::detail

int32_t readmonomials(FILE *file, int32_t bits, int32_t n, monomials *m, readfault *fault)
{
    int32_t leadingblank = 0;
    return readmonomialscounted(file, bits, n, m, fault, &leadingblank);
}

namespace mulmod10::detail {

int32_t readmonomialscounted(FILE *file, int32_t bits, int32_t n, monomials *m, readfault *fault,
                             int32_t *leadingblank)
{
    textline line;
    initline(&line);
    *leadingblank = 0;
    bool seen = false;
    int32_t status = 0;
    while (status == 0 && nextline(file, &line)) {
        scan c{reinterpret_cast<const unsigned char *>(line.data), line.len, 0, line.number, fault};
        int32_t kind = blankline;
        status = oneline(c, bits, n, m, &kind);
        if (kind == blankline && !seen) ++*leadingblank;
        if (kind == termline) seen = true;
    }
    int32_t errnum = errno;
    freeline(&line);
    if (status == 0 && std::ferror(file)) {
        setfault(fault, 0, 0, -1, "cannot read the file: %s", std::strerror(errnum));
        fault->column = 0;
        errno = errnum;
        return -1;
    }
    if (status == 0 && *leadingblank) pushint(m->indices, m->count, m->room, -1);
    return status;
}

namespace {

poly *gathered(const monomials *m, int32_t n, bool sorted, polywords *kept)
{
    return termsfrom(m->indices, m->count, n > m->largest ? n : m->largest + 1, sorted, kept);
}

} // namespace

} // namespace mulmod10::detail

poly *monomialspoly(const monomials *m, int32_t n)
{
    return gathered(m, n, true, nullptr);
}

namespace mulmod10::detail {

poly *monomialsunsorted(const monomials *m, int32_t n, polywords *kept)
{
    return gathered(m, n, false, kept);
}

// ---------------------------------------------------------------------------
//  Writers
// ---------------------------------------------------------------------------

namespace {

// Prints the name of variable i; *b is the block to look from (names'
// blocks are in increasing order and so are the variables of a term).
void putname(linebuffer &out, const polynames *names, int32_t i, int32_t *b)
{
    if (names == nullptr || names->nblocks == 0) {
        out.ensure();
        out.put('x');
        out.number(uint32_t(i));
        return;
    }
    while (*b + 1 < names->nblocks && i >= names->offsets[*b] + names->sizes[*b]) ++*b;
    out.string(names->prefixes[*b]);
    uint32_t number = uint32_t(names->first + i - names->offsets[*b]);
    int32_t style = names->parens[*b];
    out.ensure();
    if (openings[style]) out.put(openings[style]);
    out.number(number);
    if (closings[style]) out.put(closings[style]);
}

// A writer's buffer for stream.
struct streambuffer : linebuffer {
    explicit streambuffer(FILE *to) { stream = to; }
    ~streambuffer() { flush(); }
};

} // namespace

void writename(FILE *stream, const polynames *names, int32_t i)
{
    streambuffer out(stream);
    int32_t b = 0;
    putname(out, names, i, &b);
}

} // namespace mulmod10::detail

void writeanf(FILE *stream, const poly *f, const polynames *names)
{
    writeanfwords(stream, f, names, nullptr);
}

namespace mulmod10::detail {

void writeanfwords(FILE *stream, const poly *f, const polynames *names, const int32_t *words)
{
    streambuffer out(stream);
    if (f->nterms <= 0) {
        out.put('0');
        return;
    }
    size_t w = size_t(termsize(f->nvars));
    for (int32_t t = 0; t < f->nterms; t++) {
        out.ensure();
        if (t) out.put('+');
        bool any = false;
        int32_t b = 0;
        eachvariable(f, f->terms + size_t(t) * w, words, [&](int32_t i) {
            out.ensure();
            if (any) out.put('*');
            any = true;
            putname(out, names, i, &b);
        });
        out.ensure();
        if (!any) out.put('1');
    }
}

} // namespace mulmod10::detail

void writemonomials(FILE *stream, const poly *f)
{
    streambuffer out(stream);
    size_t w = size_t(termsize(f->nvars));
    for (int32_t t = 0; t < f->nterms; t++) {
        bool any = false;
        eachvariable(f, f->terms + size_t(t) * w, nullptr, [&](int32_t i) {
            out.ensure();
            if (any) out.put(' ');
            any = true;
            out.number(uint32_t(i));
        });
        out.ensure();
        if (!any) out.string("[]");
        out.put('\n');
    }
}

void writebits(FILE *stream, const poly *f)
{
    streambuffer out(stream);
    size_t w = size_t(termsize(f->nvars));
    for (int32_t t = 0; t < f->nterms; t++) {
        const uint64_t *term = f->terms + size_t(t) * w;
        for (int32_t i = 0; i < f->nvars; i++) {
            out.ensure();
            out.put((term[i / 64] >> (i % 64)) & 1 ? '1' : '0');
        }
        out.ensure();
        out.put('\n');
    }
}

// ---------------------------------------------------------------------------
//  The notations' rows: readers and writer
// ---------------------------------------------------------------------------

namespace mulmod10::detail {

namespace {

// The monomials listed in m (each ended by -1).
int64_t listedterms(const monomials &m)
{
    int64_t count = 0;
    for (size_t k = 0; k < m.count; k++) count += m.indices[k] < 0;
    return count;
}

// The monomial lists (bits false) or bit strings of file added to m, the
// empty lines before the first monomial noted to sink: 0, the errno of a
// read that failed, or -1 for a fault handed to sink.
int32_t gathermonomials(FILE *file, bool bits, int32_t n, monomials *m, notationsink &sink)
{
    readfault fault;
    int32_t blank = 0;
    if (readmonomialscounted(file, bits, n, m, &fault, &blank) < 0) {
        if (std::ferror(file)) return errno;
        sink.fault(fault);
        return -1;
    }
    if (blank > 1) {
        std::string note = std::to_string(blank) +
                           " empty lines before the first monomial: read as the constant 1, once";
        sink.warning(1, note.c_str());
    }
    return 0;
}

// The polynomial of file's monomial lists (bits false) or bit strings.
int32_t readmonomialfile(FILE *file, bool bits, int32_t n, notationsink &sink)
{
    monomials m;
    initmonomials(&m);
    int32_t status = gathermonomials(file, bits, n, &m, sink);
    if (status == 0) {
        polynames names; // no blocks: x0, x1, ... as the notation numbers them
        initnames(&names);
        readpolynomial p{nullptr, polywords{}, &names, 0, listedterms(m), true};
        p.f = monomialsunsorted(&m, n, &p.kept);
        sink.take(p);
        release(p.kept.words);
        freenames(&names);
    }
    freemonomials(&m);
    return status > 0 ? status : 0;
}

} // namespace

int32_t readanffile(FILE *file, const char *, int32_t n, notationsink &sink)
{
    textline line;
    initline(&line);
    polynames names;
    initnames(&names);
    while (nextline(file, &line)) {
        if (!isanfline(line.data, line.len)) continue;
        sink.next(line.number);
        readpolynomial p{nullptr, polywords{}, &names, line.number, 0, true};
        readfault fault;
        if (anfpolycounted(line.data, line.len, line.number, n, &p.f, &names, &fault, &p.kept,
                           &p.termsread) < 0) {
            sink.fault(fault);
            continue;
        }
        sink.take(p);
        release(p.kept.words);
    }
    // The lines read whole before a failed read are handed over; the line
    // it cut and everything after it are not.
    int32_t errnum = std::ferror(file) ? errno : 0;
    freenames(&names);
    freeline(&line);
    return errnum;
}

int32_t readlistsfile(FILE *file, const char *, int32_t n, notationsink &sink)
{
    return readmonomialfile(file, false, n, sink);
}

int32_t readbitsfile(FILE *file, const char *, int32_t n, notationsink &sink)
{
    return readmonomialfile(file, true, n, sink);
}

void writeanffactor(FILE *out, const poly *f, const polynames *names, const polywords *kept)
{
    writeanfwords(out, f, names, kept->words);
    std::fputs(";\n", out);
}

} // namespace mulmod10::detail
