// Compacted polynomials: the full vector behind the terms in hand.
// Private to the library, its tests and benchmarks.
#ifndef MULMOD10_COMPACT_H
#define MULMOD10_COMPACT_H

#include <cstdint>
#include <functional>
#include <mutex>

#include "MULMOD10.h"
#include "run.h"

#pragma GCC visibility push(hidden)

namespace mulmod10::detail {

// The words of the full term vector that a reader meets, numbered in the
// order they first appear (on any thread), so that the terms can be stored
// on those words alone while the text is read once, whatever the variable
// count; when the read is over, the numbers are put in the order of the
// words, as compacted terms keep them.
struct wordtable {
    int32_t nvars;   // the full vector's variables
    int32_t *number; // of each full word: 1 + its number, 0 before it is met;
                     // null: no compacting (each word is its own number)
    int32_t *word;   // of each number: its full word
    int32_t count;   // numbers handed out
    int32_t room;    // room of word
    std::mutex lock; // held while a number is handed out
};

// Terms of this many words or more are compacted where a reader is asked
// to: below it, compacting costs more than it saves.
const int32_t compactwords = 5;

// The table for terms over nvars variables, compacting when they have
// keepfrom words or more; freewords releases what it holds.
void initwords(wordtable &t, int32_t nvars, int32_t keepfrom);
void freewords(wordtable &t);

// The number of full word j, which gets the next one when it is first met.
int32_t claimword(wordtable &t, int32_t j);

inline int32_t wordnumber(wordtable &t, int32_t j)
{
    if (t.number == nullptr) return j;
    int32_t s = __atomic_load_n(t.number + j, __ATOMIC_ACQUIRE);
    return s ? s - 1 : claimword(t, j);
}

// The bit of variable v in terms on t's numbers.
inline int32_t numberedbit(wordtable &t, int32_t v)
{
    return wordnumber(t, v >> 6) * 64 + v % 64;
}

// The words met, in increasing order, into kept (without words when the
// table does not compact or every word was met); from then on each word's
// number is its place among them, and rank (null, or t.count entries) gets
// each former number's new one.
void finishwords(wordtable &t, polywords *kept, int32_t *rank);

// The variables of the terms that kept describes: 64 per word kept, or the
// full count when none is dropped.
inline int32_t keptvars(const polywords &kept)
{
    return kept.words ? 64 * kept.count : kept.nvars;
}

// f's terms, of stride words each with the bits of t's number s in word s,
// rewritten as compacted terms in the words' order (finishwords's kept);
// f->nvars becomes keptvars(*kept).
void compactterms(poly *f, int32_t stride, wordtable &t, polywords *kept);

// Where a reader that stores every term at a fixed place puts a variable:
// word v/64 of the full vector, or the word that the table numbers for it,
// when that number is below room (a number at or above it sets overflow:
// the terms must be read again, wider; readonwords).
struct termsink {
    wordtable *table; // null: the full vector's words
    int32_t room;
    bool *overflow;
};

// setvariable for a word not numbered yet or numbered at or above room.
void setnumbered(const termsink &sink, uint64_t *vector, int64_t v);

// Variable v into vector through sink.
inline void setvariable(const termsink &sink, uint64_t *vector, int64_t v)
{
    uint64_t bit = uint64_t(1) << (v & 63);
    if (sink.table == nullptr) {
        vector[v >> 6] |= bit;
        return;
    }
    // The common case in one load and one test: a word numbered below room.
    uint32_t s = uint32_t(__atomic_load_n(sink.table->number + (v >> 6), __ATOMIC_ACQUIRE)) - 1;
    if (s < uint32_t(sink.room))
        vector[s] |= bit;
    else
        setnumbered(sink, vector, v);
}

// One pass of a reader over its whole text: the terms through the sink
// into f (w words a term; f->nterms set); false when this reader cannot
// decide the text.
using termspass = std::function<bool(const termsink &sink, poly *f, int32_t w)>;

// The terms of a text on the words that table numbers (a compacting table),
// compacted as kept then says: one pass that stores one word a term, the
// words numbered as they are met, which is all that a text whose variables
// fall in one word needs; when more are met, a second pass on as many words
// as were numbered (every word is numbered by then).  Null when a pass
// cannot decide the text.
poly *readonwords(wordtable &table, polywords *kept, const termspass &pass);

// The run on this thread, for the scope, with the terms compacted as kept
// says (null, or kept without words: full terms), as facpolykept runs.
class keptscope {
public:
    explicit keptscope(const polywords *kept);
    keptscope(const keptscope &) = delete;
    keptscope &operator=(const keptscope &) = delete;

private:
    runcontext rec;
    runscope installed;
};

// The run's kept words' full word numbers, or null.
const int32_t *keptnumbers();

// The variable x of the terms in hand as a variable of the full vector.
int32_t fullvariable(int32_t x);

// randbits(63, n) for the terms in hand: with words kept, the coordinates of
// the full vector's draws at the kept variables (1 past the last variable),
// the generator left as after every draw of the full vector.
uint64_t *drawpoint(int32_t n);

} // namespace mulmod10::detail

#pragma GCC visibility pop

#endif
