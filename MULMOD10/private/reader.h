// The text format's reader, on one reader's own state.
// Private to the library, its tests and benchmarks.
#ifndef MULMOD10_READER_H
#define MULMOD10_READER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "MULMOD10.h"

#pragma GCC visibility push(hidden)

namespace mulmod10::detail {

// Where a reader's characters come from: file, or else the size bytes at data
// read as a file holding them would be (pos the next byte; ended once a read
// found none left, as feof).  name: the file's name in a failed read's line
// (null: the C interface's, see failread).
struct readsource {
    FILE *file;
    const char *data;
    size_t size;
    size_t pos;
    bool ended;
    const char *name;
    int64_t pieces = 0; // pieces read since the reader's start (readerinit)
};

// The state the C interface keeps in buffer, bindex, lastch, symbol and
// variable, for one reader; buffer points at 1024 bytes.  bigdigits and
// bigmore hold the digits of the last variable number too large for 32 bits,
// bigabove whether it was above 2147483647 (out of range for every n).
struct readerstate {
    char *buffer;
    int32_t bindex;
    int8_t lastch;
    int32_t symbol;
    char variable;
    readsource source;
    char bigdigits[41];
    bool bigmore;
    bool bigabove;
    bool faulted = false; // the reader has reported a fault of the text
};

// A reader at the start of source, reading into buffer (1024 bytes), as
// the C interface's reader starts.
readerstate newreader(char *buffer, const readsource &source);

// readinit, fgetchar, getsym, generror, readterm and readpoly on r (the
// terms of readerpoly sorted, or left as read).  Their failures close r's
// file first, unless a call is running: then the file stays its owner's.
// A read of the file that fails, at any piece, is such a failure
// (failread), never the end of the input.
void readerinit(readerstate &r);
int32_t readerchar(readerstate &r);
int32_t readersym(readerstate &r);
[[noreturn]] void readererror(readerstate &r, const char *what);
void readerterm(readerstate &r, int32_t n, uint64_t *vector);
poly *readerpoly(readerstate &r, int32_t n, bool sorted);

struct wordtable;

// readerpoly with the terms on the words that table numbers (compacted as
// kept then says), left as read; the full terms when table does not compact.
poly *readerkept(readerstate &r, int32_t n, wordtable &table, polywords *kept);

} // namespace mulmod10::detail

#pragma GCC visibility pop

#endif
