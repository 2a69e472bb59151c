// Algebra on term sets: operations on single variables and sets of variables
// (content, substitution of 0, derivative, projection, renumbering), and sums
// and products of whole polynomials, with the exponent form.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "failure.h"
#include "alloc.h"
#include "terms.h"
#include "jobs.h"
#include "passes.h"

using namespace mulmod10::detail;

namespace mulmod10::detail {

namespace {

// A record with an uninitialised array of exactly nterms terms, for results
// whose every word is written before they are returned.
poly *rawpoly(int32_t nvars, int32_t nterms)
{
    uint32_t words = wordcount(nterms, termsize(nvars));
    poly *f = newpoly(nvars, 0);
    f->nterms = nterms;
    f->terms = array64u(words);
    return f;
}

void rangecheck(const poly *f, int32_t x)
{
    if (x < 0 || x >= f->nvars) fail("evalto0: x is out of range");
}

// The single bit of variable x inside its word of a term vector.
uint64_t bitof(int32_t x)
{
    return uint64_t(1) << (x % 64);
}

// Term k of f.
const uint64_t *termat(const poly *f, int64_t k)
{
    return f->terms + size_t(k) * termsize(f->nvars);
}

// The count terms of f with (withx) or without bit x, each with bit x
// cleared, in f's order: f1 or f0 of f = f0 + x*f1.
poly *selectx(const poly *f, int32_t x, int32_t count, bool withx)
{
    int32_t w = termsize(f->nvars);
    size_t word = size_t(x / 64);
    uint64_t bit = bitof(x);
    uint64_t want = withx ? bit : 0;
    poly *g = rawpoly(f->nvars, count);
    uint64_t *out = g->terms;
    const uint64_t *t = f->terms;
    for (int32_t k = 0; k < f->nterms; k++, t += w) {
        if ((t[word] & bit) != want) continue;
        moveterm(w, out, t);
        out[word] &= ~bit;
        out += w;
    }
    return g;
}

// dst = src AND mask, term by term, for n terms of w words.
void andterms(uint64_t *dst, const uint64_t *src, const uint64_t *mask, int32_t n, int32_t w)
{
    for (int32_t k = 0; k < n; k++, dst += w, src += w)
        for (int32_t j = 0; j < w; j++) dst[j] = src[j] & mask[j];
}

// The refusal of a result whose term count leaves int32_t.
void termcheck(int64_t nterms, const char *line)
{
    if (nterms > INT32_MAX) fail(line);
}

// Bits 0..31 of a word spread to the even bits 0, 2, ..., 62 (bit b to 2b).
uint64_t spread(uint64_t x)
{
    x &= UINT64_C(0xffffffff);
    x = (x | x << 16) & UINT64_C(0x0000ffff0000ffff);
    x = (x | x << 8) & UINT64_C(0x00ff00ff00ff00ff);
    x = (x | x << 4) & UINT64_C(0x0f0f0f0f0f0f0f0f);
    x = (x | x << 2) & UINT64_C(0x3333333333333333);
    x = (x | x << 1) & UINT64_C(0x5555555555555555);
    return x;
}

// 2n, the nvars of the exponent form; refused where 2n, or 2n + 63 inside
// termsize, would overflow int32_t.
int32_t doubledvars(int32_t n)
{
    if (int64_t(n) * 2 > int64_t(INT32_MAX) - 63) fail("enlargepoly: too many variables");
    return 2 * n;
}

// The distinct terms of a stream, in order of first appearance: a growing
// array of kept terms and an open-addressed table over it.  A slot holds
// a 32-bit fingerprint of the term's hash above its number plus one (0 is
// empty); the table stays at most a quarter full, so that a lookup mostly
// ends at its first slot.  Hashing gives the distinct terms in time linear
// in the stream, so that only they are sorted.
struct distinctset {
    int32_t w, kept, room, most;
    uint64_t *terms;  // room terms, kept of them in use
    uint64_t *table;  // size slots, a power of two
    uint64_t size;
};

// The table is written (zeroed) before it is read: a page that is read
// first maps the shared zero page, and the write after it must then flush
// that mapping from every processor that runs one of the process's threads,
// which costs most where several inputs are factored side by side.
uint64_t *newtable(uint64_t size)
{
    auto *table = static_cast<uint64_t *>(allocbytes(size_t(size) * 8));
    std::memset(table, 0, size_t(size) * 8);
    return table;
}

// Room for up to most terms, most >= 1; starts small, as a projection is often far
// smaller than its polynomial.
distinctset newdistinct(int32_t most, int32_t w)
{
    int32_t room = most < 1024 ? most : 1024;
    return distinctset{w, 0, room, most, array64u(wordcount(room, w)), newtable(2048), 2048};
}

// Slot i of the table for hash h and term number k.
void place(distinctset &d, uint64_t h, int32_t k)
{
    uint64_t i = h & (d.size - 1);
    while (d.table[i] != 0) i = (i + 1) & (d.size - 1);
    d.table[i] = (h >> 32 << 32) | uint64_t(k + 1);
}

// The table at twice its size, every kept term placed again.
void growtable(distinctset &d)
{
    release(d.table);
    d.size *= 2;
    d.table = newtable(d.size);
    for (int32_t k = 0; k < d.kept; k++) place(d, termhash(d.terms + size_t(k) * d.w, d.w), k);
}

// Where the next term is written before keepifnew decides on it.
uint64_t *nextslot(distinctset &d)
{
    if (d.kept == d.room) {
        d.room = d.room > d.most / 2 ? d.most : 2 * d.room;
        uint64_t *more = array64u(wordcount(d.room, d.w));
        std::memcpy(more, d.terms, size_t(d.kept) * d.w * 8);
        release(d.terms);
        d.terms = more;
    }
    return d.terms + size_t(d.kept) * d.w;
}

// Keeps the term at nextslot unless an equal one is kept already; the
// number of the kept term equal to it.
int32_t keepifnew(distinctset &d, const uint64_t *t)
{
    uint64_t h = termhash(t, d.w), fingerprint = h >> 32;
    for (uint64_t i = h & (d.size - 1);; i = (i + 1) & (d.size - 1)) {
        uint64_t s = d.table[i];
        if (s == 0) break;
        int32_t k = int32_t(uint32_t(s) - 1);
        if (s >> 32 == fingerprint && compareterms(d.w, d.terms + size_t(k) * d.w, t) == 0)
            return k;
    }
    place(d, h, d.kept);
    d.kept++;
    if (uint64_t(d.kept) * 4 > d.size) growtable(d);
    return d.kept - 1;
}

// At most two masks are projected onto at once: a split's and its
// complement.
const int32_t mostmasks = 2;

// A set for each of the count masks, for the distinct values of f's terms.
void newsets(const poly *f, int32_t count, distinctset *sets)
{
    for (int32_t i = 0; i < count; i++) sets[i] = newdistinct(f->nterms, termsize(f->nvars));
}

// The distinct values of (term AND masks[i]) over terms first .. last-1 of
// f, for each of the count masks added to sets[i], in order of first
// appearance.  Neighbours in canonical order often agree on a mask: a value
// equal to the one before it is not looked up again.
void projectrange(const poly *f, const uint64_t *const *masks, int32_t count, int32_t first,
                  int32_t last, distinctset *sets)
{
    int32_t w = termsize(f->nvars);
    int32_t previous[mostmasks];
    for (int32_t i = 0; i < count; i++) previous[i] = -1;
    const uint64_t *t = f->terms + size_t(first) * w;
    for (int32_t k = first; k < last; k++, t += w)
        for (int32_t i = 0; i < count; i++) {
            distinctset &d = sets[i];
            uint64_t *slot = nextslot(d);
            andterms(slot, t, masks[i], 1, w);
            if (previous[i] >= 0 && compareterms(w, d.terms + size_t(previous[i]) * w, slot) == 0)
                continue;
            previous[i] = keepifnew(d, slot);
        }
}

// Terms below which one thread projects the whole polynomial.
const int32_t projectgrain = 1 << 15;

// The union of the parts' distinct terms (their order does not matter: the
// caller sorts them); the parts are released.
distinctset unite(distinctset *parts, int32_t k, int32_t stride, int32_t w)
{
    int32_t total = 0;
    for (int32_t t = 0; t < k; t++) {
        release(parts[t * stride].table);
        total += parts[t * stride].kept;
    }
    distinctset d = newdistinct(total, w);
    for (int32_t t = 0; t < k; t++) {
        const distinctset &part = parts[t * stride];
        for (int32_t j = 0; j < part.kept; j++) {
            uint64_t *slot = nextslot(d);
            moveterm(w, slot, part.terms + size_t(j) * w);
            keepifnew(d, slot);
        }
        release(part.terms);
    }
    return d;
}

// projectrange over all of f, on threads: each thread one slice of the
// terms, then for each mask the union of the slices' distinct terms.  Not in
// chunks, unlike the other passes: the copies of a projected value often lie
// near one another, and one slice a thread finds them in its own set, where
// chunks spread over the threads put them into several threads' sets, for
// the union to find again (1.3 times the processor time on 2^20 terms of 20
// binomial factors, 15 threads).
void projectthreads(const poly *f, const uint64_t *const *masks, int32_t count, distinctset *sets)
{
    int32_t k = threadsfor(f->nterms, projectgrain);
    if (k == 1) {
        newsets(f, count, sets);
        projectrange(f, masks, count, 0, f->nterms, sets);
        return;
    }
    distinctset parts[maxthreads][mostmasks];
    auto slice = [&](int32_t t) {
        int32_t first = slicestart(f->nterms, t, k), last = slicestart(f->nterms, t + 1, k);
        for (int32_t i = 0; i < count; i++) parts[t][i] = newdistinct(last - first, termsize(f->nvars));
        projectrange(f, masks, count, first, last, parts[t]);
    };
    parallel(k, slice);
    for (int32_t i = 0; i < count; i++)
        sets[i] = unite(&parts[0][i], k, mostmasks, termsize(f->nvars));
}

// The projections of f onto the count masks, into out[i], each in canonical
// order.
void projectmasks(const poly *f, const uint64_t *const *masks, int32_t count, poly **out)
{
    int32_t w = termsize(f->nvars);
    // Without terms nothing is projected; without words every term is the
    // constant 1.
    if (f->nterms == 0 || w == 0) {
        for (int32_t i = 0; i < count; i++) out[i] = rawpoly(f->nvars, f->nterms == 0 ? 0 : 1);
        return;
    }
    distinctset sets[mostmasks];
    projectthreads(f, masks, count, sets);
    for (int32_t i = 0; i < count; i++) {
        distinctset &d = sets[i];
        release(d.table);
        poly *g = rawpoly(f->nvars, d.kept);
        std::memcpy(g->terms, d.terms, size_t(d.kept) * w * 8);
        release(d.terms);
        mergesort(g);
        out[i] = g;
    }
}

// all &= and any |= every term of first .. last-1 of f (w words each).  A
// column of words at a time over blocks of about 32 KB of terms, so that a
// word's two accumulators stay in registers and the block in the cache.
void foldrange(const poly *f, int32_t first, int32_t last, uint64_t *all, uint64_t *any)
{
    int32_t w = termsize(f->nvars);
    int32_t block = w > 0 && w < 4096 ? 4096 / w : 1;
    for (int32_t b = first; b < last; b += block) {
        int32_t end = last - b < block ? last : b + block;
        for (int32_t j = 0; j < w; j++) {
            uint64_t a = all[j], o = any[j];
            const uint64_t *t = f->terms + size_t(b) * w + j;
            for (int32_t k = b; k < end; k++, t += w) {
                a &= *t;
                o |= *t;
            }
            all[j] = a;
            any[j] = o;
        }
    }
}

// w words of all ones at all, of zeros at any: the folds of no terms.
void foldstart(uint64_t *all, uint64_t *any, int32_t w)
{
    for (int32_t j = 0; j < w; j++) {
        all[j] = ~uint64_t(0);
        any[j] = 0;
    }
}

} // namespace

// ---------------------------------------------------------------------------
//  Variable operations
// ---------------------------------------------------------------------------

void foldterms(const poly *f, uint64_t *all, uint64_t *any)
{
    int32_t w = termsize(f->nvars);
    foldstart(all, any, w);
    int32_t k = threadsfor(int64_t(f->nterms) * w, int64_t(1) << 17);
    if (k == 1) {
        foldrange(f, 0, f->nterms, all, any);
        return;
    }
    // Each thread folds its chunks into words of its own; AND and OR are
    // associative and commutative, so the chunks' folds combine to the whole
    // one's wherever they ran.
    uint64_t *parts = array64u(wordcount(2 * int64_t(k), w));
    for (int32_t t = 0; t < k; t++) foldstart(parts + 2 * size_t(t) * w, parts + (2 * size_t(t) + 1) * w, w);
    auto chunk = [&](int32_t t, int32_t first, int32_t last) {
        uint64_t *a = parts + 2 * size_t(t) * w;
        foldrange(f, first, last, a, a + w);
    };
    chunked(k, f->nterms, chunk);
    for (int32_t t = 0; t < k; t++) {
        const uint64_t *a = parts + 2 * size_t(t) * w, *o = a + w;
        for (int32_t j = 0; j < w; j++) {
            all[j] &= a[j];
            any[j] |= o[j];
        }
    }
    release(parts);
}

poly *contentandvars(const poly *f, uint64_t *vars)
{
    poly *c = rawpoly(f->nvars, 1);
    foldterms(f, c->terms, vars);
    return c;
}

} // namespace mulmod10::detail

