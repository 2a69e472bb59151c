// Threads: the count the library may use, and the one helper that runs a set
// of jobs at once.  A pool of std::threads is kept for the process: starting
// fourteen threads costs about a millisecond, more than many of the steps
// that use them.  The pool serves one set of jobs at a time; a set that
// finds it taken (another host thread's call, or a job's own set of jobs)
// starts threads of its own around it, as the pool would without waiting.
// The workers take part in the caller's call: its generator, count and live
// blocks, and its failures, which are thrown.
#include <pthread.h>

#include <atomic>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

#include "run.h"
#include "jobs.h"
#include "platform.h"

using namespace mulmod10::detail;

int32_t setthreads(int32_t n)
{
    // The C interface's run; 0: not chosen, the processors available.
    cinterfacerun().threads = n > 0 ? (n < maxthreads ? n : maxthreads) : 0;
    return threadcount();
}

namespace mulmod10::detail {

int32_t threadcount()
{
    int32_t n = currentrun().threads;
    if (n <= 0) n = platformprocessors();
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

// One set of jobs: the caller's run, which the workers take part in (its
// generator and count, failure mode, progress lines, kept words and
// threads), and the failure each job threw (a call's failures are thrown).
struct jobset {
    void (*job)(void *context, int32_t index);
    void *context;
    const runcontext *run;
    std::exception_ptr failure[maxthreads];
};

void runone(jobset *set, int32_t index)
{
    // The thread's own run is back afterwards: a pool's worker outlives
    // the run, the calling thread goes on in it.
    runscope installed(set->run);
    try {
        set->job(set->context, index);
    } catch (...) {
        set->failure[index] = std::current_exception();
    }
}

// Every job has ended: the first failure in job order goes on.
void rethrowfirst(const jobset &set, int32_t k)
{
    for (int32_t i = 0; i < k; i++)
        if (set.failure[i]) std::rethrow_exception(set.failure[i]);
}

// Starts a thread running body(args...), or returns false when none can
// start.
template <class F, class... A> bool startthread(std::thread &t, F body, A... args)
{
    try {
        t = std::thread(body, args...);
        return true;
    } catch (const std::system_error &) {
        return false;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

// The jobs on threads started for them and joined after; a thread that
// cannot be started leaves its job to the calling thread.
void runonnewthreads(jobset &set, int32_t k)
{
    std::thread workers[maxthreads];
    int32_t started = 1;
    while (started < k && startthread(workers[started], runone, &set, started)) started++;
    runone(&set, 0);
    for (int32_t i = started; i < k; i++) runone(&set, i);
    for (int32_t i = 1; i < started; i++) workers[i].join();
}

// Looks at a word this often before sleeping on it: the steps of a run
// often follow one another within microseconds.
const int32_t spins = 200;

// Waits until word differs from value; returns the new value.
uint32_t awaitchange(waitword &word, uint32_t value)
{
    for (int32_t i = 0;; i++) {
        uint32_t now = word.value.load(std::memory_order_acquire);
        if (now != value) return now;
        if (i >= spins) {
            sleepwhile(word, value);
        } else {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
    }
}

// A worker's own word, counting the jobs handed to it; on a cache line of
// its own.
struct alignas(64) workerword {
    waitword given;
};

// The process's workers 1 .. started-1.  Worker i runs job i of set each
// time its word changes; pending counts the workers' jobs not ended.
struct threadpool {
    std::atomic<bool> taken{false};
    std::atomic<bool> stop{false};
    waitword pending;
    jobset *set = nullptr;
    int32_t started = 1;
    workerword words[maxthreads];
    std::thread workers[maxthreads];
};

void workerloop(threadpool *pool, int32_t index)
{
    for (uint32_t seen = 0;;) {
        seen = awaitchange(pool->words[index].given, seen);
        if (pool->stop.load(std::memory_order_acquire)) return;
        runone(pool->set, index);
        if (pool->pending.value.fetch_sub(1, std::memory_order_acq_rel) == 1) wake(pool->pending);
    }
}

// Hands worker i a new job (or its stop).
void givejob(threadpool &pool, int32_t i)
{
    pool.words[i].given.value.fetch_add(1, std::memory_order_release);
    wake(pool.words[i].given);
}

// The jobs on the pool, which the caller holds: workers started up to k - 1
// where they can be; the jobs of workers that could not start run on the
// calling thread.
void runonpool(threadpool &pool, jobset &set, int32_t k)
{
    while (pool.started < k &&
           startthread(pool.workers[pool.started], workerloop, &pool, pool.started))
        pool.started++;
    int32_t helpers = (pool.started < k ? pool.started : k) - 1;
    pool.set = &set;
    pool.pending.value.store(uint32_t(helpers), std::memory_order_relaxed);
    for (int32_t i = 1; i <= helpers; i++) givejob(pool, i);
    runone(&set, 0);
    for (int32_t i = helpers + 1; i < k; i++) runone(&set, i);
    for (uint32_t left = uint32_t(helpers); left != 0;) left = awaitchange(pool.pending, left);
}

// Stops and joins the workers of a pool that its caller has taken, and
// frees it.
void retire(threadpool *p)
{
    p->stop.store(true, std::memory_order_release);
    for (int32_t i = 1; i < p->started; i++) givejob(*p, i);
    for (int32_t i = 1; i < p->started; i++) p->workers[i].join();
    delete p;
}

// The pool, made at the first set of jobs and ended at exit: its workers
// are stopped and joined, unless exit comes while a set runs (a failure of
// the C interface ends the process from inside a job; nothing is joined
// then).
struct poolholder {
    threadpool *pool = nullptr;
    // A pool that was running a set when the process forked: the child has
    // none of its threads and leaves it alone (still referenced, so not
    // lost).
    threadpool *forsaken = nullptr;
    ~poolholder()
    {
        if (pool && !pool->taken.exchange(true, std::memory_order_acquire)) retire(pool);
    }
} holder;

// Guards holder.pool; held across fork, so that the child's is free.
std::mutex making;

// An idle pool is retired before fork, so that neither process holds
// threads the other lacks (a child of a process with threads may not be
// able to start its own); both make a new one when they need it.
void beforefork()
{
    making.lock();
    if (holder.pool && !holder.pool->taken.exchange(true, std::memory_order_acquire)) {
        retire(holder.pool);
        holder.pool = nullptr;
    }
}

void parentafterfork()
{
    making.unlock();
}

void childafterfork()
{
    if (holder.pool) holder.forsaken = holder.pool;
    holder.pool = nullptr;
    making.unlock();
}

// The pool, taken for the caller; null when it is taken already or cannot
// be made.
threadpool *takepool()
{
    threadpool *p;
    {
        std::lock_guard<std::mutex> hold(making);
        static bool forksafe = pthread_atfork(beforefork, parentafterfork, childafterfork) == 0;
        if (!forksafe) return nullptr;
        if (holder.pool == nullptr) holder.pool = new (std::nothrow) threadpool;
        p = holder.pool;
    }
    if (p == nullptr || p->taken.exchange(true, std::memory_order_acquire)) return nullptr;
    return p;
}

} // namespace

void runjobs(int32_t k, void (*job)(void *context, int32_t index), void *context)
{
    if (k <= 1) {
        job(context, 0);
        return;
    }
    jobset set{job, context, &currentrun(), {}};
    threadpool *pool = takepool();
    if (pool) {
        runonpool(*pool, set, k);
        pool->taken.store(false, std::memory_order_release);
    } else {
        runonnewthreads(set, k);
    }
    rethrowfirst(set, k);
}

} // namespace mulmod10::detail
