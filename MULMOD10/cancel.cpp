// Cancelling equal terms in pairs when the terms stand in any order, so that
// the program's run needs no sort of its input: each term goes by a hash of
// it to a bucket of a few thousand terms, and each bucket through a table of
// its own, small enough for a core's cache, that finds the equal terms
// (compared in full, not by their hashes) and keeps their parity.  Threads
// take the passes over the terms and over the buckets in chunks, and the
// buckets list their terms chunk by chunk, in the terms' order: the terms
// left are the same for every thread count.  The buckets' entries are held a
// group of buckets at a time in one block, reused from group to group, and
// each thread keeps one table for all its buckets.
#include <algorithm>
#include <cstring>

#include "failure.h"
#include "alloc.h"
#include "terms.h"
#include "jobs.h"

using namespace mulmod10::detail;

namespace mulmod10::detail {

namespace {

// A term in its bucket: the low 32 bits of its hash, and its index in f.
struct hashedterm {
    uint32_t print;
    int32_t index;
};

// Terms below which one thread does all.
const int32_t cancelgrain = 1 << 15;

// Terms from which the buckets go in two groups.
const int64_t halvesfrom = int64_t(1) << 26;

// Most buckets of one cancelling.
const int32_t maxbuckets = 1 << 10;

// log2 of the bucket count: buckets of at most some 8192 terms, so that a
// bucket's table of four slots a term fits a core's cache, but at most 2^10
// of them: more streams of entries for the scatter cost more than larger
// tables save.
int32_t bucketbits(int32_t n)
{
    int32_t bits = 0;
    while ((1 << bits) < maxbuckets && (n >> bits) > 8192) bits++;
    return bits;
}

// One cancelling of f: its terms, the hash bits used, and the buckets.
struct cancelling {
    poly *f;
    int32_t w, chunks, bits;
    uint64_t mask;
    int32_t buckets;
    int32_t *next;        // chunks * buckets: chunk t's terms in bucket b, then where its next goes
    int64_t *start;       // buckets + 1: where each bucket begins among all the entries
    hashedterm *entries;  // the entries of the buckets of one group, bucket after bucket
    int32_t group, groupend; // the buckets [group, groupend) whose entries are held
    int64_t held;         // entries held at most
    uint64_t *gone;       // a bit for each term that cancels
    uint64_t **tables;    // each thread's table, kept from bucket to bucket and group to group
    uint64_t *tablesizes; // and its slots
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

// Counts chunk t's terms per bucket; false when one has bits at or above
// nvars.
bool countchunk(cancelling &c, int32_t t)
{
    int32_t n = c.f->nvars, first = slicestart(c.f->nterms, t, c.chunks);
    int32_t last = slicestart(c.f->nterms, t + 1, c.chunks);
    uint64_t live = livebits(n), above = 0;
    int32_t *count = c.next + size_t(t) * size_t(c.buckets);
    for (int32_t b = 0; b < c.buckets; b++) count[b] = 0;
    for (int32_t i = first; i < last; i++) {
        if (c.w > 0) above |= termof(c, i)[c.w - 1] & ~live;
        count[bucketof(c, hashof(c, i))]++;
    }
    return above == 0;
}

// Where each bucket begins, and where chunk t's first term of it goes: after
// the earlier buckets and the earlier chunks' terms of the same bucket.
void placebuckets(cancelling &c)
{
    int64_t total = 0;
    for (int32_t b = 0; b < c.buckets; b++) {
        c.start[b] = total;
        for (int32_t t = 0; t < c.chunks; t++) {
            int32_t &slot = c.next[size_t(t) * size_t(c.buckets) + size_t(b)];
            int32_t count = slot;
            slot = int32_t(total);
            total += count;
        }
    }
    c.start[c.buckets] = total;
}

// Chunk t's terms of the group's buckets into their places in entries.
void scatterchunk(cancelling &c, int32_t t)
{
    int32_t *next = c.next + size_t(t) * size_t(c.buckets);
    int32_t first = slicestart(c.f->nterms, t, c.chunks);
    int32_t last = slicestart(c.f->nterms, t + 1, c.chunks);
    int64_t base = c.start[c.group];
    uint32_t group = uint32_t(c.group), width = uint32_t(c.groupend - c.group);
    for (int32_t i = first; i < last; i++) {
        uint64_t h = hashof(c, i);
        int32_t b = bucketof(c, h);
        if (uint32_t(b) - group < width) c.entries[next[b]++ - base] = hashedterm{uint32_t(h), i};
    }
}

// The buckets cut into at most groups groups of consecutive buckets, group g
// ending at the first bucket boundary at or past (g + 1) / groups of the
// entries (one bucket at least): each group's end into ends; their count.
int32_t groupbuckets(const cancelling &c, int32_t groups, int32_t *ends)
{
    int64_t total = c.start[c.buckets];
    int32_t count = 0;
    for (int32_t b = 0; b < c.buckets; count++) {
        int64_t upto = total * (count + 1) / groups;
        for (b++; b < c.buckets && c.start[b] < upto; b++) {
        }
        ends[count] = b;
    }
    return count;
}

// A slot's mark that its term has come an even number of times so far.
const uint64_t evenmark = uint64_t(1) << 31;

// The term index a slot holds (index + 1 in its low 31 bits).
int32_t slotindex(uint64_t slot)
{
    return int32_t((slot & (evenmark - 1)) - 1);
}

// How many terms ahead fetchahead looks.
const int32_t ahead = 8;

// Starts reading into the cache the term of e and the term that holds the
// slot where e's probe begins.
void fetchahead(const cancelling &c, hashedterm e, const uint64_t *table, uint64_t size)
{
    __builtin_prefetch(termof(c, e.index));
    uint64_t slot = table[e.print & (size - 1)];
    if (slot != 0) __builtin_prefetch(termof(c, slotindex(slot)));
}

// Marks term i in gone (other threads mark terms of the same words).
void markgone(const cancelling &c, int32_t i)
{
    __atomic_fetch_or(c.gone + (i >> 6), uint64_t(1) << (i & 63), __ATOMIC_RELAXED);
}

// The count terms of one bucket through a table of size slots (a power of
// two, at least four times count), each slot a term's print above its
// index + 1 (0: empty) and its even mark.  Marks the terms that cancel in gone; their
// count.
int32_t cancelbucket(const cancelling &c, const hashedterm *bucket, int32_t count, uint64_t *table,
                     uint64_t size)
{
    std::memset(table, 0, size_t(size) * 8);
    int32_t dead = 0;
    for (int32_t j = 0; j < count; j++) {
        // Once the bucket has shown a repeat, its later terms are likely
        // repeats too, whose comparison reads both terms from f: ask for
        // them a few terms ahead.
        if (dead > 0 && j + ahead < count) fetchahead(c, bucket[j + ahead], table, size);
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
                markgone(c, e.index);
                dead++;
                break;
            }
        }
    }
    if (dead > 0)
        for (uint64_t i = 0; i < size; i++)
            if (table[i] & evenmark) {
                markgone(c, slotindex(table[i]));
                dead++;
            }
    return dead;
}

// The smallest power of two of at least 4 * count slots: a table at most a
// quarter full, where a new term's probe (every term's, when none repeats)
// mostly ends at its first slot.
uint64_t tablesize(int64_t count)
{
    uint64_t size = 2;
    while (size < uint64_t(4 * count)) size *= 2;
    return size;
}

// Buckets first .. last-1 of the group held through thread t's table, grown
// to the largest of them; the count of terms that cancel.
int64_t cancelbuckets(cancelling &c, int32_t t, int32_t first, int32_t last)
{
    int64_t most = 0;
    for (int32_t b = first; b < last; b++) most = std::max(most, c.start[b + 1] - c.start[b]);
    if (most == 0) return 0;
    uint64_t *&table = c.tables[t];
    if (c.tablesizes[t] < tablesize(most)) {
        release(table);
        c.tablesizes[t] = tablesize(most);
        table = array64u(uint32_t(c.tablesizes[t]));
    }
    int64_t dead = 0;
    for (int32_t b = first; b < last; b++)
        if (int32_t count = int32_t(c.start[b + 1] - c.start[b]))
            dead += cancelbucket(c, c.entries + (c.start[b] - c.start[c.group]), count, table,
                                 tablesize(count));
    return dead;
}

// f without the terms marked in gone, the others in their order, in place:
// the gaps close chunk by chunk of whole words of gone, then the chunks'
// blocks move down in turn to stand one after the other.
void dropgone(poly *f, const uint64_t *gone, int32_t k)
{
    int32_t n = f->nterms, words = (n + 63) / 64, w = termsize(f->nvars);
    int32_t chunks = chunksfor(k, words);
    int32_t left[maxchunks];
    auto bound = [&](int32_t t) { return std::min(n, 64 * slicestart(words, t, chunks)); };
    auto close = [&](int32_t, int32_t t) {
        int32_t count = 0;
        for (int32_t i = bound(t); i < bound(t + 1); i++)
            if (!(gone[i >> 6] >> (i & 63) & 1))
                moveterm(w, f->terms + size_t(bound(t) + count++) * size_t(w),
                         f->terms + size_t(i) * size_t(w));
        left[t] = count;
    };
    eachchunk(k, chunks, close);
    int32_t kept = 0;
    for (int32_t t = 0; t < chunks; t++) {
        size_t bytes = size_t(left[t]) * size_t(w) * 8;
        if (bytes)
            std::memmove(f->terms + size_t(kept) * size_t(w),
                         f->terms + size_t(bound(t)) * size_t(w), bytes);
        kept += left[t];
    }
    f->nterms = kept;
    if (size_t(kept) * size_t(w) > 0) {
        f->terms = static_cast<uint64_t *>(reallocbytes(f->terms, size_t(kept) * size_t(w) * 8));
    } else {
        // No word left: no term array.
        release(f->terms);
        f->terms = nullptr;
    }
}

} // namespace

