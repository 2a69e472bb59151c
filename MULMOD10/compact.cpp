// Compacted polynomials: terms that keep only the words of the full term
// vector in which some variable of the input falls, so that the cost of a
// run follows the variables used, not the variable count declared.  The
// factorizer runs on them with the progress lines and the draws of the full
// polynomial.
#include <cstdlib>

#include "internal.h"

namespace {

// The words kept while facpolykept runs on this thread.
thread_local const polywords *keptwords = nullptr;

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

const polywords *setkeptwords(const polywords *kept)
{
    const polywords *outer = keptwords;
    keptwords = compacted(kept) ? kept : nullptr;
    return outer;
}

const int32_t *keptnumbers()
{
    return keptwords ? keptwords->words : nullptr;
}

int32_t fullvariable(int32_t x)
{
    const polywords *kept = keptwords;
    if (!compacted(kept)) return x;
    // The index one past the variables, as the factorizer uses it for none.
    if (x >= 64 * kept->count) return kept->nvars;
    return kept->words[x / 64] * 64 + x % 64;
}

uint64_t *drawpoint(int32_t n)
{
    const polywords *kept = keptwords;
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

namespace {

// The kept words of one factorization on this thread; the outer words come
// back also when a call's failure is thrown out of it (kept may be gone then).
struct keptscope {
    const polywords *outer;
    explicit keptscope(const polywords *kept) : outer(setkeptwords(kept)) {}
    ~keptscope() { setkeptwords(outer); }
    keptscope(const keptscope &) = delete;
    keptscope &operator=(const keptscope &) = delete;
};

} // namespace

polylist *facpolykept(poly *f, const polywords *kept)
{
    keptscope scope(kept);
    return facpoly(f);
}

polylist *facpolykeptunsorted(poly *f, const polywords *kept, bool distinct)
{
    keptscope scope(kept);
    return facpolyunsorted(f, distinct);
}

void printpolykept(const poly *f, char letter, const polywords *kept)
{
    writepolywords(stdout, f, letter, compacted(kept) ? kept->words : nullptr);
}
