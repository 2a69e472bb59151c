// The run: the context the core works in, installed per thread, and one
// call of the embedding interface.
// Private to the library, its tests and benchmarks.
#ifndef MULMOD10_RUN_H
#define MULMOD10_RUN_H

#include <cstdint>
#include <mutex>
#include <unordered_set>

#include "MULMOD10.h"
#include "factor.hpp"

#pragma GCC visibility push(hidden)

namespace mulmod10::detail {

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

} // namespace mulmod10::detail

#pragma GCC visibility pop

#endif
