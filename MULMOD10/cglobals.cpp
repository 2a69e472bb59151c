// The C interface's module state (the reader's buffer, bindex, lastch, symbol
// and variable, the generator's mult and seed, the product count counter) and
// the reader's entry points on it.  Nothing of the embedding interface refers
// to this unit, so a program that embeds the library may have globals of
// these names of its own.
#include <utility>

#include "run.h"
#include "terms.h"
#include "reader.h"
#include "output.h"

using namespace mulmod10::detail;

char buffer[1024];
int32_t bindex = 1023;
int8_t lastch = -1;
int32_t symbol = 0;
char variable = '0';

// The values the program's main sets: a caller who never seeds the generator
// draws what the program draws.
uint64_t mult = UINT64_C(0x5851f42d4c957f2b);
uint64_t seed = 1;
uint64_t counter;

namespace mulmod10::detail {

extern const globalwords cwords = {&mult, &seed, &counter};

namespace {

// The globals as one reader's state on file.
readerstate globalreader(FILE *file)
{
    readerstate r;
    r.buffer = buffer;
    r.bindex = bindex;
    r.lastch = lastch;
    r.symbol = symbol;
    r.variable = variable;
    r.source = readsource{file, nullptr, 0, 0, false, nullptr};
    r.bigdigits[0] = 0;
    r.bigmore = false;
    r.bigabove = false;
    return r;
}

// r's state back into the globals.
void storereader(const readerstate &r)
{
    bindex = r.bindex;
    lastch = r.lastch;
    symbol = r.symbol;
    variable = r.variable;
}

// step on the globals as one reader's state on file, stored back after it.
template <typename reading>
auto onglobals(FILE *file, reading step) -> decltype(step(std::declval<readerstate &>()))
{
    struct storeback {
        readerstate r;
        ~storeback() { storereader(r); }
    } state{globalreader(file)};
    return step(state.r);
}

} // namespace

} // namespace mulmod10::detail

void readinit(FILE *file)
{
    checkarray(file, 1, "readinit", "file");
    onglobals(file, [](readerstate &r) { readerinit(r); });
}

int32_t fgetchar(FILE *file)
{
    checkarray(file, 1, "fgetchar", "file");
    return onglobals(file, [](readerstate &r) { return readerchar(r); });
}

int32_t getsym(FILE *file)
{
    checkarray(file, 1, "getsym", "file");
    return onglobals(file, [](readerstate &r) { return readersym(r); });
}

void generror(FILE *file, const char *what)
{
    checkarray(what, 1, "generror", "what");
    readerstate r = globalreader(file);
    readererror(r, what);
}

void readterm(FILE *file, int32_t n, uint64_t *vector)
{
    checkarray(file, 1, "readterm", "file");
    checkatleast(n, 0, "readterm", "n");
    checkarray(vector, termsize(n), "readterm", "vector");
    onglobals(file, [&](readerstate &r) { readerterm(r, n, vector); });
}

poly *readpoly(FILE *file, int32_t n)
{
    checkarray(file, 1, "readpoly", "file");
    checkatleast(n, 0, "readpoly", "n");
    return onglobals(file, [&](readerstate &r) { return readerpoly(r, n, true); });
}

namespace mulmod10::detail {

poly *readpolyparts(FILE *file, int32_t n, int32_t parts, int64_t partbytes, polywords *kept,
                    int32_t keepfrom, bool sorted, const char *name)
{
    return onglobals(file, [&](readerstate &r) {
        r.source.name = name;
        return readtextparts(r, n, parts, partbytes, kept, keepfrom, sorted);
    });
}

} // namespace mulmod10::detail

poly *readpolyparallel(FILE *file, int32_t n)
{
    return onglobals(file, [&](readerstate &r) { return readtext(r, n, nullptr, true); });
}

poly *readpolykept(FILE *file, int32_t n, polywords *kept)
{
    return onglobals(file, [&](readerstate &r) { return readtext(r, n, kept, true); });
}