poly *xfactors(const poly *f)
{
    checkpoly(f, "xfactors", "f");
    uint64_t *vars = array64u(uint32_t(termsize(f->nvars)));
    poly *c = contentandvars(f, vars);
    release(vars);
    return c;
}

poly *divxfactors(const poly *f)
{
    checkpoly(f, "divxfactors", "f");
    int32_t w = termsize(f->nvars);
    poly *c = xfactors(f);
    for (int32_t j = 0; j < w; j++) c->terms[j] = ~c->terms[j];
    poly *g = rawpoly(f->nvars, f->nterms);
    andterms(g->terms, f->terms, c->terms, f->nterms, w);
    freepoly(c);
    return g;
}

int32_t numxterms(const poly *f, int32_t x)
{
    checkpoly(f, "numxterms", "f");
    rangecheck(f, x);
    int32_t w = termsize(f->nvars);
    uint64_t bit = bitof(x);
    int32_t count = 0;
    const uint64_t *t = f->terms + (f->nterms ? x / 64 : 0);
    for (int32_t k = 0; k < f->nterms; k++, t += w) count += (*t & bit) != 0;
    return count;
}

poly *evalxto0(const poly *f, int32_t x)
{
    checkpoly(f, "evalxto0", "f");
    int32_t withx = numxterms(f, x);
    return selectx(f, x, f->nterms - withx, false);
}

