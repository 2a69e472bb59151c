// The term store: the argument checks of the entry points, the poly record
// and the factor list, and the term vectors' operations.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "failure.h"
#include "alloc.h"
#include "terms.h"

using namespace mulmod10::detail;

namespace mulmod10::detail {

// ---------------------------------------------------------------------------
//  Argument checks
// ---------------------------------------------------------------------------

void checkpoly(const poly *f, const char *who, const char *name)
{
    if (f == nullptr) failf("%s: %s is null\n", who, name);
    if (f->nvars < 0) failf("%s: %s has nvars < 0\n", who, name);
    if (f->nterms < 0) failf("%s: %s has nterms < 0\n", who, name);
    // A null array is legal when no words are needed: with nvars 0 termsize gives 0, so even a
    // nonzero nterms passes. The nvars check has to come first, because termsize fails on a
    // negative count under its own name.
    if (f->terms == nullptr && f->nterms > 0 && termsize(f->nvars) > 0)
        failf("%s: %s has terms but no term array\n", who, name);
}

void checkarray(const void *p, int64_t words, const char *who, const char *name)
{
    if (p == nullptr && words > 0) failf("%s: %s is null\n", who, name);
}

void checkatleast(int64_t value, int64_t least, const char *who, const char *name)
{
    if (value < least) failf("%s: %s must be >= %lld\n", who, name, static_cast<long long>(least));
}

} // namespace mulmod10::detail

// ---------------------------------------------------------------------------
//  Records
// ---------------------------------------------------------------------------

int32_t termsize(int32_t nvars)
{
    checkatleast(nvars, 0, "termsize", "nvars");
    // Rounds up to whole 64-bit words: 64 variables take 1 word, 65 take 2. The sum is formed in
    // 64 bits because nvars near 2147483647 plus 63 would overflow int32_t.
    return int32_t((int64_t(nvars) + 63) / 64);
}

uint64_t *array64u(uint32_t count)
{
    if (count == 0) return nullptr;
    wordcount(count, 1);
    // Nothing here clears the words, unlike the alloczero in newpoly, so callers must write them
    // before reading.
    return static_cast<uint64_t *>(allocbytes(size_t(count) * 8));
}

// New record whose array has room for nterms terms, all words zero.
poly *newpoly(int32_t nvars, int32_t nterms)
{
    checkatleast(nvars, 0, "newpoly", "nvars");
    checkatleast(nterms, 0, "newpoly", "nterms");
    uint32_t words = wordcount(nterms, termsize(nvars));
    poly *f = static_cast<poly *>(allocbytes(sizeof(poly)));
    f->nvars = nvars;
    f->nterms = nterms;
    f->terms = words ? static_cast<uint64_t *>(alloczero(size_t(words) * 8)) : nullptr;
    return f;
}

void freepoly(poly *f)
{
    if (f == nullptr) return;
    release(f->terms);
    release(f);
}

poly *copypoly(const poly *f)
{
    checkpoly(f, "copypoly", "f");
    poly *g = newpoly(f->nvars, f->nterms);
    if (g->terms) std::memcpy(g->terms, f->terms, size_t(f->nterms) * termsize(f->nvars) * 8);
    return g;
}

// Consumes f: the caller must go on with the returned record, and pointers into the old terms
// become invalid, which is why termstore::begin recomputes its vector afterwards. Growing from 3
// terms to 5 leaves terms 3 and 4 all zero, and nterms already counts them; shrinking drops the
// tail.
poly *resizepoly(poly *f, int32_t m)
{
    checkpoly(f, "resizepoly", "f");
    checkatleast(m, 0, "resizepoly", "m");
    poly *g = newpoly(f->nvars, m);
    size_t keep = size_t(std::min(m, f->nterms)) * termsize(f->nvars);
    if (keep) std::memcpy(g->terms, f->terms, keep * 8);
    freepoly(f);
    return g;
}

// The node keeps the factor pointer itself, and freepolylist later frees it, so a factor must not
// be freed separately or sit in two lists that are both freed.
polylist *conspoly(poly *factor, polylist *next)
{
    checkarray(factor, 1, "conspoly", "factor");
    polylist *node = static_cast<polylist *>(allocbytes(sizeof(polylist)));
    node->factor = factor;
    node->next = next;
    return node;
}

// Links in place, walking all of first to its end. Afterwards second is the tail of the result, so
// only the result may be freed; the lists must not share nodes, or the link could close a cycle.
polylist *joinpoly(polylist *first, polylist *second)
{
    if (first == nullptr) return second;
    if (second != nullptr) {
        polylist *last = first;
        while (last->next) last = last->next;
        last->next = second;
    }
    return first;
}

void freepolylist(polylist *list)
{
    while (list) {
        polylist *next = list->next;
        freepoly(list->factor);
        release(list);
        list = next;
    }
}

void setbit(int32_t i, uint64_t *vector)
{
    checkatleast(i, 0, "setbit", "i");
    checkarray(vector, 1, "setbit", "vector");
    setbitof(vector, i);
}

int32_t isonepoly(const poly *f)
{
    checkpoly(f, "isonepoly", "f");
    if (f->nterms != 1) return 0;
    // The constant 1 is a single term with no bit set. With nvars 0 the loop never runs, so a null
    // terms array is not read.
    for (int32_t k = 0; k < termsize(f->nvars); k++)
        if (f->terms[k]) return 0;
    return 1;
}

namespace mulmod10::detail {

// ---------------------------------------------------------------------------
//  Term vectors
// ---------------------------------------------------------------------------

namespace {

// The two term vectors of w words that compare, sortswap and sortmove touch.
void checkpair(int32_t w, const uint64_t *a, const uint64_t *b, const char *who)
{
    checkarray(a, w, who, "a");
    checkarray(b, w, who, "b");
}

} // namespace

} // namespace mulmod10::detail

// Positive when a precedes b in the canonical descending order, 0 when they are equal.
int32_t compare(int32_t w, const uint64_t *a, const uint64_t *b)
{
    checkpair(w, a, b, "compare");
    return compareterms(w, a, b);
}

void sortswap(int32_t w, uint64_t *a, uint64_t *b)
{
    checkpair(w, a, b, "sortswap");
    swapterms(w, a, b);
}

void sortmove(int32_t w, uint64_t *a, const uint64_t *b)
{
    checkpair(w, a, b, "sortmove");
    moveterm(w, a, b);
}
