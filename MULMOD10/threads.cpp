// Threads: the count the library may use, and the one helper that runs a set
// of jobs at once.  A pool of std::threads is kept for the process: starting
// fourteen threads costs about a millisecond, more than many of the steps
// that use them.  Its workers claim a set's jobs as they come, so that a set
// never waits for a worker the system has not run yet.  The pool serves one
// set of jobs at a time; a set that finds it taken (another host thread's
// call, or a job's own set of jobs) starts threads of its own around it, as
// the pool would without waiting.
// The workers take part in the caller's call: its generator, count and live
// blocks, and its failures, which are thrown.
#include <pthread.h>

#include <atomic>
#include <chrono>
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

// How long a thread keeps looking at a word before it sleeps on it.  The
// steps of a run follow one another within microseconds to a millisecond,
// and waking a sleeping thread costs tens of microseconds to the waker and
// often more before it runs (far more on a virtual machine).
const std::chrono::microseconds spinning(50);

// A word that threads wait on for a change, and the count of them asleep on
// it, so that a change wakes no one when every waiter is still looking.
struct alignas(64) sharedword {
    waitword word;
    std::atomic<int32_t> sleepers{0};
};

// One pause of a thread that spins on a word.
void pausespin()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Waits until w differs from value; returns the new value.
uint32_t awaitchange(sharedword &w, uint32_t value)
{
    auto until = std::chrono::steady_clock::now() + spinning;
    for (uint32_t i = 1;; i++) {
        uint32_t now = w.word.value.load(std::memory_order_acquire);
        if (now != value) return now;
        pausespin();
        if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) {
            // Counted before the futex looks at the word: a changer that
            // finds no sleeper changed the word before this look.
            w.sleepers.fetch_add(1, std::memory_order_seq_cst);
            sleepwhile(w.word, value);
            w.sleepers.fetch_sub(1, std::memory_order_relaxed);
        }
    }
}

// Wakes up to count of the threads asleep on w after its change.
void wakeafter(sharedword &w, int32_t count)
{
    int32_t asleep = w.sleepers.load(std::memory_order_seq_cst);
    if (asleep > 0) wakesome(w.word, asleep < count ? asleep : count);
}

// The process's workers 1 .. started-1, which serve one set of jobs at a
// time.  A set's jobs are claimed one at a time, by the caller and by
// whichever workers come, from a word that names the set too: the set ends
// when its jobs have, and never waits for a worker that the system has not
// run yet (on a busy machine one often lags by a millisecond); a worker that
// comes after the last job was claimed finds nothing and waits again.
struct threadpool {
    std::atomic<bool> taken{false};
    std::atomic<bool> stop{false};
    // The number of the latest set, which the idle workers wait on.
    sharedword step;
    // That number << 32 | its job count << 16 | the next job to claim.
    std::atomic<uint64_t> claim{0};
    // Claimable jobs of the set not ended yet, which the caller waits on.
    sharedword left;
    jobset *set = nullptr;
    int32_t started = 1;
    std::thread workers[maxthreads];
};

static_assert(maxthreads < 1 << 16, "a job count and index fit 16 bits of the claim word");

// Claims the next job of the set the claim word names: its index, or -1
// when every job is claimed.
int32_t claimjob(threadpool &pool)
{
    uint64_t c = pool.claim.load(std::memory_order_acquire);
    while ((c & 0xffff) < (c >> 16 & 0xffff))
        if (pool.claim.compare_exchange_weak(c, c + 1, std::memory_order_acquire,
                                             std::memory_order_acquire))
            return int32_t(c & 0xffff);
    return -1;
}

// Runs jobs of the current set while there are any to claim.  A claimed job
// keeps the set from ending, so its jobset is still the caller's.
void runclaimed(threadpool &pool)
{
    for (int32_t i = claimjob(pool); i >= 0; i = claimjob(pool)) {
        runone(pool.set, i);
        // Ordered before the look for a sleeping caller, as its count is
        // before its futex looks at the word.
        if (pool.left.word.value.fetch_sub(1, std::memory_order_seq_cst) == 1)
            wakeafter(pool.left, 1);
    }
}

void workerloop(threadpool *pool)
{
    for (uint32_t seen = 0;;) {
        seen = awaitchange(pool->step, seen);
        if (pool->stop.load(std::memory_order_acquire)) return;
        runclaimed(*pool);
    }
}

// The jobs on the pool, which the caller holds: workers started up to k - 1
// where they can be.  Job 0 runs on the calling thread, which then claims
// jobs like any worker until none is left, and waits for the jobs others
// claimed.
void runonpool(threadpool &pool, jobset &set, int32_t k)
{
    while (pool.started < k && startthread(pool.workers[pool.started], workerloop, &pool))
        pool.started++;
    uint32_t number = pool.step.word.value.load(std::memory_order_relaxed) + 1;
    pool.set = &set;
    pool.left.word.value.store(uint32_t(k - 1), std::memory_order_relaxed);
    pool.claim.store(uint64_t(number) << 32 | uint64_t(k) << 16 | 1, std::memory_order_release);
    pool.step.word.value.store(number, std::memory_order_seq_cst);
    wakeafter(pool.step, (pool.started < k ? pool.started : k) - 1);
    runone(&set, 0);
    runclaimed(pool);
    for (uint32_t left = pool.left.word.value.load(std::memory_order_acquire); left != 0;)
        left = awaitchange(pool.left, left);
}

// Stops and joins the workers of a pool that its caller has taken, and
// frees it.
void retire(threadpool *p)
{
    p->stop.store(true, std::memory_order_release);
    p->step.word.value.fetch_add(1, std::memory_order_seq_cst);
    wakeafter(p->step, maxthreads);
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
