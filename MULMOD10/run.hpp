// MULMOD10 run module: read -> cancel -> content -> factor -> divisors, one
// way for every front end.
//
// A front end (the program, the embedding interface) parses its arguments,
// runs its inputs here and presents what a run hands to its sink: each
// polynomial as it is read, then as it is factored, and each fault and note
// of the input.  The records name the library's C types (MULMOD10.h); they
// live until the sink's call returns.
#ifndef MULMOD10_RUN_HPP
#define MULMOD10_RUN_HPP

#include <cstdint>
#include <cstdio>
#include <memory>

#include "MULMOD10.h"
#include "factor.hpp"

namespace mulmod10 {

// ---------------------------------------------------------------------------
//  Records
// ---------------------------------------------------------------------------

// What a run does with each polynomial.
struct runoptions {
    notation format = notation::program; // the inputs' notation
    int32_t nvars = -1;                  // the variable count, -1: as the notation infers it
    bool apart = false;   // equal terms cancelled first and the content taken out apart
    int32_t divisors = 0; // the degree of the divisors found too, 0 for none
    bool restart = false; // each polynomial draws from the generator's start
                          // (seed 1, count 0), as it would alone
};

// One polynomial factored.  Its terms are compacted as kept says
// (kept->nvars the variable count); content is its monomial content where
// it was taken out apart (null for the zero polynomial and without apart);
// factors are the factorizer's list, the content's node among them.
struct runresult {
    const polywords *kept;
    int64_t termsread; // the terms as read, repeats counted
    int64_t terms;     // left once equal terms cancel
    const poly *content;
    const polylist *factors;
    const polynames *names;            // the input's names for the variables
    const divisorsets *divisors;       // null: none asked for
    double seconds;                    // the factorizer's processor time
};

// Where a run hands what it reads and factors; line is the polynomial's
// line (0: the whole input).
class runsink {
public:
    // A polynomial read, before it is factored: its variable count and its
    // terms as read.
    virtual void read(int32_t line, int32_t nvars, int32_t nterms) = 0;
    // The polynomial factored.
    virtual void result(int32_t line, const runresult &r) = 0;
    // A polynomial that cannot be read, at column (0: none), for message.
    virtual void fault(int32_t line, int32_t column, const char *message) = 0;
    // A note on the input, which is read on (text without newline).
    virtual void warning(int32_t line, const char *text) = 0;

protected:
    ~runsink() = default;
};

// ---------------------------------------------------------------------------
//  Running
// ---------------------------------------------------------------------------

// Reads every polynomial of file (name for messages) in opt.format and
// factors each, handing them to sink; 0, or the errno of a read of file
// that failed (what was read before it is factored).  Other failures are the
// run's: thrown as error in a call (runcall), else the C interface's line
// and exit.
int32_t runfile(FILE *file, const char *name, const runoptions &opt, runsink &sink);

// A call of its own, on this thread while it lives: its own generator (the
// program's start), the given threads (0: runthreads()), failures thrown as
// error and every block released, progress lines into progress (null:
// standard output) unless quiet.
class runcall {
public:
    runcall(int32_t threads, bool quiet, FILE *progress = nullptr);
    ~runcall();
    runcall(const runcall &) = delete;
    runcall &operator=(const runcall &) = delete;

private:
    std::shared_ptr<void> held; // the call's scope, of a type of the library's own
};

// The threads a run takes: setthreads' count, else every processor.
int32_t runthreads();

// Whether the C interface's factorizers print their progress lines.
void setprogress(bool print);

// Several inputs' polynomials as their sum (XOR), factored once: each input
// read compacted to the words its variables use, the sum on the words any
// of them uses.  In a call (runcall), so that every failure is thrown.
class runmerge {
public:
    explicit runmerge(const runoptions &opt);
    ~runmerge();
    runmerge(const runmerge &) = delete;
    runmerge &operator=(const runmerge &) = delete;

    // Adds the polynomial of file (name for messages): 0; the errno of a
    // read of the monomial notations that failed, or -1 for a fault handed
    // to sink.  A notation of one polynomial a line fails the run.
    int32_t add(FILE *file, const char *name, runsink &sink);
    // The inputs' terms as one polynomial.
    void join();
    // The joined polynomial factored and handed to sink (line 0).
    void factor(runsink &sink);

private:
    struct parts;
    runoptions opt;
    std::unique_ptr<parts> held;
};

} // namespace mulmod10

#endif
