// Threads: the count the library may use, and the one helper that runs a set
// of jobs at once.  Plain std::thread: the threads a job needs are started
// and joined around it, so no pool outlives a call and ThreadSanitizer sees
// every synchronisation.  The workers take part in the caller's call: its
// generator, count and live blocks, and its failures, which are thrown.
#include <sched.h>

#include <exception>
#include <new>
#include <system_error>
#include <thread>

#include "internal.h"

namespace {

// 0: not chosen yet, the processors available are used.
int32_t chosen = 0;

// The processors this process may run on (its affinity mask), at least 1.
int32_t available()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return int32_t(CPU_COUNT(&set));
    unsigned int hint = std::thread::hardware_concurrency();
    return hint > 0 ? int32_t(hint) : 1;
}

} // namespace

int32_t setthreads(int32_t n)
{
    chosen = n > 0 ? (n < maxthreads ? n : maxthreads) : 0;
    return threadcount();
}

int32_t threadcount()
{
    callstate *call = currentcall;
    if (call && call->threads > 0) return call->threads < maxthreads ? call->threads : maxthreads;
    if (chosen > 0) return chosen;
    int32_t n = available();
    return n < maxthreads ? n : maxthreads;
}

int32_t threadsfor(int64_t work, int64_t grain)
{
    int32_t k = threadcount();
    int64_t most = grain > 0 ? work / grain : k;
    if (most < k) k = int32_t(most > 1 ? most : 1);
    return k;
}

namespace {

// One set of jobs: the caller's call, which the workers take part in, and
// the failure each job threw (a call's failures are thrown).
struct jobset {
    void (*job)(void *context, int32_t index);
    void *context;
    callstate *call;
    std::exception_ptr failure[maxthreads];
};

void runone(jobset *set, int32_t index)
{
    currentcall = set->call;
    try {
        set->job(set->context, index);
    } catch (...) {
        set->failure[index] = std::current_exception();
    }
}

} // namespace

void runjobs(int32_t k, void (*job)(void *context, int32_t index), void *context)
{
    if (k <= 1) {
        job(context, 0);
        return;
    }
    jobset set{job, context, currentcall, {}};
    std::thread workers[maxthreads];
    int32_t started = 1;
    // A thread that cannot be started leaves its job to the calling thread.
    for (; started < k; started++) {
        try {
            workers[started] = std::thread(runone, &set, started);
        } catch (const std::system_error &) {
            break;
        } catch (const std::bad_alloc &) {
            break;
        }
    }
    runone(&set, 0);
    for (int32_t i = started; i < k; i++) runone(&set, i);
    for (int32_t i = 1; i < started; i++) workers[i].join();
    // Every job has ended: the first failure in job order goes on.
    for (int32_t i = 0; i < k; i++)
        if (set.failure[i]) std::rethrow_exception(set.failure[i]);
}
