// Compacted polynomials: terms that keep only the words of the full term
// vector in which some variable of the input falls, so that the cost of a
// run follows the variables used, not the variable count declared.  The
// factorizer runs on them with the progress lines and the draws of the full
// polynomial.
#include <algorithm>
#include <cstdlib>

#include "run.h"
#include "failure.h"
#include "alloc.h"
#include "jobs.h"
#include "compact.h"

namespace mulmod10::detail {

namespace {

bool compacted(const polywords *kept)
{
    return kept != nullptr && kept->words != nullptr;
}

// a^e modulo 2^64.
uint64_t power(uint64_t a, uint64_t e)
{
    uint64_t r = 1;
    for (; e; e >>= 1, a *= a)
        if (e & 1) r *= a;
    return r;
}

} // namespace

// ---------------------------------------------------------------------------
//  Word tables
// ---------------------------------------------------------------------------

void initwords(wordtable &t, int32_t nvars, int32_t keepfrom)
{
    int32_t full = termsize(nvars);
    t.nvars = nvars;
    // Zero-filled by the system: only the pages of the words met are touched.
    t.number = full > 0 && full >= keepfrom
                   ? static_cast<int32_t *>(alloczero(size_t(full) * 4))
                   : nullptr;
    t.word = nullptr;
    t.count = 0;
    t.room = 0;
}

void freewords(wordtable &t)
{
    release(t.number);
    release(t.word);
    t.number = t.word = nullptr;
    t.count = t.room = 0;
}

int32_t claimword(wordtable &t, int32_t j)
{
    std::lock_guard<std::mutex> hold(t.lock);
    int32_t s = __atomic_load_n(t.number + j, __ATOMIC_ACQUIRE);
    if (s) return s - 1;
    if (t.count == t.room) {
        t.room = t.room ? 2 * t.room : 64;
        t.word = static_cast<int32_t *>(reallocbytes(t.word, size_t(t.room) * 4));
    }
    t.word[t.count] = j;
    __atomic_store_n(t.number + j, t.count + 1, __ATOMIC_RELEASE);
    return t.count++;
}

void finishwords(wordtable &t, polywords *kept, int32_t *rank)
{
    int32_t full = termsize(t.nvars);
    *kept = polywords{t.nvars, full, nullptr};
    if (t.number == nullptr) return;
    // The words met in increasing order (word 0 stands for none when no
    // variable was met: a compacted term has at least one word).
    int32_t count = t.count;
    int32_t *sorted = static_cast<int32_t *>(allocbytes(size_t(count > 0 ? count : 1) * 4));
    std::copy(t.word, t.word + count, sorted);
    std::sort(sorted, sorted + count);
    if (count == 0) sorted[0] = 0;
    for (int32_t k = 0; k < count; k++) t.number[sorted[k]] = k + 1;
    if (rank)
        for (int32_t s = 0; s < count; s++) rank[s] = t.number[t.word[s]] - 1;
    release(t.word);
    t.word = sorted;
    t.room = count > 0 ? count : 1;
    // Every word met: the terms are the full ones.
    if (count == full) return;
    kept->count = count > 0 ? count : 1;
    kept->words = static_cast<int32_t *>(allocbytes(size_t(kept->count) * 4));
    std::copy(sorted, sorted + kept->count, kept->words);
}

void compactterms(poly *f, int32_t stride, wordtable &t, polywords *kept)
{
    if (t.number == nullptr) {
        finishwords(t, kept, nullptr);
        return;
    }
    int32_t count = t.count;
    int32_t *rank = static_cast<int32_t *>(allocbytes(size_t(count > 0 ? count : 1) * 4));
    finishwords(t, kept, rank);
    int32_t width = termsize(keptvars(*kept));
    bool same = width == stride;
    for (int32_t s = 0; s < count && same; s++) same = rank[s] == s;
    if (!same) {
        // Word s of each term moves to word rank[s]; words at or above the
        // count hold no bit.
        uint32_t words = wordcount(f->nterms, width);
        uint64_t *out = static_cast<uint64_t *>(alloczero(size_t(words > 0 ? words : 1) * 8));
        int32_t k = threadsfor(int64_t(f->nterms) * width, int64_t(1) << 17);
        auto slice = [&](int32_t i) {
            int32_t first = slicestart(f->nterms, i, k), last = slicestart(f->nterms, i + 1, k);
            for (int32_t j = first; j < last; j++) {
                const uint64_t *from = f->terms + size_t(j) * size_t(stride);
                uint64_t *to = out + size_t(j) * size_t(width);
                for (int32_t s = 0; s < count; s++) to[rank[s]] = from[s];
            }
        };
        parallel(k, slice);
        release(f->terms);
        f->terms = out;
    }
    release(rank);
    f->nvars = keptvars(*kept);
}

// ---------------------------------------------------------------------------
//  Readers that store every term at a fixed place
// ---------------------------------------------------------------------------

// Out of line: the word's first meeting takes the table's lock.
__attribute__((noinline)) void setnumbered(const termsink &sink, uint64_t *vector, int64_t v)
{
    int32_t s = wordnumber(*sink.table, int32_t(v >> 6));
    if (s < sink.room)
        vector[s] |= uint64_t(1) << (v & 63);
    else if (!__atomic_load_n(sink.overflow, __ATOMIC_RELAXED))
        __atomic_store_n(sink.overflow, true, __ATOMIC_RELAXED);
}

poly *readonwords(wordtable &table, polywords *kept, const termspass &pass)
{
    bool overflow = false;
    int32_t room = 1;
    poly *f = newpoly(64, 0);
    bool read = pass(termsink{&table, room, &overflow}, f, room);
    if (read && overflow) {
        room = table.count;
        f->nvars = 64 * room;
        read = pass(termsink{&table, room, &overflow}, f, room);
    }
    if (!read) {
        freepoly(f);
        return nullptr;
    }
    compactterms(f, room, table, kept);
    return f;
}

// ---------------------------------------------------------------------------
//  The factorizer on compacted terms
// ---------------------------------------------------------------------------

keptscope::keptscope(const polywords *kept) : rec(currentrun()), installed(&rec)
{
    rec.kept = compacted(kept) ? kept : nullptr;
}

const int32_t *keptnumbers()
{
    const polywords *kept = currentrun().kept;
    return kept ? kept->words : nullptr;
}

int32_t fullvariable(int32_t x)
{
    const polywords *kept = currentrun().kept;
    if (!compacted(kept)) return x;
    // The index one past the variables, as the factorizer uses it for none.
    if (x >= 64 * kept->count) return kept->nvars;
    return kept->words[x / 64] * 64 + x % 64;
}

uint64_t *drawpoint(int32_t n)
{
    const polywords *kept = currentrun().kept;
    if (!compacted(kept)) return randbits(63, n);
    // randbits's own refusal of a generator that draws only 0 from some point.
    uint64_t &mult = multword(), &seed = seedword();
    if (mult % 2 == 0 || seed == 0) fail("randbits: mult must be odd and seed non-zero");
    // Draw i of randbits(63, nvars) follows 2i steps of the generator
    // (s -> mult*s): jump to the first draw of each kept word, take its 64
    // draws in turn, and leave the generator after the last draw of all.
    uint64_t *point = array64u(uint32_t(n));
    uint64_t twosteps = mult * mult, start = seed;
    for (int32_t k = 0; k < kept->count; k++) {
        int64_t first = int64_t(kept->words[k]) * 64;
        seed = start * power(twosteps, uint64_t(first));
        for (int32_t b = 0; b < 64; b++) {
            // Past the last variable no term has a bit: any non-zero
            // coordinate does.
            point[64 * k + b] = first + b < kept->nvars ? rand64u() & ~(uint64_t(1) << 63) : 1;
        }
    }
    seed = start * power(twosteps, uint64_t(kept->nvars));
    return point;
}

} // namespace mulmod10::detail
