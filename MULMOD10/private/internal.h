// Helpers shared by the library's sources; not part of the installed interface.
#ifndef MULMOD10_INTERNAL_H
#define MULMOD10_INTERNAL_H

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>

#include "MULMOD10.h"
#include "factor.hpp"

// Nothing declared here leaves the shared library: it exports the C interface
// and the embedding interface alone.
#pragma GCC visibility push(hidden)

// ---------------------------------------------------------------------------
//  The run: everything the core takes from its caller, in one record
// ---------------------------------------------------------------------------

namespace mulmod10 {

// What one call of the embedding interface owns in place of the C
// interface's globals: its generator words and product count, and the
// blocks the library has allocated during it and not yet released (freed
// when the call ends, so a failure thrown out of the core leaks nothing).
// live is guarded by its mutex, for worker threads that take part in the
// call.
struct callstate {
    uint64_t mult;
    uint64_t seed;
    uint64_t counter;
    // Where the call's progress lines go (null: standard output), and the
    // input's names for the variables in them (null: the program's x1..xN),
    // so that calls running side by side each print into their own listing
    // in the notation of their own input.
    FILE *progress = nullptr;
    const polynames *progressnames = nullptr;
    std::mutex livelock;
    std::unordered_set<void *> live;
};

// The context a run of the core works in.  The C interface's is one record
// for the process (its globals' words, failures printed before exit 1, the
// thread count setthreads chose); a call of the embedding interface has its
// own; a compacted factorization runs in a copy that names its kept words.
struct runcontext {
    uint64_t *mult;        // the generator's multiplier and state,
    uint64_t *seed;
    uint64_t *counter;     // and the product count
    callstate *call;       // failures thrown and blocks recorded for this
                           // call; null: printed, and the process ends
    int32_t quiet;         // nonzero: no progress lines (failure lines stay)
    const polywords *kept; // the words the terms keep (null: full terms)
    int32_t threads;       // threads of the parallel steps; 0: every
                           // processor available
};

// The run on this thread: the record a caller installed with a runscope,
// else the C interface's.
const runcontext &currentrun();

// The C interface's record (its quiet flag and thread count are the
// program's to set).
runcontext &cinterfacerun();

// rec installed as this thread's run for the scope, the previous one back
// afterwards.  rec must outlive the scope.
class runscope {
public:
    explicit runscope(const runcontext *rec);
    ~runscope();
    runscope(const runscope &) = delete;
    runscope &operator=(const runscope &) = delete;

private:
    const runcontext *saved;
};

// One call of the embedding interface: a run of its own (the generator
// start and threads of opt, the progress lines off unless quiet is 0, the
// call's failures thrown); on leaving, every block the core left live is
// freed and the thread's previous run is back.  Blocks freed that way must
// not be used after the scope ends.
class callscope {
public:
    callscope(const options &opt, int32_t quiet);
    ~callscope();
    callscope(const callscope &) = delete;
    callscope &operator=(const callscope &) = delete;
    callstate &call() { return state; }

private:
    callstate state;
    runcontext rec;
    runscope installed;
};

} // namespace mulmod10

using mulmod10::callstate;
using mulmod10::cinterfacerun;
using mulmod10::currentrun;
using mulmod10::runcontext;
using mulmod10::runscope;

// The addresses of the C interface's mult, seed and counter.
struct globalwords {
    uint64_t *mult;
    uint64_t *seed;
    uint64_t *counter;
};

// The generator's multiplier and state, and the product count, that the core
// works on: the current call's, else the C interface's globals.
uint64_t &multword();
uint64_t &seedword();
uint64_t &counterword();

// ---------------------------------------------------------------------------
//  Failures: one line on standard output, then exit status 1; in a call,
//  mulmod10::error with that line (no newline) instead
// ---------------------------------------------------------------------------

// Ends the process with status 1, the failure's line printed already: the
// one way out of every failure of the library.
[[noreturn]] void failed();

// Takes the lock that the C interface's first failure holds until the
// process ends (a second failing thread waits on it), before its line is
// printed.
void holdfailure();