poly *diffpoly(const poly *f, int32_t x)
{
    checkpoly(f, "diffpoly", "f");
    return selectx(f, x, numxterms(f, x), true);
}

poly *coeff(const poly *f, int32_t x)
{
    checkpoly(f, "coeff", "f");
    return diffpoly(f, x);
}

int32_t haspoly(const poly *f, int32_t x)
{
    checkpoly(f, "haspoly", "f");
    if (x < 0 || x >= f->nvars) return 0;
    int32_t w = termsize(f->nvars);
    uint64_t bit = bitof(x);
    for (int32_t k = 0; k < f->nterms; k++)
        if (f->terms[size_t(k) * w + x / 64] & bit) return 1;
    return 0;
}

uint64_t *indetspoly(const poly *f)
{
    checkpoly(f, "indetspoly", "f");
    uint32_t w = uint32_t(termsize(f->nvars));
    uint64_t *all = array64u(w), *any = array64u(w);
    foldterms(f, all, any);
    release(all);
    return any;
}

poly *project(const poly *f, const uint64_t *mask)
{
    checkpoly(f, "project", "f");
    checkarray(mask, termsize(f->nvars), "project", "mask");
    poly *g;
    projectmasks(f, &mask, 1, &g);
    return g;
}

namespace mulmod10::detail {

void projectpair(const poly *f, const uint64_t *mask, poly **g, poly **h)
{
    uint32_t w = uint32_t(termsize(f->nvars));
    uint64_t *complement = array64u(w);
    for (uint32_t j = 0; j < w; j++) complement[j] = ~mask[j];
    const uint64_t *masks[2] = {mask, complement};
    poly *both[2];
    projectmasks(f, masks, 2, both);
    release(complement);
    *g = both[0];
    *h = both[1];
}

} // namespace mulmod10::detail

