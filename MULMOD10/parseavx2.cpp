// The parse kernel on AVX2: 64 bytes of tight terms of one word classified
// at once.
//
// A block starts at a variable's letter and is taken up to its last "*" or
// "+": its letters, digits and separators as bit masks, checked as a whole
// against the form letter-digits-separator (a first digit 1 to 9, at most 2
// digits, each number at most n), and at each separator's lane the number
// before it as its variable's bit number, from the digits' lanes.  Then one
// step per separator sets that bit into the term, held in a register; in a
// block without a "+" the term is stored once at its end, in one with a "+"
// at every step (a store, never a load), and a "+" moves on to the next
// term, without a branch.  The next block starts after the last separator.
// A block that is not of this form ends the run at the start of the term it
// falls in.
#include <immintrin.h>

#include <cstring>

#include "fieldops.h"
#include "parsekernels.h"

namespace mulmod10::detail {

namespace {

// The bytes of a block: 64, two registers.
const int32_t blockbytes = 64;

// The lanes of the block (lo, hi) where test is set, one bit a byte.
inline uint64_t mask(__m256i lo, __m256i hi)
{
    return uint64_t(uint32_t(_mm256_movemask_epi8(lo))) |
           uint64_t(uint32_t(_mm256_movemask_epi8(hi))) << 32;
}

inline __m256i bytes(int32_t c)
{
    return _mm256_set1_epi8(char(c));
}

// The lanes of v above top (unsigned, top below 255).
inline __m256i above(__m256i v, int32_t top)
{
    return _mm256_cmpeq_epi8(_mm256_max_epu8(v, bytes(top + 1)), v);
}

// v's bytes shift lanes up (1 or 2), the last of before entering lane 0.
template <int32_t shift> inline __m256i laneup(__m256i v, __m256i before)
{
    return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(before, v, 0x21), 16 - shift);
}

// One half of a block: its bytes' classes, and at each separator's lane
// whether the number before it is above n and its entry: the variable's bit
// number (value - 1, meaningful for 2 digits) and, in bit 7, whether the
// separator is a "+".
struct half {
    __m256i letters, digits, leading, pluses, separators, over, entry;
};

const int32_t plusbit = 0x80;

inline half classifyhalf(__m256i v, __m256i values, __m256i before, int32_t letter, int32_t n)
{
    half h;
    __m256i d = _mm256_sub_epi8(v, bytes('0'));
    h.letters = _mm256_cmpeq_epi8(v, bytes(letter));
    h.pluses = _mm256_cmpeq_epi8(v, bytes('+'));
    h.separators = _mm256_or_si256(_mm256_cmpeq_epi8(v, bytes('*')), h.pluses);
    h.digits = _mm256_cmpeq_epi8(_mm256_min_epu8(d, bytes(9)), d);
    __m256i first = _mm256_sub_epi8(d, bytes(1));
    h.leading = _mm256_cmpeq_epi8(_mm256_min_epu8(first, bytes(8)), first);
    // values: the digits' values, 0 in every other lane; the last digit one
    // lane below the separator.
    __m256i ones = laneup<1>(values, before), tens = laneup<2>(values, before);
    __m256i value = _mm256_add_epi8(ones, _mm256_add_epi8(_mm256_slli_epi16(tens, 3),
                                                         _mm256_slli_epi16(tens, 1)));
    h.over = above(value, n);
    __m256i index = _mm256_sub_epi8(value, bytes(1));
    h.entry = _mm256_or_si256(index, _mm256_and_si256(h.pluses, bytes(plusbit)));
    return h;
}

// One block of 64 bytes from a variable's letter, taken up to its last
// separator: its separators and "+" signs as bit masks and the entries at
// the separators' lanes.
struct block {
    uint64_t separators, pluses;
    alignas(32) unsigned char entry[blockbytes];
};

// The 64 bytes at p classified into b; whether the bytes up to the last
// separator are variables of the tight form, each at most n (at most 64: a
// number of 3 digits is above it).
inline bool classify(const unsigned char *p, int32_t letter, int32_t n, block &b)
{
    __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
    auto valuesof = [](__m256i v) {
        __m256i d = _mm256_sub_epi8(v, bytes('0'));
        return _mm256_and_si256(d, _mm256_cmpeq_epi8(_mm256_min_epu8(d, bytes(9)), d));
    };
    __m256i vlo = valuesof(lo), vhi = valuesof(hi);
    half a = classifyhalf(lo, vlo, _mm256_setzero_si256(), letter, n);
    half c = classifyhalf(hi, vhi, vlo, letter, n);
    uint64_t separators = mask(a.separators, c.separators);
    if (separators == 0) return false;
    int32_t last = 63 - __builtin_clzll(separators);
    uint64_t taken = last == 63 ? ~uint64_t(0) : (uint64_t(2) << last) - 1;
    uint64_t letters = mask(a.letters, c.letters) & taken, digits = mask(a.digits, c.digits) & taken;
    uint64_t leading = mask(a.leading, c.leading), over = mask(a.over, c.over);
    bool form = (letters | digits | separators) == taken && letters == (((separators << 1) | 1) & taken) &&
                ((letters << 1) & ~leading) == 0 && ((separators >> 1) & ~digits) == 0 &&
                (digits & (digits << 1) & (digits << 2)) == 0 &&
                (separators & over) == 0;
    if (!form) return false;
    _mm256_store_si256(reinterpret_cast<__m256i *>(b.entry), a.entry);
    _mm256_store_si256(reinterpret_cast<__m256i *>(b.entry + 32), c.entry);
    b.separators = separators;
    b.pluses = mask(a.pluses, c.pluses);
    return true;
}

// The separators of b to take when k terms are read and limit wanted: all,
// or up to the "+" that ends the limit-th term.
inline uint64_t upto(const block &b, int64_t k, int64_t limit)
{
    uint64_t pluses = b.pluses;
    for (int64_t i = k + 1; i < limit; i++) pluses &= pluses - 1;
    uint64_t lowest = pluses & (0 - pluses);
    return b.separators & (lowest | (lowest - 1));
}

// Terms of one word (n at most 64); wider ones take the scalar kernel, as
// fast on them (one step costs more than the bytes' scalar tests of a
// variable when it has to choose its word).  The blocks are classified one
// ahead of the steps through them, so that the entries a step loads were
// stored a block's steps before (a load of a byte just stored by a vector
// store waits for the store).
int64_t avx2run(const unsigned char *&start, const unsigned char *end, const tightform &form,
                uint64_t *vectors, int64_t limit)
{
    if (form.w != 1) return scalarkernel.run(start, end, form, vectors, limit);
    const unsigned char *p = start; // the block stepped through
    int64_t k = 0;                  // terms read; p is inside term k
    termword term;
    block blocks[2];
    int32_t at = 0;
    bool ahead = end - p >= blockbytes && classify(p, form.letter, form.n, blocks[at]);
    while (ahead && k < limit) {
        const block &b = blocks[at];
        const unsigned char *next = p + 64 - __builtin_clzll(b.separators);
        at ^= 1;
        ahead = end - next >= blockbytes && classify(next, form.letter, form.n, blocks[at]);
        uint64_t steps = b.separators;
        if (k + __builtin_popcountll(b.pluses) >= limit) steps = upto(b, k, limit);
        if (b.pluses == 0) {
            // Inside one term: its variables alone, the term stored once.
            for (uint64_t s = steps; s != 0; s &= s - 1) term.set(b.entry[__builtin_ctzll(s)]);
            vectors[k] = term.bits;
        } else {
            for (uint64_t s = steps; s != 0; s &= s - 1) {
                uint32_t entry = b.entry[__builtin_ctzll(s)];
                term.set(entry & (plusbit - 1));
                vectors[k] = term.bits;
                uint64_t plus = entry / plusbit;
                k += int64_t(plus);
                term.next(plus);
            }
        }
        uint64_t endings = steps & b.pluses;
        if (endings) start = p + (63 - __builtin_clzll(endings)) + 1;
        p = next;
    }
    // The term it stopped in, partly stored, is left zero.
    if (k < limit && p != start) vectors[k] = 0;
    return k;
}

} // namespace

const parsekernel avx2kernel = {"avx2", cpuavx2 | cpubmi2, avx2run};

} // namespace mulmod10::detail
