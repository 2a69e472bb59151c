// Text output, the other readers' internal forms, and the factorizers'
// progress lines.
// Private to the library, its tests and benchmarks.
#ifndef MULMOD10_OUTPUT_H
#define MULMOD10_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "MULMOD10.h"
#include "reader.h"

#pragma GCC visibility push(hidden)

namespace mulmod10::detail {

// The program's format from state's source, the parallel reader's way on a
// regular file, else the serial reader's: the text cut into the given number
// of parts (one thread each) of partbytes new bytes per window; with kept,
// the terms compacted (kept says how) when they have keepfrom words or more.
// The reader's state and diagnostics are the serial reader's, and a read
// that fails fails the whole read (failread with the source's name), on the
// threads as in the serial reader; sorted false leaves the terms in an order
// of their own.
poly *readtextparts(readerstate &state, int32_t n, int32_t parts, int64_t partbytes,
                    polywords *kept, int32_t keepfrom, bool sorted);

// readtextparts with the parts the library's threads and the file's size
// make, compacted from compactwords words a term on.
poly *readtext(readerstate &state, int32_t n, polywords *kept, bool sorted);

// readtextparts on file with the C interface's reader state (a switch for
// the tests).
poly *readpolyparts(FILE *file, int32_t n, int32_t parts, int64_t partbytes, polywords *kept,
                    int32_t keepfrom, bool sorted = true, const char *name = nullptr);

// monomialspoly with the terms left in an order of their own (as
// cancelunsorted leaves them) and compacted as kept says, for the program's
// run.
poly *monomialsunsorted(const monomials *m, int32_t n, polywords *kept);

// writeanf with word k of every term named as word words[k] of the full
// vector (words null: as itself).
void writeanfwords(FILE *stream, const poly *f, const polynames *names, const int32_t *words);

// writepoly with word k of every term printed as word words[k] of the full
// vector (words null: as itself).
void writepolywords(FILE *stream, const poly *f, char letter, const int32_t *words);

// The decimal digits of v at out (at most 10, no terminator); their count.
int32_t decimal(uint32_t v, char *out);

// Output collected in blocks and written with one fwrite per block, or
// appended to text when that is set: a writer's call per block, not one per
// byte.  Each writer has its own, on its stack (small enough for any
// thread's), and flushes it before anything else writes to its stream.
struct linebuffer {
    static const size_t size = 1 << 14;
    static const size_t room = 16;  // one "*", a letter and up to 11 characters of number
    char data[size];
    size_t used = 0;
    FILE *stream = stdout;
    std::string *text = nullptr;

    void flush()
    {
        size_t n = used;
        used = 0;
        if (n && text)
            text->append(data, n);
        else if (n)
            std::fwrite(data, 1, n, stream);
    }
    // Room for room more bytes.
    void ensure()
    {
        if (used + room > size) flush();
    }
    void put(char c) { data[used++] = c; }
    void number(uint32_t v) { used += size_t(decimal(v, data + used)); }
    // The bytes of the string s, of any length.
    void string(const char *s)
    {
        for (; *s; s++) {
            if (used == size) flush();
            data[used++] = *s;
        }
    }
};

// f in the text form with letter, then ";" and a newline, on stream.
void writepoly(FILE *stream, const poly *f, char letter);

// The same text appended to text, numbered as progresspoly numbers it.
void appendpoly(std::string &text, const poly *f, char letter);

// printf of a progress line on standard output, unless the run is quiet.
void progressf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// printpoly(f, letter) as a progress line, unless the run is quiet; in the
// numbers of the full vector while facpolykept runs, in the input's names
// when the call has them.
void progresspoly(const poly *f, char letter);

// A progress line: label, then variable x (0-based, of the terms in hand)
// as the program numbers it (x + 1 of the full vector) or by the call's
// input's name, then a newline.
void progressvariable(const char *label, int32_t x);

// The name of variable i in names, as writeanf writes it.
void writename(FILE *stream, const polynames *names, int32_t i);

// printpolykept on stream.
void writepolykept(FILE *stream, const poly *f, char letter, const polywords *kept);

// readmonomials, and *leadingblank = the empty lines before the first
// monomial (which stand for the constant 1, once).
int32_t readmonomialscounted(FILE *file, int32_t bits, int32_t n, monomials *m, readfault *fault,
                             int32_t *leadingblank);

// anfpoly with the terms compacted as kept says (kept null: full terms),
// and *termsread = the terms the line lists (before equal ones cancel).
int32_t anfpolycounted(const char *text, size_t len, int32_t lineno, int32_t n, poly **f,
                       polynames *names, readfault *fault, polywords *kept, int64_t *termsread);

} // namespace mulmod10::detail

#pragma GCC visibility pop

#endif