void shiftbits(uint64_t *v, int32_t w, int32_t s)
{
    if (s < 0) fail("shiftbits s must be nonnegative");
    checkatleast(w, 0, "shiftbits", "w");
    checkarray(v, w, "shiftbits", "v");
    if (s >= 64) {
        int32_t q = s / 64;
        if (q >= w) q = w;
        for (int32_t i = w - 1; i >= q; i--) v[i] = v[i - q];
        for (int32_t i = 0; i < q; i++) v[i] = 0;
        s %= 64;
    }
    if (s > 0 && w >= 1) {
        for (int32_t i = w - 1; i >= 1; i--) v[i] = v[i] << s | v[i - 1] >> (64 - s);
        v[0] <<= s;
    }
}

void shiftpoly(poly *f, int32_t s)
{
    checkpoly(f, "shiftpoly", "f");
    int32_t w = termsize(f->nvars);
    for (int32_t k = 0; k < f->nterms; k++) shiftbits(f->terms + size_t(k) * w, w, s);
}

// ---------------------------------------------------------------------------
//  Sums, products and the exponent form
// ---------------------------------------------------------------------------

int32_t equalpoly(const poly *f, const poly *g)
{
    checkpoly(f, "equalpoly", "f");
    checkpoly(g, "equalpoly", "g");
    if (f->nvars != g->nvars) fail("addpoly: f and g must have same variables");
    if (f->nterms != g->nterms) return 0;
    size_t bytes = size_t(f->nterms) * termsize(f->nvars) * 8;
    return bytes == 0 || std::memcmp(f->terms, g->terms, bytes) == 0;
}

