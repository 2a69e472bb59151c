// The per-term parse of the reader on threads: runs of terms in the tight
// form the writers give ("x12*x3+x7+"), read by one of several kernels, each
// in its own unit compiled for its own processor, like the field paths.
// Private to the library, its tests and benchmarks.
#ifndef MULMOD10_PARSEKERNELS_H
#define MULMOD10_PARSEKERNELS_H

#include <cstddef>
#include <cstdint>

#pragma GCC visibility push(hidden)

namespace mulmod10::detail {

// What the terms of a run must be: the file's variable letter (known, not
// 0), the variables at most n, each term w words of the full vector.
struct tightform {
    int32_t letter;
    int32_t n;
    int32_t w;
};

// Most words of a term that the kernels take.
const int32_t tightwords = 2;

// A term of one word being read, in a register: stored once it is read, so
// that the word is never stored and loaded again while the term is read (a
// chain of stores and loads of one word costs a store forwarding's latency
// per variable, as much as the rest of a variable's parse).
struct termword {
    uint64_t bits = 0;

    void set(uint64_t v) { bits |= uint64_t(1) << (v & 63); }

    // Past a "+" (plus = 1) the next term begins empty.
    void next(uint64_t plus) { bits &= plus - 1; }
};

// A run of at most limit terms from p, each in the tight form and ended by a
// "+", into vectors (limit terms of form.w words, all zero on entry), every
// byte read standing before end.  Returns the terms read and moves p past
// the "+" of the last; the term it stops at (any other form, a number above
// n, a byte at or after end) is left zero for the careful parse, which reads
// it again from p.  form.w is at most tightwords.
typedef int64_t (*tightrun)(const unsigned char *&p, const unsigned char *end,
                            const tightform &form, uint64_t *vectors, int64_t limit);

// A kernel: the name FACPOLY_PARSE takes, the processor features it needs
// (fieldops.h's bits) and its run.
struct parsekernel {
    const char *name;
    uint32_t features;
    tightrun run;
};

// The scalar kernel (parse.cpp), on every processor.
extern const parsekernel scalarkernel;
#if defined(FACPOLY_HAVE_PARSEAVX2)
// 32 bytes classified at once (parseavx2.cpp).
extern const parsekernel avx2kernel;
#endif

// The registry: the kernels this build holds, best first, the scalar one
// last (i from 0 to parsekernelcount() - 1).
int32_t parsekernelcount();
const parsekernel &parsekernelat(int32_t i);

// Whether the processor has what kernel needs.
bool parsekerneloffered(const parsekernel &kernel);

// The kernel the readers use: the best the processor offers, or the one the
// environment's FACPOLY_PARSE names (a name that is no kernel here or one
// the processor cannot run fails in one line naming those available),
// chosen once at the first use; parsekerneltake changes it (for tests and
// benchmarks).
const parsekernel &parsekernelchosen();
void parsekerneltake(const parsekernel &kernel);

// One term in the tight form at p, ended by "+": each variable handed to
// set(v) for v from 0 to n - 1; the byte after the "+", or null when the
// term has any other form (blanks, a comment, a "1", the end of the text, a
// number above n, more than 9 digits), some variables then handed already.
// Every test but the number's bound is on a byte, so that the processor runs
// ahead on predicted branches.
template <class setter>
inline const unsigned char *tightterm(const unsigned char *p, int32_t n, int32_t letter,
                                      setter &&set)
{
    for (;;) {
        if (*p != letter) return nullptr;
        uint32_t d = uint32_t(p[1] - '1');
        if (d > 8) return nullptr;
        uint32_t value = d + 1;
        p += 2;
        for (int32_t digits = 1; (d = uint32_t(*p - '0')) < 10; p++) {
            if (++digits > 9) return nullptr;
            value = value * 10 + d;
        }
        if (value > uint32_t(n)) return nullptr;
        set(int64_t(value) - 1);
        unsigned char next = *p++;
        if (next == '+') return p;
        if (next != '*') return nullptr;
    }
}

// A run as a kernel's (limit terms from p into vectors, the term it stops at
// left zero), each variable set in the term's word in memory as it is read.
inline int64_t storedterms(const unsigned char *&p, const tightform &form, uint64_t *vectors,
                           int64_t limit)
{
    int64_t k = 0;
    for (; k < limit; k++) {
        uint64_t *vector = vectors + size_t(k) * size_t(form.w);
        const unsigned char *next = tightterm(p, form.n, form.letter, [&](int64_t v) {
            vector[v >> 6] |= uint64_t(1) << (v & 63);
        });
        if (next == nullptr) {
            for (int32_t i = 0; i < form.w; i++) vector[i] = 0;
            break;
        }
        p = next;
    }
    return k;
}

} // namespace mulmod10::detail

#pragma GCC visibility pop

#endif
