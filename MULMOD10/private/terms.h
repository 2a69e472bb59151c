// Terms: the entry points' argument checks, cancelling, and the loops over
// terms that the library's own code shares.
// Private to the library, its tests and benchmarks.
#ifndef MULMOD10_TERMS_H
#define MULMOD10_TERMS_H

#include <cstdint>
#include <utility>

#include "MULMOD10.h"

#pragma GCC visibility push(hidden)

namespace mulmod10::detail {

// f is a record with nvars >= 0, nterms >= 0 and a term array when it has words.
void checkpoly(const poly *f, const char *who, const char *name);

// p is not null when the call reads or writes words > 0 of it.
void checkarray(const void *p, int64_t words, const char *who, const char *name);

// value >= least ("WHO: NAME must be >= LEAST").
void checkatleast(int64_t value, int64_t least, const char *who, const char *name);

// One pass over f: refuses (naming who) a term out of canonical order or with
// bits at or above nvars, and cancels each run of k equal terms to one term
// (k odd) or none (k even), in place.  No terms left: terms becomes null.
void cancelpairs(poly *f, const char *who);

// cancelpairs for f in any order: each set of k equal terms cancels to the
// first of them (k odd) or none (k even), the terms left in their order, by
// hashing on threads; refuses (naming who) a term with bits at or above
// nvars.  Only the bits of mask of each term's hash are used: a switch for
// the tests, which force collisions with it (~0 otherwise).
void cancelunsorted(poly *f, const char *who, uint64_t mask);

// cancelunsorted with the buckets in at most groups groups of about as many
// terms each (a bucket at least), the hashed entries of one group held at a
// time, each group a pass over the terms.
void cancelunsortedingroups(poly *f, const char *who, uint64_t mask, int32_t groups);

// Refuses (naming who) f unless its terms are distinct, in canonical order and
// without bits at or above nvars.
void checkdistinct(const poly *f, const char *who);

// compare and sortmove without their argument checks, for the library's own
// loops over terms it has checked already.
inline int32_t compareterms(int32_t w, const uint64_t *a, const uint64_t *b)
{
    for (int32_t k = 0; k < w; k++) {
        if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
    }
    return 0;
}

inline void moveterm(int32_t w, uint64_t *a, const uint64_t *b)
{
    for (int32_t k = 0; k < w; k++) a[k] = b[k];
}

inline void swapterms(int32_t w, uint64_t *a, uint64_t *b)
{
    for (int32_t k = 0; k < w; k++) std::swap(a[k], b[k]);
}

// Sets bit i >= 0 of vector (setbit without its checks).
inline void setbitof(uint64_t *vector, int32_t i)
{
    vector[i / 64] |= uint64_t(1) << (i % 64);
}

// The bits of a term's last word that stand for variables 0 .. nvars-1.
inline uint64_t livebits(int32_t nvars)
{
    return nvars % 64 ? (uint64_t(1) << (nvars % 64)) - 1 : ~uint64_t(0);
}

// A 64-bit hash of a term of w words (high bits mixed the most).
inline uint64_t termhash(const uint64_t *t, int32_t w)
{
    uint64_t h = UINT64_C(0x9e3779b97f4a7c15);
    for (int32_t j = 0; j < w; j++) {
        h = (h ^ t[j]) * UINT64_C(0xff51afd7ed558ccd);
        h ^= h >> 29;
    }
    return h;
}

} // namespace mulmod10::detail

#pragma GCC visibility pop

#endif