// A merge of the two descending lists; equal terms cancel in pairs.
poly *addpoly(const poly *f, const poly *g)
{
    checkpoly(f, "addpoly", "f");
    checkpoly(g, "addpoly", "g");
    if (f->nvars != g->nvars) fail("addpoly: f and g must have same variables");
    termcheck(int64_t(f->nterms) + g->nterms, "addpoly: result has too many terms");
    int32_t w = termsize(f->nvars);
    poly *h = rawpoly(f->nvars, f->nterms + g->nterms);
    int32_t i = 0, j = 0, k = 0;
    while (i < f->nterms && j < g->nterms) {
        int32_t c = compareterms(w, termat(f, i), termat(g, j));
        if (c < 0)
            moveterm(w, h->terms + size_t(k++) * w, termat(g, j++));
        else if (c > 0)
            moveterm(w, h->terms + size_t(k++) * w, termat(f, i++));
        else
            i++, j++;
    }
    for (; i < f->nterms; i++) moveterm(w, h->terms + size_t(k++) * w, termat(f, i));
    for (; j < g->nterms; j++) moveterm(w, h->terms + size_t(k++) * w, termat(g, j));
    h->nterms = k;
    if (k == 0) {
        // The zero polynomial has no term array.
        release(h->terms);
        h->terms = nullptr;
    }
    return h;
}

