// Threads: the library's parallel steps and chunked passes.
// Private to the library, its tests and benchmarks.
#ifndef MULMOD10_JOBS_H
#define MULMOD10_JOBS_H

#include <atomic>
#include <cstdint>

#pragma GCC visibility push(hidden)

namespace mulmod10::detail {

// Most threads that one set of jobs runs on.
const int32_t maxthreads = 256;

// The threads of the library's parallel paths: the current call's count, else
// setthreads's choice, else the processors available to the process; at most
// maxthreads.
int32_t threadcount();

// threadcount(), but no more than one thread per grain units of work; >= 1.
int32_t threadsfor(int64_t work, int64_t grain);

// Runs job(context, i) once for each i = 0 .. k-1, on up to k threads at
// once, and returns when every one has ended: i = 0 on the calling thread,
// the others each on the first thread that claims it (the caller's too, once
// its own is done), so that a thread the system is slow to run holds up
// nothing.  A job may therefore run after another on the same thread and
// must never wait for one.  Every job runs in the caller's run (currentrun,
// handed to the workers); a failure thrown by any job is thrown again on the
// calling thread once all have ended.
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

} // namespace mulmod10::detail

#pragma GCC visibility pop

#endif