void cancelunsortedingroups(poly *f, const char *who, uint64_t mask, int32_t groups)
{
    int32_t n = f->nterms;
    int32_t k = threadsfor(n, cancelgrain), bits = bucketbits(n), buckets = 1 << bits;
    int32_t chunks = chunksfor(k, n > 0 ? n : 1);
    cancelling c{f, termsize(f->nvars), chunks, bits, mask, buckets,
                 static_cast<int32_t *>(allocbytes(size_t(chunks) * size_t(buckets) * 4)),
                 static_cast<int64_t *>(allocbytes(size_t(buckets + 1) * 8)), nullptr, 0, 0, 0,
                 static_cast<uint64_t *>(alloczero(size_t(n / 64 + 1) * 8)),
                 static_cast<uint64_t **>(alloczero(size_t(k) * sizeof(uint64_t *))),
                 static_cast<uint64_t *>(alloczero(size_t(k) * 8))};
    bool clean[maxchunks];
    auto count = [&](int32_t, int32_t t) { clean[t] = countchunk(c, t); };
    eachchunk(k, chunks, count);
    for (int32_t t = 0; t < chunks; t++)
        if (!clean[t]) failf("%s: f has a term with bits at or above nvars\n", who);
    placebuckets(c);
    // One group's entries at a time in one block: each group costs a pass
    // that hashes the terms again, but the block is touched once for all.
    int32_t ends[maxbuckets];
    int32_t parts = groupbuckets(c, groups, ends);
    c.held = 0;
    for (int32_t g = 0, from = 0; g < parts; from = ends[g++])
        c.held = std::max(c.held, c.start[ends[g]] - c.start[from]);
    c.entries = static_cast<hashedterm *>(allocbytes(size_t(c.held > 0 ? c.held : 1) * sizeof(hashedterm)));
    int64_t dead[maxthreads] = {};
    auto scatter = [&](int32_t, int32_t t) { scatterchunk(c, t); };
    auto tables = [&](int32_t t, int32_t first, int32_t last) {
        dead[t] += cancelbuckets(c, t, c.group + first, c.group + last);
    };
    for (int32_t g = 0; g < parts; g++) {
        c.group = g ? ends[g - 1] : 0;
        c.groupend = ends[g];
        eachchunk(k, chunks, scatter);
        chunked(k, c.groupend - c.group, tables);
    }
    for (int32_t t = 0; t < k; t++) release(c.tables[t]);
    release(c.tables);
    release(c.tablesizes);
    release(c.next);
    release(c.entries);
    release(c.start);
    if (std::any_of(dead, dead + k, [](int64_t d) { return d > 0; })) dropgone(f, c.gone, k);
    release(c.gone);
}