poly *mulpoly(const poly *f, const poly *g)
{
    checkpoly(f, "mulpoly", "f");
    checkpoly(g, "mulpoly", "g");
    if (f->nvars != g->nvars) fail("mulpoly: f and g must have same variables");
    termcheck(int64_t(f->nterms) * g->nterms, "mulpoly: result has too many terms");
    int32_t w = termsize(f->nvars);
    poly *h = rawpoly(f->nvars, f->nterms * g->nterms);
    uint64_t *out = h->terms;
    for (int32_t b = 0; b < g->nterms; b++) {
        const uint64_t *t = termat(g, b);
        for (int32_t a = 0; a < f->nterms; a++, out += w) {
            const uint64_t *s = termat(f, a);
            for (int32_t j = 0; j < w; j++) out[j] = s[j] | t[j];
        }
    }
    sortpoly(h);
    return h;
}

poly *enlargepoly(const poly *f)
{
    checkpoly(f, "enlargepoly", "f");
    int32_t w = termsize(f->nvars);
    poly *e = rawpoly(doubledvars(f->nvars), f->nterms);
    int32_t we = termsize(e->nvars);
    const uint64_t *t = f->terms;
    uint64_t *out = e->terms;
    for (int32_t k = 0; k < f->nterms; k++, t += w, out += we)
        for (int32_t j = 0; j < w; j++) {
            // Exponent word 2j+1 is missing only where the top half of the
            // last plain word lies above nvars and holds no variable.
            out[2 * j] = spread(t[j]);
            if (2 * j + 1 < we) out[2 * j + 1] = spread(t[j] >> 32);
        }
    return e;
}

// Words are added as integers: the fields of enlargepoly are 0 or 1, so every
// field of a sum is at most 2 and never carries into its neighbour.
poly *mulpoly2(const poly *f, const poly *g)
{
    checkpoly(f, "mulpoly2", "f");
    checkpoly(g, "mulpoly2", "g");
    if (f->nvars != g->nvars) fail("mulpoly: f and g must have same variables");
    int64_t nterms = int64_t(f->nterms) * g->nterms;
    termcheck(nterms, "mulpoly: result has too many terms");
    int32_t nvars = doubledvars(f->nvars);
    int32_t we = termsize(nvars);
    wordcount(nterms, we);
    if (nterms == 0) return newpoly(nvars, 0);
    poly *ef = enlargepoly(f);
    poly *eg = enlargepoly(g);
    poly *h = rawpoly(nvars, int32_t(nterms));
    uint64_t *out = h->terms;
    for (int32_t b = 0; b < eg->nterms; b++) {
        const uint64_t *t = termat(eg, b);
        for (int32_t a = 0; a < ef->nterms; a++, out += we) {
            const uint64_t *s = termat(ef, a);
            for (int32_t j = 0; j < we; j++) out[j] = s[j] + t[j];
        }
    }
    sortpoly(h);
    freepoly(ef);
    freepoly(eg);
    return h;
}

void printpoly2(const poly *f, char letter)
{
    checkpoly(f, "printpoly2", "f");
    int32_t nfields = f->nvars / 2;
    for (int32_t k = 0; k < f->nterms; k++) {
        const uint64_t *t = termat(f, k);
        bool first = true;
        for (int32_t i = 0; i < nfields; i++) {
            int32_t e = int32_t(t[i / 32] >> (2 * (i % 32)) & 3);
            if (e == 0) continue;
            if (!first) std::putchar('*');
            first = false;
            if (e == 1)
                std::printf("%c%d", letter, i);
            else
                std::printf("%c%d^%d", letter, i, e);
        }
        if (first) std::putchar('1');
        if (k + 1 < f->nterms) std::putchar('+');
    }
    std::puts(f->nterms ? ";" : "0;");
}
