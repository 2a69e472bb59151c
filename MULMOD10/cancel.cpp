// Cancelling equal terms in pairs when the terms stand in any order, so that
// the program's run needs no sort of its input: each term goes by a hash of
// it to a bucket of a few thousand terms, and each bucket through a table of
// its own, small enough for a core's cache, that finds the equal terms
// (compared in full, not by their hashes) and keeps their parity.  Threads
// share the passes over the terms by slices and the buckets by ranges, and
// the buckets list their terms slice by slice: the terms left are the same
// for every thread count.
#include <algorithm>
#include <cstring>

#include "internal.h"

namespace {

// A term in its bucket: the low 32 bits of its hash, and its index in f.
struct hashedterm {
    uint32_t print;
    int32_t index;
};

// Terms below which one thread does all.
const int32_t cancelgrain = 1 << 15;

// log2 of the bucket count: buckets of at most some 8192 terms, at most 2^13
// of them, so that a bucket's table of two slots a term fits a core's cache.
int32_t bucketbits(int32_t n)
{
    int32_t bits = 0;
    while (bits < 13 && (n >> bits) > 8192) bits++;
    return bits;
}

// One cancelling of f: its terms, the hash bits used, and the buckets.
struct cancelling {
    poly *f;
    int32_t w, k, bits;
    uint64_t mask;
    int32_t buckets;
    int32_t *next;        // k * buckets: slice t's terms in bucket b, then where its next goes
    int64_t *start;       // buckets + 1: where each bucket begins in entries
    hashedterm *entries;  // every term, bucket after bucket
    int32_t *dead;        // buckets: how many of each bucket's terms cancel
};

const uint64_t *termof(const cancelling &c, int64_t i)
{
    return c.f->terms + size_t(i) * size_t(c.w);
}

uint64_t hashof(const cancelling &c, int32_t i)
{
    return termhash(termof(c, i), c.w) & c.mask;
}

int32_t bucketof(const cancelling &c, uint64_t h)
{
    return c.bits ? int32_t(h >> (64 - c.bits)) : 0;
}

// Counts slice t's terms per bucket; false when one has bits at or above
// nvars.
bool countslice(cancelling &c, int32_t t)
{
    int32_t n = c.f->nvars, first = slicestart(c.f->nterms, t, c.k);
    int32_t last = slicestart(c.f->nterms, t + 1, c.k);
    uint64_t live = n % 64 ? (uint64_t(1) << (n % 64)) - 1 : ~uint64_t(0), above = 0;
    int32_t *count = c.next + size_t(t) * size_t(c.buckets);
    for (int32_t b = 0; b < c.buckets; b++) count[b] = 0;
    for (int32_t i = first; i < last; i++) {
        if (c.w > 0) above |= termof(c, i)[c.w - 1] & ~live;
        count[bucketof(c, hashof(c, i))]++;
    }
    return above == 0;
}

// Where each bucket begins, and where slice t's first term of it goes: after
// the earlier buckets and the earlier slices' terms of the same bucket.
void placebuckets(cancelling &c)
{
    int64_t total = 0;
    for (int32_t b = 0; b < c.buckets; b++) {
        c.start[b] = total;
        for (int32_t t = 0; t < c.k; t++) {
            int32_t &slot = c.next[size_t(t) * size_t(c.buckets) + size_t(b)];
            int32_t count = slot;
            slot = int32_t(total);
            total += count;
        }
    }
    c.start[c.buckets] = total;
}

void scatterslice(cancelling &c, int32_t t)
{
    int32_t *next = c.next + size_t(t) * size_t(c.buckets);
    for (int32_t i = slicestart(c.f->nterms, t, c.k); i < slicestart(c.f->nterms, t + 1, c.k); i++) {
        uint64_t h = hashof(c, i);
        c.entries[next[bucketof(c, h)]++] = hashedterm{uint32_t(h), i};
    }
}

// A slot's mark that its term has come an even number of times so far.
const uint64_t evenmark = uint64_t(1) << 31;

// The term index a slot holds (index + 1 in its low 31 bits).
int32_t slotindex(uint64_t slot)
{
    return int32_t((slot & (evenmark - 1)) - 1);
}

// The count terms of one bucket through a table of size slots (a power of
// two, at least twice count), each slot a term's print above its index + 1
// (0: empty) and its even mark.  The indices of the terms that cancel are
// written over the bucket's start, which has been read by then; their count.
int32_t cancelbucket(const cancelling &c, hashedterm *bucket, int32_t count, uint64_t *table,
                     uint64_t size)
{
    std::memset(table, 0, size_t(size) * 8);
    int32_t dead = 0;
    for (int32_t j = 0; j < count; j++) {
        hashedterm e = bucket[j];
        for (uint64_t i = e.print & (size - 1);; i = (i + 1) & (size - 1)) {
            uint64_t slot = table[i];
            if (slot == 0) {
                table[i] = uint64_t(e.print) << 32 | uint64_t(e.index + 1);
                break;
            }
            if (slot >> 32 == e.print &&
                compareterms(c.w, termof(c, slotindex(slot)), termof(c, e.index)) == 0) {
                // A repeat cancels; so does the first copy once the repeats
                // make an even count.
                table[i] = slot ^ evenmark;
                bucket[dead++].index = e.index;
                break;
            }
        }
    }
    if (dead > 0)
        for (uint64_t i = 0; i < size; i++)
            if (table[i] & evenmark) bucket[dead++].index = slotindex(table[i]);
    return dead;
}

// The smallest power of two of at least 2 * count slots.
uint64_t tablesize(int64_t count)
{
    uint64_t size = 2;
    while (size < uint64_t(2 * count)) size *= 2;
    return size;
}

// Buckets first .. last-1 through one table of this thread's.
void cancelbuckets(cancelling &c, int32_t first, int32_t last)
{
    int64_t most = 0;
    for (int32_t b = first; b < last; b++) most = std::max(most, c.start[b + 1] - c.start[b]);
    if (most == 0) return;
    uint64_t *table = array64u(uint32_t(tablesize(most)));
    for (int32_t b = first; b < last; b++) {
        int32_t count = int32_t(c.start[b + 1] - c.start[b]);
        c.dead[b] = count ? cancelbucket(c, c.entries + c.start[b], count, table, tablesize(count)) : 0;
    }
    release(table);
}

// Sets the bits of the cancelled terms of buckets first .. last-1 in gone
// (other threads set bits of the same words).
void markbuckets(const cancelling &c, int32_t first, int32_t last, uint64_t *gone)
{
    for (int32_t b = first; b < last; b++)
        for (int32_t j = 0; j < c.dead[b]; j++) {
            int32_t i = c.entries[c.start[b] + j].index;
            __atomic_fetch_or(gone + (i >> 6), uint64_t(1) << (i & 63), __ATOMIC_RELAXED);
        }
}

// f without the terms marked in gone, the others in their order: slices of
// whole words of gone, each copied by a thread to its place in a new array.
void dropgone(poly *f, const uint64_t *gone, int32_t k)
{
    int32_t n = f->nterms, words = (n + 63) / 64;
    size_t w = size_t(termsize(f->nvars));
    int32_t left[maxthreads + 1];
    auto bounds = [&](int32_t t) { return std::min(n, 64 * slicestart(words, t, k)); };
    auto count = [&](int32_t t) {
        left[t + 1] = bounds(t + 1) - bounds(t);
        for (int32_t j = bounds(t) / 64; j < bounds(t + 1) / 64 + (bounds(t + 1) % 64 != 0); j++)
            left[t + 1] -= __builtin_popcountll(gone[j]);
    };
    parallel(k, count);
    left[0] = 0;
    for (int32_t t = 0; t < k; t++) left[t + 1] += left[t];
    uint64_t *kept = left[k] > 0 ? array64u(wordcount(left[k], int64_t(w))) : nullptr;
    auto copy = [&](int32_t t) {
        uint64_t *out = kept + size_t(left[t]) * w;
        for (int32_t i = bounds(t); i < bounds(t + 1); i++)
            if (!(gone[i >> 6] >> (i & 63) & 1)) {
                moveterm(int32_t(w), out, f->terms + size_t(i) * w);
                out += w;
            }
    };
    parallel(k, copy);
    release(f->terms);
    f->terms = kept;
    f->nterms = left[k];
}

} // namespace

