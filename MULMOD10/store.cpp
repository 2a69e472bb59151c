// Polynomial store: records, allocation, the factor list and the sorts that
// establish the canonical order (descending, word 0 first, words unsigned).
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "internal.h"

// ---------------------------------------------------------------------------
//  Call state
// ---------------------------------------------------------------------------

namespace mulmod10 {

// The C interface's generator and count, defined with its other globals.
// Weak: a program that names none of the globals (one that only embeds) does
// not link their unit in, and its own globals of those names stay its own.
// Then the C interface works on words of its own (starting as the program
// seeds them) that no one else can name.
extern const globalwords cwords __attribute__((weak));

} // namespace mulmod10

namespace {

uint64_t ownwords[3] = {UINT64_C(0x5851f42d4c957f2b), 1, 0};

const globalwords ownglobals = {&ownwords[0], &ownwords[1], &ownwords[2]};

const globalwords &globals()
{
    return &mulmod10::cwords ? mulmod10::cwords : ownglobals;
}

} // namespace

uint64_t &multword()
{
    callstate *call = currentcall;
    return call ? call->mult : *globals().mult;
}

uint64_t &seedword()
{
    callstate *call = currentcall;
    return call ? call->seed : *globals().seed;
}

uint64_t &counterword()
{
    callstate *call = currentcall;
    return call ? call->counter : *globals().counter;
}

// ---------------------------------------------------------------------------
//  Failures and allocation
// ---------------------------------------------------------------------------

void failed()
{
    std::exit(1);
}