void cancelunsorted(poly *f, const char *who, uint64_t mask)
{
    // From 2^26 terms of one or two words on, the entries of half the terms
    // at a time, for the peak (2356 to 1974 MiB on 10^8 terms of two words):
    // the second group's pass, which hashes every term again, makes the
    // canceller take about twice its time when no page is fresh (micro
    // cancelhalves, 10^6 terms), which the fresh pages of the other half's
    // entries cost back only where the machine gives fresh pages slowly, so
    // it is kept for the largest inputs, where the peak matters most.  Wider
    // terms read again cost more than their smaller share of entries saves.
    bool halves = f->nterms >= halvesfrom && termsize(f->nvars) <= 2;
    cancelunsortedingroups(f, who, mask, halves ? 2 : 1);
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
    return runscan{f, who, termsize(n), livebits(n)};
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

// Whether terms first .. last-1 have no bits at or above nvars and each
// comes strictly before its successor (the one after last - 1 included).
bool strictrange(const runscan &scan, int32_t first, int32_t last)
{
    int32_t w = scan.w, n = scan.f->nterms;
    const uint64_t *t = scan.f->terms + size_t(first) * w;
    for (int32_t i = first; i < last; i++, t += w) {
        if (w > 0 && (t[w - 1] & ~scan.live) != 0) return false;
        if (i + 1 < n && compareterms(w, t, t + w) <= 0) return false;
    }
    return true;
}

// The usual case, distinct terms in canonical order, checked by all threads
// at once over chunks of f: nothing to cancel and nothing to refuse.  When
// false, the serial scan decides (and finds the first fault in order).
bool strictonthreads(const runscan &scan)
{
    int32_t n = scan.f->nterms, k = threadsfor(n, int64_t(1) << 15);
    if (k == 1) return false;
    bool strict[maxthreads];
    std::fill(strict, strict + k, true);
    auto chunk = [&](int32_t t, int32_t first, int32_t last) {
        strict[t] = strict[t] && strictrange(scan, first, last);
    };
    chunked(k, n, chunk);
    return std::all_of(strict, strict + k, [](bool b) { return b; });
}

} // namespace

void cancelpairs(poly *f, const char *who)
{
    runscan scan = scanof(f, who);
    if (strictonthreads(scan)) return;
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
    if (strictonthreads(scan)) return;
    for (int32_t i = 0, j; i < f->nterms; i = j) {
        j = runend(scan, i);
        if (j - i > 1) failf("%s: f must not repeat a term\n", who);
    }
}

} // namespace mulmod10::detail

void cancelpoly(poly *f)
{
    checkpoly(f, "cancelpoly", "f");
    cancelpairs(f, "cancelpoly");
}
