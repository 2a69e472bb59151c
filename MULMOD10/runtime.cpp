// The run the core works in (the C interface's record, a call's, the one
// installed on this thread), its failures and its allocation: every heap
// request of the library and every way out of a failure go through here.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "run.h"
#include "failure.h"
#include "alloc.h"
#include "platform.h"

namespace mulmod10::detail {

// ---------------------------------------------------------------------------
//  Call state
// ---------------------------------------------------------------------------

// The C interface's generator and count, defined with its other globals.
// Weak: a program that names none of the globals (one that only embeds) does
// not link their unit in, and its own globals of those names stay its own.
// Then the C interface works on words of its own (starting as the program
// seeds them) that no one else can name.
extern const globalwords cwords __attribute__((weak));

namespace {

uint64_t ownwords[3] = {UINT64_C(0x5851f42d4c957f2b), 1, 0};

const globalwords ownglobals = {&ownwords[0], &ownwords[1], &ownwords[2]};

const globalwords &globals()
{
    return &cwords ? cwords : ownglobals;
}

// The run installed on this thread, null for the C interface's.  The one
// per-thread variable of the library: the C interface's entry points keep
// their arguments, so the run they take part in is found here; every set of
// jobs hands its run to its workers explicitly (runjobs), and a scope puts
// the previous run back.
thread_local const runcontext *installedrun = nullptr;

} // namespace

runcontext &cinterfacerun()
{
    static runcontext rec{globals().mult, globals().seed, globals().counter, nullptr, 0, nullptr,
                          0};
    return rec;
}

const runcontext &currentrun()
{
    const runcontext *rec = installedrun;
    return rec ? *rec : cinterfacerun();
}

runscope::runscope(const runcontext *rec) : saved(installedrun)
{
    installedrun = rec;
}

runscope::~runscope()
{
    installedrun = saved;
}

uint64_t &multword()
{
    return *currentrun().mult;
}

uint64_t &seedword()
{
    return *currentrun().seed;
}

uint64_t &counterword()
{
    return *currentrun().counter;
}

// ---------------------------------------------------------------------------
//  Failures and allocation
// ---------------------------------------------------------------------------

void failed()
{
    std::exit(1);
}

namespace {

// Taken by the first failure of the C interface and never released: a second
// thread that fails at the same time waits here while the first one ends the
// process.  (In a call, a failure is thrown, and the threads' helper hands it
// to the calling thread.)
std::mutex failing;

} // namespace

void holdfailure()
{
    failing.lock();
}

void fail(const char *line)
{
    if (currentrun().call) throw mulmod10::error(line);
    failing.lock();
    std::puts(line);
    failed();
}

void failf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vfailf(format, args);
}

void vfailf(const char *format, va_list args)
{
    if (currentrun().call) {
        va_list count;
        va_copy(count, args);
        int length = std::vsnprintf(nullptr, 0, format, count);
        va_end(count);
        std::string line(size_t(length > 0 ? length : 0), '\0');
        std::vsnprintf(&line[0], line.size() + 1, format, args);
        va_end(args);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        throw mulmod10::error(line);
    }
    failing.lock();
    std::vprintf(format, args);
    va_end(args);
    failed();
}

void failfile(const std::string &line, int32_t errnum, const char *path)
{
    if (currentrun().call) throw mulmod10::fileerror(line, errnum, path ? path : "");
    fail(line.c_str());
}

void failread(const char *name, int32_t errnum)
{
    if (errnum == 0) errnum = EIO;
    failfile(std::string(name ? name : "readpoly") + ": cannot read the file: " +
                 std::strerror(errnum),
             errnum, name);
}

namespace {

#ifdef FACPOLY_ALLOCFAIL
// Test hook: FACPOLY_ALLOCFAIL=k makes the k-th allocation of the run fail as
// if the heap were exhausted (0 or no number: none fails).  While the variable
// is set, the run ends by writing "allocations: N" to standard error, so that
// a test can fail every allocation of a run in turn.
int64_t allocsmade = 0;
int64_t allocfailat = -1; // -1: the environment is not read yet

void reportallocs()
{
    std::fprintf(stderr, "allocations: %lld\n", static_cast<long long>(allocsmade));
}

bool allocfails()
{
    if (allocfailat < 0) {
        const char *k = std::getenv("FACPOLY_ALLOCFAIL");
        allocfailat = k ? std::max<int64_t>(std::strtoll(k, nullptr, 10), 0) : 0;
        if (k) std::atexit(reportallocs);
    }
    return ++allocsmade == allocfailat;
}
#else
bool allocfails()
{
    return false;
}
#endif

// p, or "out of memory" when it is null; in a call, p is recorded as live.
void *keep(void *p)
{
    if (p == nullptr) fail("out of memory");
    callstate *call = currentrun().call;
    if (call == nullptr) return p;
    try {
        std::lock_guard<std::mutex> hold(call->livelock);
        call->live.insert(p);
    } catch (const std::exception &) {
        std::free(p);
        fail("out of memory");
    }
    return p;
}

// Blocks from this size on are asked to be backed by huge pages, so that
// first touching one (the term array, the reader's text) costs a fault per
// 2 MB instead of one per page, which many threads would take at once.
const size_t hugefrom = size_t(4) << 20;

// p (of bytes bytes, or null), its whole pages marked for huge pages when it
// is large.  Only advice: where the system refuses it, nothing changes.
void *huge(void *p, size_t bytes)
{
    if (p && bytes >= hugefrom) platformhugepages(p, bytes);
    return p;
}

} // namespace

void *allocbytes(size_t bytes)
{
    return keep(allocfails() ? nullptr : huge(std::malloc(bytes), bytes));
}

void *alloczero(size_t bytes)
{
    return keep(allocfails() ? nullptr : huge(std::calloc(1, bytes), bytes));
}

void release(void *block)
{
    callstate *call = currentrun().call;
    if (call && block) {
        std::lock_guard<std::mutex> hold(call->livelock);
        call->live.erase(block);
    }
    std::free(block);
}

void *reallocbytes(void *p, size_t bytes)
{
    void *q = allocfails() ? nullptr : huge(std::realloc(p, bytes), bytes);
    // On failure p stays valid, and live in a call.
    if (q == nullptr) fail("out of memory");
    callstate *call = currentrun().call;
    if (call && q != p) {
        {
            std::lock_guard<std::mutex> hold(call->livelock);
            call->live.erase(p);
        }
        keep(q);
    }
    return q;
}

bool wordsfit(int64_t count, int64_t w)
{
    return count >= 0 && w >= 0 && (w == 0 || count < int64_t(MAXWORDS) / w + 1) &&
           count * w < int64_t(MAXWORDS);
}

uint32_t wordcount(int64_t count, int64_t w)
{
    if (!wordsfit(count, w)) fail("array too large: one array holds at most 536870911 words");
    return uint32_t(count * w);
}

} // namespace mulmod10::detail
