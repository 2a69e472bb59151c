// The sorts that establish the canonical order (descending, word 0 first,
// words unsigned): the partition, the in-place radix sort on threads, the
// insertion sort, the order test and the merge sort.
#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>

#include "alloc.h"
#include "terms.h"
#include "jobs.h"

using namespace mulmod10::detail;

namespace mulmod10::detail {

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

} // namespace mulmod10::detail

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

namespace mulmod10::detail {

namespace {

// The sorted result is unique, so the method is free.  This is an in-place
// most-significant-digit radix sort on the bytes of the term words, taken in
// the order of the canonical comparison (word 0 first, each word from its top
// byte) and complemented, so that ascending byte values give the descending
// order.  Each level counts the byte values of a range and permutes the range
// into its buckets by swaps (every swap puts one vector in its bucket); the
// largest bucket goes on in the same loop and the others recurse, so the
// recursion is at most log2(n) deep.  Bytes on which a whole range agrees
// are skipped a word at a time.  Ranges of a few vectors are sorted by
// insertion; the scratch vector holds the vector being inserted.
struct vecarray {
    uint64_t *base;
    int32_t m;
    uint64_t *at(int64_t k) const { return base + size_t(k) * m; }
    // a comes before b in the canonical order
    bool before(const uint64_t *a, const uint64_t *b) const { return compareterms(m, a, b) > 0; }
};

// Ranges up to this size are sorted by insertion.
const int32_t insertlimit = 24;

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

// Byte d of a vector's key: byte 7 - d % 8 of word d / 8, complemented.
inline uint32_t keybyte(const uint64_t *t, int32_t d)
{
    return 255 - uint32_t(t[d >> 3] >> (56 - 8 * (d & 7)) & 255);
}

// The first key byte from d on at which some of the n vectors differ from
// the first one; 8m when they agree on all of them.
int32_t firstdiff(const vecarray &v, int32_t n, int32_t d)
{
    for (int32_t j = d >> 3; j < v.m; j++) {
        uint64_t first = v.at(0)[j], differ = 0;
        for (int32_t k = 1; k < n; k++) differ |= v.at(k)[j] ^ first;
        // Bytes before d within word j are shared already.
        if (j == d >> 3) differ &= ~uint64_t(0) >> (8 * (d & 7));
        if (differ) return 8 * j + __builtin_clzll(differ) / 8;
    }
    return 8 * v.m;
}

// Counts of the 256 byte values at key byte d of the n vectors.
void countbytes(const vecarray &v, int32_t n, int32_t d, int32_t *count)
{
    for (int32_t b = 0; b < 256; b++) count[b] = 0;
    for (int32_t k = 0; k < n; k++) count[keybyte(v.at(k), d)]++;
}

// Permutes the n vectors into the buckets of key byte d whose sizes count
// holds; start[b] receives where bucket b begins (start[256]: their total).
void permutebytes(const vecarray &v, int32_t d, const int32_t *count, int32_t *start)
{
    int32_t head[256];
    start[0] = 0;
    for (int32_t b = 0; b < 256; b++) start[b + 1] = start[b] + count[b];
    for (int32_t b = 0; b < 256; b++) head[b] = start[b];
    for (int32_t b = 0; b < 256; b++) {
        while (head[b] < start[b + 1]) {
            uint64_t *t = v.at(head[b]);
            uint32_t c = keybyte(t, d);
            while (int32_t(c) != b) {
                swapterms(v.m, t, v.at(head[c]++));
                c = keybyte(t, d);
            }
            head[b]++;
        }
    }
}

// Ranges up to this size of vectors of up to 4 words are sorted as
// fixed-width records by the library's sort (the canonical order is the
// descending lexicographic order of the words): on ranges that fit the
// caches it beats further radix levels, which short terms make many.
const int32_t recordlimit = 4096;

template <int32_t words> using record = std::array<uint64_t, size_t(words)>;

// The canonical order of records: a before b when its first differing word
// is greater (std::greater on arrays compares through a general loop).
template <int32_t words> bool before(const record<words> &a, const record<words> &b)
{
    for (size_t k = 0; k + 1 < size_t(words); k++)
        if (a[k] != b[k]) return a[k] > b[k];
    return a[size_t(words) - 1] > b[size_t(words) - 1];
}

template <int32_t words> void recordsort(uint64_t *vectors, int32_t n)
{
    record<words> *records = reinterpret_cast<record<words> *>(vectors);
    std::sort(records, records + n,
              [](const record<words> &a, const record<words> &b) { return before<words>(a, b); });
}

// recordsort for 1 to 4 words; false for wider vectors.
bool sortrecords(const vecarray &v, int32_t n)
{
    switch (v.m) {
    case 1: recordsort<1>(v.base, n); return true;
    case 2: recordsort<2>(v.base, n); return true;
    case 3: recordsort<3>(v.base, n); return true;
    case 4: recordsort<4>(v.base, n); return true;
    default: return false;
    }
}

void radixsort(vecarray v, int32_t n, int32_t d, uint64_t *scratch)
{
    while (n > insertlimit) {
        if (n <= recordlimit && sortrecords(v, n)) return;
        if (d >= 8 * v.m) return; // all equal
        int32_t count[256], start[257];
        countbytes(v, n, d, count);
        if (count[keybyte(v.at(0), d)] == n) {
            // One bucket: on to the first byte where the vectors differ.
            d = firstdiff(v, n, d + 1);
            continue;
        }
        permutebytes(v, d, count, start);
        int32_t largest = 0;
        for (int32_t b = 1; b < 256; b++)
            if (count[b] > count[largest]) largest = b;
        for (int32_t b = 0; b < 256; b++)
            if (b != largest && count[b] > 1)
                radixsort(vecarray{v.at(start[b]), v.m}, count[b], d + 1, scratch);
        v = vecarray{v.at(start[largest]), v.m};
        n = count[largest];
        d++;
    }
    insertall(v, n, scratch);
}

// The parallel sort shares out the same radix levels: a list of ranges still
// to sort, each larger than the grain.  A thread takes a range, splits it by
// one key byte, lists the buckets larger than the grain and sorts the others
// itself; the threads end when the list is empty and no range is being
// split.  The buckets of a range are disjoint, so the threads never touch
// the same vectors.
struct sortrange {
    int64_t first;
    int32_t n, d;
};

struct sortshare {
    vecarray v;
    int32_t grain;
    std::mutex lock;
    std::condition_variable wake;
    sortrange *ranges;  // pending ranges, a stack
    int32_t pending = 0, busy = 0;
};

// Splits range r by its first distinguishing byte; the large buckets go to
// the list, the small ones are sorted here.
void splitrange(sortshare &s, sortrange r, uint64_t *scratch)
{
    vecarray v{s.v.at(r.first), s.v.m};
    int32_t d = firstdiff(v, r.n, r.d);
    if (d >= 8 * v.m) return;
    int32_t count[256], start[257];
    countbytes(v, r.n, d, count);
    permutebytes(v, d, count, start);
    for (int32_t b = 0; b < 256; b++) {
        if (count[b] <= 1) continue;
        if (count[b] <= s.grain) {
            radixsort(vecarray{v.at(start[b]), v.m}, count[b], d + 1, scratch);
            continue;
        }
        std::lock_guard<std::mutex> hold(s.lock);
        s.ranges[s.pending++] = sortrange{r.first + start[b], count[b], d + 1};
        s.wake.notify_one();
    }
}

void sortworker(sortshare &s)
{
    uint64_t *scratch = array64u(uint32_t(s.v.m));
    std::unique_lock<std::mutex> hold(s.lock);
    for (;;) {
        s.wake.wait(hold, [&] { return s.pending > 0 || s.busy == 0; });
        if (s.pending == 0) break;
        sortrange r = s.ranges[--s.pending];
        s.busy++;
        hold.unlock();
        splitrange(s, r, scratch);
        hold.lock();
        if (--s.busy == 0 && s.pending == 0) s.wake.notify_all();
    }
    hold.unlock();
    release(scratch);
}

// The first level of the parallel sort while the vectors fit the scratch
// that the threads may take (16 MB each) is a sample sort: 255 splitters
// from an even sample, each thread classifies its slice by binary search
// among them and copies its vectors to their buckets in scratch, and the
// buckets become the first ranges of the list.  Splitters balance the
// buckets whatever the distribution of the bytes (short terms leave most
// top bytes 0).  Then the sorted vectors are copied back.
const size_t scratchperthread = size_t(16) << 20;
const int32_t buckets = 256;

// The bucket of t: the number of splitters that come before it.
uint8_t bucketof(const vecarray &splitters, const uint64_t *t)
{
    int32_t lo = 0, hi = buckets - 1;
    while (lo < hi) {
        int32_t mid = (lo + hi) / 2;
        if (splitters.before(splitters.at(mid), t))
            lo = mid + 1;
        else
            hi = mid;
    }
    return uint8_t(lo);
}

// 255 splitters in canonical order from an even sample of the n vectors.
uint64_t *drawsplitters(const vecarray &v, int32_t n)
{
    const int32_t samples = 16 * buckets;
    uint64_t *sample = array64u(uint32_t(samples * v.m));
    for (int32_t j = 0; j < samples; j++)
        moveterm(v.m, sample + size_t(j) * v.m, v.at(int32_t(int64_t(n) * j / samples)));
    uint64_t *scratch = array64u(uint32_t(v.m));
    radixsort(vecarray{sample, v.m}, samples, 0, scratch);
    release(scratch);
    uint64_t *splitters = array64u(uint32_t((buckets - 1) * v.m));
    for (int32_t j = 0; j < buckets - 1; j++)
        moveterm(v.m, splitters + size_t(j) * v.m, sample + size_t(16 * (j + 1)) * v.m);
    release(sample);
    return splitters;
}

void scatterfirst(sortshare &s, int32_t n, int32_t k, uint64_t *scratch)
{
    vecarray v = s.v;
    vecarray splitters{drawsplitters(v, n), v.m};
    uint8_t *which = static_cast<uint8_t *>(allocbytes(size_t(n)));
    // Per chunk and bucket: the count, then where the next one goes.
    int32_t chunks = chunksfor(k, n);
    int32_t (*count)[buckets] = static_cast<int32_t (*)[buckets]>(allocbytes(size_t(chunks) * buckets * 4));
    int64_t (*next)[buckets] = static_cast<int64_t (*)[buckets]>(allocbytes(size_t(chunks) * buckets * 8));
    auto classify = [&](int32_t, int32_t c) {
        for (int32_t b = 0; b < buckets; b++) count[c][b] = 0;
        for (int32_t i = slicestart(n, c, chunks); i < slicestart(n, c + 1, chunks); i++)
            count[c][which[i] = bucketof(splitters, v.at(i))]++;
    };
    eachchunk(k, chunks, classify);
    // Chunk c's vectors of bucket b go after every chunk's earlier buckets
    // and the earlier chunks' vectors of b.
    int64_t total = 0;
    for (int32_t b = 0; b < buckets; b++) {
        int64_t start = total;
        for (int32_t c = 0; c < chunks; c++) {
            next[c][b] = total;
            total += count[c][b];
        }
        if (total - start > 1) s.ranges[s.pending++] = sortrange{start, int32_t(total - start), 0};
    }
    auto scatter = [&](int32_t, int32_t c) {
        for (int32_t i = slicestart(n, c, chunks); i < slicestart(n, c + 1, chunks); i++)
            moveterm(v.m, scratch + size_t(next[c][which[i]]++) * v.m, v.at(i));
    };
    eachchunk(k, chunks, scatter);
    s.v.base = scratch;
    release(splitters.base);
    release(which);
    release(count);
    release(next);
}

void parallelsort(uint64_t *vectors, int32_t n, int32_t m, int32_t k)
{
    sortshare s;
    s.v = vecarray{vectors, m};
    s.grain = std::max(n / (8 * k), insertlimit);
    // Pending ranges are disjoint, and larger than the grain or buckets of
    // the first level.
    s.ranges = static_cast<sortrange *>(allocbytes(size_t(n / s.grain + buckets + 1) * sizeof(sortrange)));
    size_t bytes = size_t(n) * m * 8;
    uint64_t *scratch = bytes <= scratchperthread * size_t(k) ? array64u(uint32_t(size_t(n) * m))
                                                             : nullptr;
    if (scratch)
        scatterfirst(s, n, k, scratch);
    else
        s.ranges[s.pending++] = sortrange{0, n, 0};
    auto job = [&](int32_t) { sortworker(s); };
    parallel(k, job);
    if (scratch) {
        auto back = [&](int32_t, int32_t first, int32_t last) {
            size_t from = size_t(first) * size_t(m);
            std::memcpy(vectors + from, scratch + from, size_t(last - first) * size_t(m) * 8);
        };
        chunked(k, n, back);
        release(scratch);
    }
    release(s.ranges);
}

// 1 when the n vectors already stand in canonical order.
bool inorder(const uint64_t *vectors, int32_t n, int32_t m)
{
    for (int32_t k = 1; k < n; k++)
        if (compareterms(m, vectors + size_t(k - 1) * m, vectors + size_t(k) * m) < 0) return false;
    return true;
}

} // namespace

} // namespace mulmod10::detail

void vec2sort64s(uint64_t *vectors, int32_t n, int32_t m, uint64_t *scratch)
{
    checkatleast(n, 0, "vec2sort64s", "n");
    checkvectors(vectors, n, m, scratch, "vec2sort64s");
    // Files the program wrote itself come in canonical order: one scan.
    if (n < 2 || m <= 0 || inorder(vectors, n, m)) return;
    radixsort(vecarray{vectors, m}, n, 0, scratch);
}

void sortpoly(poly *f)
{
    checkpoly(f, "sortpoly", "f");
    int32_t m = termsize(f->nvars);
    // Below some 10^5 terms the threads cost more than they save.
    int32_t k = m > 0 ? threadsfor(f->nterms, 1 << 16) : 1;
    if (k > 1 && !inorder(f->terms, f->nterms, m)) {
        parallelsort(f->terms, f->nterms, m, k);
        return;
    }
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

namespace mulmod10::detail {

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

} // namespace mulmod10::detail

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