// Prints line and a newline, then failed().
[[noreturn]] void fail(const char *line);

// As fail, with a printf format; the format carries its own newline (or none).
[[noreturn]] void failf(const char *format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void vfailf(const char *format, va_list args);

// A file that cannot be opened or read: fail(line), or in a call
// mulmod10::fileerror with line, errnum (an errno value) and path ("" for
// null).
[[noreturn]] void failfile(const std::string &line, int32_t errnum, const char *path);

// A read of the file name that failed with errnum (0 counts as EIO):
// failfile with "NAME: cannot read the file: REASON" (NAME "readpoly" for a
// null name, the C interface's reader on a stream it was handed).
[[noreturn]] void failread(const char *name, int32_t errnum);

// As fail with the line label, then f in the text form with letter.
[[noreturn]] void failpoly(const char *label, const poly *f, char letter);

// ---------------------------------------------------------------------------
//  Allocation: every heap request of the library goes through here
// ---------------------------------------------------------------------------

// bytes > 0 from the heap, or "out of memory" and exit 1.
void *allocbytes(size_t bytes);

// Zero-filled bytes > 0, or "out of memory" and exit 1.
void *alloczero(size_t bytes);

// Releases a block of allocbytes or alloczero (null does nothing).
void release(void *block);

// p (null or from these functions) resized to bytes > 0, its contents kept
// up to the smaller size, or "out of memory" and exit 1.
void *reallocbytes(void *p, size_t bytes);

// Whether count * w words (count, w >= 0) stay below MAXWORDS.
bool wordsfit(int64_t count, int64_t w);

// count * w words as a checked word count: refuses (one line, exit 1) any
// count that is negative or reaches MAXWORDS.
uint32_t wordcount(int64_t count, int64_t w);

// ---------------------------------------------------------------------------
//  Argument checks of the entry points: a violation fails with one line that
//  names the function (who) and the argument (name)
// ---------------------------------------------------------------------------

// f is a record with nvars >= 0, nterms >= 0 and a term array when it has words.
void checkpoly(const poly *f, const char *who, const char *name);

// p is not null when the call reads or writes words > 0 of it.
void checkarray(const void *p, int64_t words, const char *who, const char *name);

// value >= least ("WHO: NAME must be >= LEAST").
void checkatleast(int64_t value, int64_t least, const char *who, const char *name);

// One pass over f: refuses (naming who) a term out of canonical order or with
// bits at or above nvars, and cancels each run of k equal terms to one term
// (k odd) or none (k even), in place.  No terms left: terms becomes null.
void cancelpairs(poly *f, const char *who);

// cancelpairs for f in any order: each set of k equal terms cancels to the
// first of them (k odd) or none (k even), the terms left in their order, by
// hashing on threads; refuses (naming who) a term with bits at or above
// nvars.  Only the bits of mask of each term's hash are used: a switch for
// the tests, which force collisions with it (~0 otherwise).
void cancelunsorted(poly *f, const char *who, uint64_t mask);

// Refuses (naming who) f unless its terms are distinct, in canonical order and
// without bits at or above nvars.
void checkdistinct(const poly *f, const char *who);

// compare and sortmove without their argument checks, for the library's own
// loops over terms it has checked already.
inline int32_t compareterms(int32_t w, const uint64_t *a, const uint64_t *b)
{
    for (int32_t k = 0; k < w; k++) {
        if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
    }
    return 0;
}

inline void moveterm(int32_t w, uint64_t *a, const uint64_t *b)
{
    for (int32_t k = 0; k < w; k++) a[k] = b[k];
}

inline void swapterms(int32_t w, uint64_t *a, uint64_t *b)
{
    for (int32_t k = 0; k < w; k++) std::swap(a[k], b[k]);
}

// The bits of a term's last word that stand for variables 0 .. nvars-1.
inline uint64_t livebits(int32_t nvars)
{
    return nvars % 64 ? (uint64_t(1) << (nvars % 64)) - 1 : ~uint64_t(0);
}

// A 64-bit hash of a term of w words (high bits mixed the most).
inline uint64_t termhash(const uint64_t *t, int32_t w)
{
    uint64_t h = UINT64_C(0x9e3779b97f4a7c15);
    for (int32_t j = 0; j < w; j++) {
        h = (h ^ t[j]) * UINT64_C(0xff51afd7ed558ccd);
        h ^= h >> 29;
    }
    return h;
}

// ---------------------------------------------------------------------------
//  Threads
// ---------------------------------------------------------------------------

// Most threads that one set of jobs runs on.
const int32_t maxthreads = 256;

// The threads of the library's parallel paths: the current call's count, else
// setthreads's choice, else the processors available to the process; at most
// maxthreads.
int32_t threadcount();

// threadcount(), but no more than one thread per grain units of work; >= 1.
int32_t threadsfor(int64_t work, int64_t grain);

// Runs job(context, i) for i = 0 .. k-1 at once, i = 0 on the calling
// thread, and returns when every one has ended.  Every job runs in the
// caller's run (currentrun, handed to the workers); a failure thrown by any
// job is thrown again on the calling thread once all have ended.
void runjobs(int32_t k, void (*job)(void *context, int32_t index), void *context);

// Where slice t of k even slices of n items begins (slice t ends where t + 1
// begins; slice k begins at n).
inline int32_t slicestart(int32_t n, int32_t t, int32_t k)
{
    return int32_t(int64_t(n) * t / k);
}

// runjobs with a callable: body(i) for i = 0 .. k-1 at once.
template <class F> void parallel(int32_t k, F &body)
{
    runjobs(k, [](void *context, int32_t i) { (*static_cast<F *>(context))(i); }, &body);
}

// Chunks a thread of a chunked pass takes, about: enough that a thread held
// up (the machine is shared) leaves its chunks to the others, few enough
// that taking one costs nothing beside its work.
const int32_t chunksperthread = 12;

// Most chunks of one pass.
const int32_t maxchunks = maxthreads * chunksperthread;

// The chunks of a pass over n items on k threads: one for one thread, else
// chunksperthread a thread, but no more than n.
inline int32_t chunksfor(int32_t k, int32_t n)
{
    if (k == 1) return 1;
    return n < k * chunksperthread ? n : k * chunksperthread;
}

// body(t, c) for each chunk c = 0 .. chunks-1 on k threads: each thread t
// takes the next chunk from a shared counter until none is left, so that no
// pass waits on one slow thread.  Which thread gets which chunk varies from
// run to run: body puts a chunk's results where the chunk's number says, or
// merges them into thread t's own by operations whose order does not matter
// (XOR, AND, OR, sums of counts).
template <class F> void eachchunk(int32_t k, int32_t chunks, F &body)
{
    std::atomic<int32_t> next{0};
    auto take = [&](int32_t t) {
        for (int32_t c = next.fetch_add(1, std::memory_order_relaxed); c < chunks;
             c = next.fetch_add(1, std::memory_order_relaxed))
            body(t, c);
    };
    parallel(k, take);
}

// eachchunk over the items 0 .. n-1 cut into chunksfor(k, n) ranges:
// body(t, first, last) for each range [first, last).
template <class F> void chunked(int32_t k, int32_t n, F &body)
{
    int32_t chunks = chunksfor(k, n);
    auto range = [&](int32_t t, int32_t c) {
        body(t, slicestart(n, c, chunks), slicestart(n, c + 1, chunks));
    };
    eachchunk(k, chunks, range);
}

// ---------------------------------------------------------------------------
//  Passes over the terms that serve several operations at once
// ---------------------------------------------------------------------------

// all = the AND, any = the OR of f's terms (termsize words each; all ones and
// all zeros when f has none), in one pass on threads.
void foldterms(const poly *f, uint64_t *all, uint64_t *any);

// xfactors(f), and indetspoly(f)'s words at vars, from the one pass.
poly *contentandvars(const poly *f, uint64_t *vars);

// g = project(f, mask) and h = project(f, complement of mask), from one
// pass over f.
void projectpair(const poly *f, const uint64_t *mask, poly **g, poly **h);

// ---------------------------------------------------------------------------
//  Products modulo MINPOLY63 of reduced operands (< 2^63): the field paths
// ---------------------------------------------------------------------------

// The processor features that a field path may need, one bit each.
const uint32_t cpupclmul = 1;      // x86-64 PCLMULQDQ
const uint32_t cpupopcnt = 2;      // x86-64 POPCNT
const uint32_t cpuavx2 = 4;        // x86-64 AVX2
const uint32_t cpuvpclmulqdq = 8;  // x86-64 VPCLMULQDQ (256 bits)
const uint32_t cpupmull = 16;      // AArch64 PMULL (64x64 -> 128 bits)

// The features of the processor this runs on, probed once (cpu.cpp).
uint32_t cpufeatures();

// The name of feature bit (one of the above), as the messages write it.
const char *cpufeaturename(uint32_t bit);

// One path's operations; only scalars and pointers cross into them.
struct fieldops {
    // a*b mod MINPOLY63 for a, b < 2^63.  Counts nothing.
    uint64_t (*product)(uint64_t a, uint64_t b);
    // hashpoly(f, point, degree masks, MINPOLY63) for a point of reduced
    // coordinates; adds f's variable occurrences to counter.
    uint64_t (*polyvalue)(const poly *f, const uint64_t *point);
    // The two-point pass at p1 and p2 of hashsums2 (y < 0) or of hashdiff2
    // (y >= 0, sums0 and sums1 unused); returns its count, left to the
    // caller to add to the product count.
    uint64_t (*twopoint)(const poly *f, int32_t x, int32_t y, const uint64_t *p1, const uint64_t *p2,
                         uint64_t *sums0, uint64_t *sums1, uint64_t *h0, uint64_t *h1);
    // The two-point pass of hashsums2 by byte tables (walkers.h's
    // tablepass): t1, t2 the tables of p1, p2, acc0 and acc1 the entries'
    // sums (added to); returns its count, as twopoint.
    uint64_t (*tablepass)(const poly *f, int32_t x, const uint64_t *t1, const uint64_t *t2,
                          uint64_t *acc0, uint64_t *acc1, uint64_t *h0, uint64_t *h1);
};

// Most words of a term that the pass by byte tables takes (256 variables):
// a point's table is 16 KB a word.
const int32_t tablewords = 4;

// A field path: the name FACPOLY_FIELD and --version use, the processor
// features its instructions need, and its operations.  Each lives in its own
// unit (path*.cpp), compiled for its own target and built only where the
// compiler offers its instructions (MULMOD10/fieldpaths.txt lists the units,
// their flags and the macro that says a unit is built).
struct fieldpath {
    const char *name;
    uint32_t features;
    fieldops ops;
};

// The shift-and-add loop (pathloop.cpp), on every processor.
extern const fieldpath looppath;
#if defined(FACPOLY_HAVE_CLMUL)
// PCLMULQDQ on 128 bits (pathclmul.cpp).
extern const fieldpath clmulpath;
#endif
#if defined(FACPOLY_HAVE_WIDE)
// Two chains in one 256-bit register (pathwide.cpp).
extern const fieldpath widepath;
#endif
#if defined(FACPOLY_HAVE_PMULL)
// PMULL and NEON on 64-bit ARM (pathpmull.cpp).
extern const fieldpath pmullpath;
#endif

// The registry: the paths this build holds, best first, the loop last
// (i from 0 to fieldpathcount() - 1).
int32_t fieldpathcount();
const fieldpath &fieldpathat(int32_t i);

// The path of that name in this build, or null.
const fieldpath *fieldpathnamed(const char *name);

// Whether the processor has every feature that path needs.
bool fieldoffered(const fieldpath &path);

// The best path of this build that the processor offers.
const fieldpath &fieldbest();

// The path that value (FACPOLY_FIELD's) names: fieldbest() when value is
// null or empty.  A name that is no path of this build, or a path the
// processor cannot run, fails with one line that names it and the paths
// available here.
const fieldpath &fieldnamedby(const char *value);

// The path taken: chosen at the first product, hash or call of this by
// FACPOLY_FIELD (fieldnamedby); fieldtake may change it.
const fieldpath &fieldchosen();

// From now on the products and hashes take path (offered by the processor):
// a switch for the tests and benchmarks.
void fieldtake(const fieldpath &path);

// The operations of the path taken.
const fieldops &fieldtaken();

// a*b mod MINPOLY63 for a, b < 2^63 on the path taken.  Counts nothing.
uint64_t gf63mul(uint64_t a, uint64_t b);

// The factorizer's pass over f = f0 + x*f1 at p1 and p2 (reduced points), f0
// and f1 read from f's terms by their bit x.  With P_t the value of a term
// without x: h0 = {f0(p1), f0(p2)}, h1 = {f1(p1), f1(p2)}, and sums0[2y+j]
// (sums1[2y+j]) gets the XOR of P_t at p(j+1) over the terms of f0 (f1) that
// contain y (2n words each, added to).  Adds to counter the products computed.
void hashsums2(const poly *f, int32_t x, const uint64_t *p1, const uint64_t *p2, uint64_t *sums0,
               uint64_t *sums1, uint64_t *h0, uint64_t *h1);

// hashsums2 by byte tables (bytables 1, for terms of at most tablewords
// words; else by the chains of the terms' variables) or by the chains
// (bytables 0); the same sums and values either way, the products counted
// as computed.  hashsums2 goes by tables where they pay; a switch for the
// tests and the benchmarks.
void hashsums2by(const poly *f, int32_t x, const uint64_t *p1, const uint64_t *p2,
                 uint64_t *sums0, uint64_t *sums1, uint64_t *h0, uint64_t *h1, int32_t bytables);

// With f = f0 + x*f1 as in hashsums2: c = {d(f0)/dy at p1, at p2} and
// d = {d(f1)/dy at p1, at p2}, with no polynomial built.  Counts as hashsums2.
void hashdiff2(const poly *f, int32_t x, int32_t y, const uint64_t *p1, const uint64_t *p2,
               uint64_t *c, uint64_t *d);

// ---------------------------------------------------------------------------
//  Reader: the text format's layers on one reader's own state
// ---------------------------------------------------------------------------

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

// ---------------------------------------------------------------------------
//  Text output and the factorizers' progress lines
// ---------------------------------------------------------------------------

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

// anfpoly with the terms compacted as kept says (kept null: anfpoly).
int32_t anfkept(const char *text, size_t len, int32_t lineno, int32_t n, poly **f,
                polynames *names, readfault *fault, polywords *kept);

// writeanf with word k of every term named as word words[k] of the full
// vector (words null: as itself).
void writeanfwords(FILE *stream, const poly *f, const polynames *names, const int32_t *words);

// readpolykept with the terms in any order, for the program's run; a failed
// read of the file is named name.
poly *readpolyunsorted(FILE *file, const char *name, int32_t n, polywords *kept);

// writepoly with word k of every term printed as word words[k] of the full
// vector (words null: as itself).
void writepolywords(FILE *stream, const poly *f, char letter, const int32_t *words);

// The decimal digits of v at out (at most 10, no terminator); their count.
int32_t decimal(uint32_t v, char *out);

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

// anfkept, and *termsread = the terms the line lists (before equal ones
// cancel).
int32_t anfpolycounted(const char *text, size_t len, int32_t lineno, int32_t n, poly **f,
                       polynames *names, readfault *fault, polywords *kept, int64_t *termsread);

// ---------------------------------------------------------------------------
//  Compacted polynomials: the full vector behind the terms in hand
// ---------------------------------------------------------------------------

// The words of the full term vector that a reader meets, numbered in the
// order they first appear (on any thread), so that the terms can be stored
// on those words alone while the text is read once, whatever the variable
// count; when the read is over, the numbers are put in the order of the
// words, as compacted terms keep them.
struct wordtable {
    int32_t nvars;   // the full vector's variables
    int32_t *number; // of each full word: 1 + its number, 0 before it is met;
                     // null: no compacting (each word is its own number)
    int32_t *word;   // of each number: its full word
    int32_t count;   // numbers handed out
    int32_t room;    // room of word
    std::mutex lock; // held while a number is handed out
};

// Terms of this many words or more are compacted where a reader is asked
// to: below it, compacting costs more than it saves.
const int32_t compactwords = 5;

// The table for terms over nvars variables, compacting when they have
// keepfrom words or more; freewords releases what it holds.
void initwords(wordtable &t, int32_t nvars, int32_t keepfrom);
void freewords(wordtable &t);

// The number of full word j, which gets the next one when it is first met.
int32_t claimword(wordtable &t, int32_t j);

inline int32_t wordnumber(wordtable &t, int32_t j)
{
    if (t.number == nullptr) return j;
    int32_t s = __atomic_load_n(t.number + j, __ATOMIC_ACQUIRE);
    return s ? s - 1 : claimword(t, j);
}

// The bit of variable v in terms on t's numbers.
inline int32_t numberedbit(wordtable &t, int32_t v)
{
    return wordnumber(t, v >> 6) * 64 + v % 64;
}

// The words met, in increasing order, into kept (without words when the
// table does not compact or every word was met); from then on each word's
// number is its place among them, and rank (null, or t.count entries) gets
// each former number's new one.
void finishwords(wordtable &t, polywords *kept, int32_t *rank);

// The variables of the terms that kept describes: 64 per word kept, or the
// full count when none is dropped.
inline int32_t keptvars(const polywords &kept)
{
    return kept.words ? 64 * kept.count : kept.nvars;
}

// f's terms, of stride words each with the bits of t's number s in word s,
// rewritten as compacted terms in the words' order (finishwords's kept);
// f->nvars becomes keptvars(*kept).
void compactterms(poly *f, int32_t stride, wordtable &t, polywords *kept);

// The run on this thread, for the scope, with the terms compacted as kept
// says (null, or kept without words: full terms), as facpolykept runs.
class keptscope {
public:
    explicit keptscope(const polywords *kept);
    keptscope(const keptscope &) = delete;
    keptscope &operator=(const keptscope &) = delete;

private:
    runcontext rec;
    runscope installed;
};

// The run's kept words' full word numbers, or null.
const int32_t *keptnumbers();

// The variable x of the terms in hand as a variable of the full vector.
int32_t fullvariable(int32_t x);

// randbits(63, n) for the terms in hand: with words kept, the coordinates of
// the full vector's draws at the kept variables (1 past the last variable),
// the generator left as after every draw of the full vector.
uint64_t *drawpoint(int32_t n);

// ---------------------------------------------------------------------------
//  Factorizer internals, open to the tests
// ---------------------------------------------------------------------------

// The variables of x's factor (termsize(n) words; x's bit set) as the test at
// p1, p2 finds them from f0 = f at x = 0 and f1 = df/dx.  literal = 1 builds
// and hashes f0, f1 and every derivative (the reference); 0 works from the
// term products in one pass over f.  ticks[0..2] += hashing, derivative,
// projection ticks.
uint64_t *splitmask(const poly *f, int32_t x, const uint64_t *p1, const uint64_t *p2,
                    int32_t literal, int64_t *ticks);

// facpoly, each split decided by splitmask with the given literal choice.
polylist *facpolywith(poly *f, int32_t literal);

// facpoly on f with its terms in any order, as the library's readers hand
// them to the program: equal terms cancel in pairs by cancelunsorted (with
// facpoly's line), unless distinct says the caller has done so.  The lines
// and factors of facpoly on f sorted.
polylist *facpolyunsorted(poly *f, bool distinct);

// facpolykept with f's terms in any order, as facpolyunsorted takes them.
polylist *facpolykeptunsorted(poly *f, const polywords *kept, bool distinct);

// The timing lines of facpoly (ticks as splitmask's, counter in millions) and
// of facpoly2 (spent: ticks in the products); shares are 0.00 for total = 0.
void printtimes(int64_t total, const int64_t *ticks);
void printtimes2(int64_t total, int64_t spent);

#pragma GCC visibility pop

#endif
