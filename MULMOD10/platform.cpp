// The system's services beyond ISO C++ and POSIX (platform.h): the Linux
// calls where the configure step found them, the POSIX way elsewhere.
#include "platform.h"

#include <sys/mman.h>
#include <unistd.h>

#include <thread>

#if defined(FACPOLY_HAVE_SCHED_GETAFFINITY)
#include <sched.h>
#endif
#if defined(FACPOLY_HAVE_FUTEX)
#include <linux/futex.h>
#include <sys/syscall.h>
#endif
#if defined(FACPOLY_HAVE_HWCAP_PMULL)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace mulmod10::detail {

namespace {

// The processors online, or the standard library's count; at least 1.
int32_t online()
{
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    if (n > 0) return n < INT32_MAX ? int32_t(n) : INT32_MAX;
    unsigned int hint = std::thread::hardware_concurrency();
    return hint > 0 && hint < unsigned(INT32_MAX) ? int32_t(hint) : 1;
}

} // namespace

int32_t platformprocessors()
{
#if defined(FACPOLY_HAVE_SCHED_GETAFFINITY)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return int32_t(CPU_COUNT(&set));
#endif
    return online();
}

void platformhugepages(void *p, size_t bytes)
{
#if defined(FACPOLY_HAVE_MADV_HUGEPAGE)
    uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    uintptr_t from = (uintptr_t(p) + page - 1) & ~(page - 1);
    uintptr_t to = (uintptr_t(p) + bytes) & ~(page - 1);
    if (to > from) madvise(reinterpret_cast<void *>(from), size_t(to - from), MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

#if defined(FACPOLY_HAVE_GLIBC_STDIO)
size_t platformreadahead(FILE *file, const char **at)
{
    *at = file->_IO_read_ptr;
    return size_t(file->_IO_read_end - file->_IO_read_ptr);
}

void platformtakeahead(FILE *file, size_t count)
{
    file->_IO_read_ptr += count;
}
#else
size_t platformreadahead(FILE *, const char **at)
{
    *at = nullptr;
    return 0;
}

void platformtakeahead(FILE *, size_t) {}
#endif

#if defined(FACPOLY_HAVE_FUTEX)
void sleepwhile(waitword &w, uint32_t value)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t *>(&w.value), FUTEX_WAIT_PRIVATE, value, nullptr,
            nullptr, 0);
}

void wakesome(waitword &w, int32_t count)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t *>(&w.value), FUTEX_WAKE_PRIVATE, count, nullptr,
            nullptr, 0);
}
#else
void sleepwhile(waitword &w, uint32_t value)
{
    std::unique_lock<std::mutex> hold(w.guard);
    w.changed.wait(hold, [&] { return w.value.load(std::memory_order_acquire) != value; });
}

// The waker takes the mutex after its change, so the change cannot fall
// between the sleeper's look and its wait.
void wakesome(waitword &w, int32_t count)
{
    { std::lock_guard<std::mutex> hold(w.guard); }
    if (count == 1)
        w.changed.notify_one();
    else
        w.changed.notify_all();
}
#endif

void wake(waitword &w)
{
    wakesome(w, 1);
}

bool platformpmull()
{
#if defined(FACPOLY_HAVE_HWCAP_PMULL)
    return (getauxval(AT_HWCAP) & HWCAP_PMULL) != 0;
#elif defined(__aarch64__) && defined(__APPLE__)
    return true;
#else
    return false;
#endif
}

} // namespace mulmod10::detail
