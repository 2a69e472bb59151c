// The system's services beyond ISO C++ and POSIX, each with its POSIX
// fallback (platform.cpp).  The configure step says which the system has
// (MULMOD10/platform.txt: FACPOLY_HAVE_FUTEX and the others); a build with
// FACPOLY_LINUX_CALLS=OFF takes every fallback.
#ifndef MULMOD10_PLATFORM_H
#define MULMOD10_PLATFORM_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>

#pragma GCC visibility push(hidden)

namespace mulmod10::detail {

// The processors this process may run on, at least 1: its affinity mask
// where the system keeps one, else the processors online.
int32_t platformprocessors();

// Advice that the whole pages of the bytes bytes at p be backed by huge
// pages; nothing where the system takes no such advice.
void platformhugepages(void *p, size_t bytes);

// The bytes that file has read ahead and not handed out yet: *at and their
// count.  0 where the C library's stream keeps them to itself (glibc's are
// the stream's public read pointers, as getc_unlocked takes them).
size_t platformreadahead(FILE *file, const char **at);

// Hands out the first count of those bytes, as getc would one by one.
void platformtakeahead(FILE *file, size_t count);

// A word that one thread waits on for a change and others change: a futex
// where the system has them, else with a mutex and condition variable of
// its own (so that nothing is shared between words, nor across a fork).
struct waitword {
    std::atomic<uint32_t> value{0};
#if !defined(FACPOLY_HAVE_FUTEX)
    std::mutex guard;
    std::condition_variable changed;
#endif
};

// Sleeps while w holds value; may return early (callers look again).  The
// atomics carry the ordering; this only waits.
void sleepwhile(waitword &w, uint32_t value);

// Wakes the thread sleeping on w, after a change of its value.
void wake(waitword &w);

// Wakes up to count threads sleeping on w, after a change of its value.
void wakesome(waitword &w, int32_t count);

// Whether the system reports the processor's 64-bit polynomial multiply of
// AArch64 (PMULL): the auxiliary vector's HWCAP_PMULL on Linux, every Apple
// processor of that kind; false elsewhere.
bool platformpmull();

} // namespace mulmod10::detail

#pragma GCC visibility pop

#endif