void fail(const char *line)
{
    if (currentcall) throw mulmod10::error(line);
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
    if (currentcall) {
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
    std::vprintf(format, args);
    va_end(args);
    failed();
}

void failpoly(const char *label, const poly *f, char letter)
{
    if (currentcall) {
        std::string line(label);
        appendpoly(line, f, letter);
        line.pop_back();
        throw mulmod10::error(line);
    }
    std::fputs(label, stdout);
    writepoly(stdout, f, letter);
    failed();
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
    callstate *call = currentcall;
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

} // namespace

void *allocbytes(size_t bytes)
{
    return keep(allocfails() ? nullptr : std::malloc(bytes));
}

void *alloczero(size_t bytes)
{
    return keep(allocfails() ? nullptr : std::calloc(1, bytes));
}

void release(void *block)
{
    callstate *call = currentcall;
    if (call && block) {
        std::lock_guard<std::mutex> hold(call->livelock);
        call->live.erase(block);
    }
    std::free(block);
}

uint32_t wordcount(int64_t count, int64_t w)
{
    if (count < 0 || w < 0 || (w > 0 && count >= int64_t(MAXWORDS) / w + 1) ||
        count * w >= int64_t(MAXWORDS))
        fail("array too large: one array holds at most 536870911 words");
    return uint32_t(count * w);
}

// ---------------------------------------------------------------------------
//  Argument checks
// ---------------------------------------------------------------------------

void checkpoly(const poly *f, const char *who, const char *name)
{
    if (f == nullptr) failf("%s: %s is null\n", who, name);
    if (f->nvars < 0) failf("%s: %s has nvars < 0\n", who, name);
    if (f->nterms < 0) failf("%s: %s has nterms < 0\n", who, name);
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

// ---------------------------------------------------------------------------
//  Records
// ---------------------------------------------------------------------------

int32_t termsize(int32_t nvars)
{
    checkatleast(nvars, 0, "termsize", "nvars");
    return int32_t((int64_t(nvars) + 63) / 64);
}

uint64_t *array64u(uint32_t count)
{
    if (count == 0) return nullptr;
    wordcount(count, 1);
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

polylist *conspoly(poly *factor, polylist *next)
{
    checkarray(factor, 1, "conspoly", "factor");
    polylist *node = static_cast<polylist *>(allocbytes(sizeof(polylist)));
    node->factor = factor;
    node->next = next;
    return node;
}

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
    vector[i / 64] |= uint64_t(1) << (i % 64);
}

int32_t isonepoly(const poly *f)
{
    checkpoly(f, "isonepoly", "f");
    if (f->nterms != 1) return 0;
    for (int32_t k = 0; k < termsize(f->nvars); k++)
        if (f->terms[k]) return 0;
    return 1;
}

// ---------------------------------------------------------------------------
//  Term vectors
// ---------------------------------------------------------------------------

namespace {

void swapterms(int32_t w, uint64_t *a, uint64_t *b)
{
    for (int32_t k = 0; k < w; k++) std::swap(a[k], b[k]);
}

// The two term vectors of w words that compare, sortswap and sortmove touch.
void checkpair(int32_t w, const uint64_t *a, const uint64_t *b, const char *who)
{
    checkarray(a, w, who, "a");
    checkarray(b, w, who, "b");
}

} // namespace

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

// ---------------------------------------------------------------------------
//  Cancelling in pairs, and the order checks of the factorizers
// ---------------------------------------------------------------------------

namespace {

// A pass over the runs of equal terms of f that refuses, naming who, a run
// whose term has bits at or above nvars or whose next term is greater.
struct runscan {
    const poly *f;
    const char *who;
    int32_t w;
    uint64_t live;  // the bits of a term's last word that stand for variables
};

runscan scanof(const poly *f, const char *who)
{
    int32_t n = f->nvars;
    return runscan{f, who, termsize(n), n % 64 ? (uint64_t(1) << (n % 64)) - 1 : ~uint64_t(0)};
}

// The end of the run of terms equal to term i.
int32_t runend(const runscan &scan, int32_t i)
{
    int32_t w = scan.w;
    const uint64_t *terms = scan.f->terms, *run = terms + size_t(i) * w;
    if (w > 0 && (run[w - 1] & ~scan.live) != 0)
        failf("%s: f has a term with bits at or above nvars\n", scan.who);
    int32_t j = i + 1;
    for (; j < scan.f->nterms; j++) {
        int32_t c = compareterms(w, run, terms + size_t(j) * w);
        if (c < 0) failf("%s: f must be in canonical order\n", scan.who);
        if (c > 0) break;
    }
    return j;
}

} // namespace

void cancelpairs(poly *f, const char *who)
{
    runscan scan = scanof(f, who);
    int32_t w = scan.w, kept = 0;
    for (int32_t i = 0, j; i < f->nterms; i = j) {
        j = runend(scan, i);
        if ((j - i) % 2 == 0) continue;
        if (kept != i) moveterm(w, f->terms + size_t(kept) * w, f->terms + size_t(i) * w);
        kept++;
    }
    f->nterms = kept;
    if (kept == 0) {
        // The zero polynomial has no term array.
        release(f->terms);
        f->terms = nullptr;
    }
}

void checkdistinct(const poly *f, const char *who)
{
    runscan scan = scanof(f, who);
    for (int32_t i = 0, j; i < f->nterms; i = j) {
        j = runend(scan, i);
        if (j - i > 1) failf("%s: f must not repeat a term\n", who);
    }
}

void cancelpoly(poly *f)
{
    checkpoly(f, "cancelpoly", "f");
    cancelpairs(f, "cancelpoly");
}

// ---------------------------------------------------------------------------
//  Partition and the in-place sort
// ---------------------------------------------------------------------------

namespace {

// The arguments of the vector sorts: n vectors of m words, a scratch vector.
void checkvectors(const uint64_t *vectors, int32_t n, int32_t m, const uint64_t *scratch,
                  const char *who)
{
    checkatleast(m, 0, who, "m");
    checkarray(vectors, int64_t(n) * m, who, "vectors");
    checkarray(scratch, n >= 2 ? m : 0, who, "scratch");
}

} // namespace

int32_t vec2partition64s(uint64_t *vectors, int32_t n, int32_t m, uint64_t *scratch)
{
    checkatleast(n, 1, "vec2partition64s", "n");
    checkvectors(vectors, n, m, scratch, "vec2partition64s");
    checkarray(scratch, m, "vec2partition64s", "scratch");
    auto at = [&](int32_t k) { return vectors + size_t(k) * m; };
    moveterm(m, scratch, at(n / 2));
    moveterm(m, at(n / 2), at(0));
    int32_t i = 1, j = n - 1;
    while (i <= j) {
        if (compareterms(m, at(i), scratch) > 0) {
            moveterm(m, at(i - 1), at(i));
            i++;
        } else {
            swapterms(m, at(i), at(j));
            j--;
        }
    }
    moveterm(m, at(i - 1), scratch);
    return i - 1;
}

namespace {

// The sorted result is unique, so the method is free.  This is an introsort:
// a three-way partition keeps runs of equal vectors out of further work, a
// depth limit hands pathological orders to heapsort, and only the smaller
// side recurses.  Everything moves by word swaps; the scratch vector holds
// the pivot or the vector being inserted.
struct vecarray {
    uint64_t *base;
    int32_t m;
    uint64_t *at(int32_t k) const { return base + size_t(k) * m; }
    // a comes before b in the canonical order
    bool before(const uint64_t *a, const uint64_t *b) const { return compareterms(m, a, b) > 0; }
};

// Insertion of A[1..n-1] into the sorted prefix; each rests behind its equals.
void insertall(const vecarray &v, int32_t n, uint64_t *scratch)
{
    for (int32_t i = 1; i < n; i++) {
        if (!v.before(v.at(i), v.at(i - 1))) continue;
        moveterm(v.m, scratch, v.at(i));
        int32_t k = i - 1;
        while (k >= 0 && v.before(scratch, v.at(k))) {
            moveterm(v.m, v.at(k + 1), v.at(k));
            k--;
        }
        moveterm(v.m, v.at(k + 1), scratch);
    }
}

// Restores the heap below root: every vector comes after its children in the
// canonical order, so the root is the one that belongs last.
void siftdown(const vecarray &v, int32_t root, int32_t n)
{
    for (;;) {
        int32_t child = 2 * root + 1;
        if (child >= n) return;
        if (child + 1 < n && v.before(v.at(child), v.at(child + 1))) child++;
        if (!v.before(v.at(root), v.at(child))) return;
        swapterms(v.m, v.at(root), v.at(child));
        root = child;
    }
}

void heapall(const vecarray &v, int32_t n)
{
    for (int32_t k = n / 2 - 1; k >= 0; k--) siftdown(v, k, n);
    for (int32_t end = n - 1; end > 0; end--) {
        swapterms(v.m, v.at(0), v.at(end));
        siftdown(v, 0, end);
    }
}

// Median of the first, middle and last vector, moved to position 0.
void medianfirst(const vecarray &v, int32_t n)
{
    uint64_t *a = v.at(0), *b = v.at(n / 2), *c = v.at(n - 1);
    uint64_t *mid;
    if (v.before(a, b))
        mid = v.before(b, c) ? b : (v.before(a, c) ? c : a);
    else
        mid = v.before(a, c) ? a : (v.before(b, c) ? c : b);
    if (mid != a) swapterms(v.m, a, mid);
}

// Dutch-flag partition around the pivot in scratch:
// [0,lo) before it, [lo,hi] equal to it, (hi,n) after it.
void partition3(const vecarray &v, int32_t n, uint64_t *scratch, int32_t &lo, int32_t &hi)
{
    lo = 0;
    hi = n - 1;
    int32_t i = 0;
    while (i <= hi) {
        int32_t c = compareterms(v.m, v.at(i), scratch);
        if (c > 0)
            swapterms(v.m, v.at(lo++), v.at(i++));
        else if (c < 0)
            swapterms(v.m, v.at(i), v.at(hi--));
        else
            i++;
    }
}

void introsort(vecarray v, int32_t n, int32_t depth, uint64_t *scratch)
{
    while (n > 30) {
        if (depth-- == 0) {
            heapall(v, n);
            return;
        }
        medianfirst(v, n);
        moveterm(v.m, scratch, v.at(0));
        int32_t lo, hi;
        partition3(v, n, scratch, lo, hi);
        vecarray right{v.at(hi + 1), v.m};
        int32_t nright = n - hi - 1;
        if (lo < nright) {
            introsort(v, lo, depth, scratch);
            v = right;
            n = nright;
        } else {
            introsort(right, nright, depth, scratch);
            n = lo;
        }
    }
    insertall(v, n, scratch);
}

int32_t depthlimit(int32_t n)
{
    int32_t depth = 0;
    while (n > 1) {
        n /= 2;
        depth += 2;
    }
    return depth;
}

// 1 when the n vectors already stand in canonical order.
bool inorder(const uint64_t *vectors, int32_t n, int32_t m)
{
    for (int32_t k = 1; k < n; k++)
        if (compareterms(m, vectors + size_t(k - 1) * m, vectors + size_t(k) * m) < 0) return false;
    return true;
}

} // namespace

void vec2sort64s(uint64_t *vectors, int32_t n, int32_t m, uint64_t *scratch)
{
    checkatleast(n, 0, "vec2sort64s", "n");
    checkvectors(vectors, n, m, scratch, "vec2sort64s");
    // Files the program wrote itself come in canonical order: one scan.
    if (n < 2 || m <= 0 || inorder(vectors, n, m)) return;
    if (m == 1) {
        // Single words: the library's own sort, in place and allocation-free.
        std::sort(vectors, vectors + n, std::greater<uint64_t>());
        return;
    }
    introsort(vecarray{vectors, m}, n, depthlimit(n), scratch);
}

void sortpoly(poly *f)
{
    checkpoly(f, "sortpoly", "f");
    int32_t m = termsize(f->nvars);
    uint64_t *scratch = array64u(uint32_t(m));
    vec2sort64s(f->terms, f->nterms, m, scratch);
    release(scratch);
}

// ---------------------------------------------------------------------------
//  Insertion sort, order test, merge sort
// ---------------------------------------------------------------------------

void insertionsort(poly *f)
{
    checkpoly(f, "insertionsort", "f");
    int32_t w = termsize(f->nvars);
    for (int32_t i = 1; i < f->nterms; i++)
        for (int32_t k = i; k > 0; k--) {
            uint64_t *t = f->terms + size_t(k) * w;
            if (compareterms(w, t, t - w) <= 0) break;
            swapterms(w, t, t - w);
        }
}

int32_t issorted(const poly *f)
{
    checkpoly(f, "issorted", "f");
    return inorder(f->terms, f->nterms, termsize(f->nvars));
}

namespace {

void mergerange(int32_t w, int32_t n, uint64_t *a, uint64_t *s)
{
    if (n <= 1) return;
    int32_t h = n / 2, m = n - h;
    size_t split = size_t(h) * w;
    if (h >= 2) mergerange(w, h, a, s);
    if (m >= 2) mergerange(w, m, a + split, s + split);
    std::memcpy(s, a, size_t(n) * w * 8);
    const uint64_t *p = s, *pend = s + split, *q = s + split, *qend = s + size_t(n) * w;
    uint64_t *out = a;
    while (p < pend && q < qend) {
        int32_t c = compareterms(w, p, q);
        if (c >= 0) {
            moveterm(w, out, p);
            out += w;
            p += w;
        }
        if (c <= 0) {
            moveterm(w, out, q);
            out += w;
            q += w;
        }
    }
    std::memcpy(out, p, size_t(pend - p) * 8);
    out += pend - p;
    std::memcpy(out, q, size_t(qend - q) * 8);
}

} // namespace

void mergesort2(int32_t w, int32_t n, uint64_t *a, uint64_t *s)
{
    checkatleast(w, 0, "mergesort2", "w");
    checkatleast(n, 0, "mergesort2", "n");
    int64_t words = n >= 2 ? int64_t(n) * w : 0;
    checkarray(a, words, "mergesort2", "a");
    checkarray(s, words, "mergesort2", "s");
    mergerange(w, n, a, s);
}

void mergesort(poly *f)
{
    checkpoly(f, "mergesort", "f");
    if (f->nterms < 50) {
        sortpoly(f);
        return;
    }
    int32_t w = termsize(f->nvars);
    uint64_t *scratch = array64u(wordcount(f->nterms, w));
    mergerange(w, f->nterms, f->terms, scratch);
    release(scratch);
}