void cancelunsorted(poly *f, const char *who, uint64_t mask)
{
    int32_t n = f->nterms;
    int32_t k = threadsfor(n, cancelgrain), bits = bucketbits(n), buckets = 1 << bits;
    cancelling c{f, termsize(f->nvars), k, bits, mask, buckets,
                 static_cast<int32_t *>(allocbytes(size_t(k) * size_t(buckets) * 4)),
                 static_cast<int64_t *>(allocbytes(size_t(buckets + 1) * 8)), nullptr,
                 static_cast<int32_t *>(alloczero(size_t(buckets) * 4))};
    bool clean[maxthreads];
    auto count = [&](int32_t t) { clean[t] = countslice(c, t); };
    parallel(k, count);
    for (int32_t t = 0; t < k; t++)
        if (!clean[t]) failf("%s: f has a term with bits at or above nvars\n", who);
    placebuckets(c);
    c.entries = static_cast<hashedterm *>(allocbytes(size_t(n > 0 ? n : 1) * sizeof(hashedterm)));
    auto scatter = [&](int32_t t) { scatterslice(c, t); };
    parallel(k, scatter);
    release(c.next);
    auto tables = [&](int32_t t) {
        cancelbuckets(c, slicestart(buckets, t, k), slicestart(buckets, t + 1, k));
    };
    parallel(k, tables);
    int64_t dead = 0;
    for (int32_t b = 0; b < buckets; b++) dead += c.dead[b];
    if (dead > 0) {
        uint64_t *gone = static_cast<uint64_t *>(alloczero(size_t(n / 64 + 1) * 8));
        auto mark = [&](int32_t t) {
            markbuckets(c, slicestart(buckets, t, k), slicestart(buckets, t + 1, k), gone);
        };
        parallel(k, mark);
        release(c.entries);
        c.entries = nullptr;
        dropgone(f, gone, k);
        release(gone);
    }
    release(c.entries);
    release(c.start);
    release(c.dead);
}
