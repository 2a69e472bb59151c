/*
 * MULMOD10 — multilinear polynomials over GF(2) and their factorization.
 *
 * A polynomial is a list of monomials, each a product of distinct variables
 * with coefficient 1.  A monomial (term vector) is termsize(nvars) words;
 * bit i (bit i mod 64 of word i/64) stands for x(i+1), no bit set is 1.
 *
 * Conventions
 *   - Counts and sizes are int32_t, term words and field elements uint64_t.
 *   - Variables are passed as 0-based bit numbers; text numbers them from 1.
 *   - An operation that returns a poly or an array returns a new one owned by
 *     the caller and leaves its arguments unchanged, unless it says otherwise.
 *   - Failures are reported, never returned: bad input or a failed allocation
 *     prints one line on standard output and ends the process with status 1.
 *   - Every operation checks what its contract asks of its arguments: a null
 *     polynomial, array or file, a record with negative counts or without its
 *     term array, a negative count or index is refused with one line that
 *     names the operation and the argument ("setbit: i must be >= 0").
 *     Pointers that are not null are trusted to hold the words named.
 *   - Arrays of zero length are never allocated; their pointer is null.
 *   - One term array holds fewer than 2^29 words; larger requests are refused.
 *
 * The header is plain C and may be included from C or C++.
 */
#ifndef MULMOD10_H
#define MULMOD10_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
#define MULMOD10_NORETURN [[noreturn]]
extern "C" {
#else
#define MULMOD10_NORETURN _Noreturn
#endif

/* ------------------------------------------------------------------------ */
/*  Records                                                                 */
/* ------------------------------------------------------------------------ */

/* f = sum of nterms monomials; terms holds nterms * termsize(nvars) words,
 * null when that product is 0.  nterms = 0 is the zero polynomial. */
typedef struct poly {
    int32_t nvars;
    int32_t nterms;
    uint64_t *terms;
} poly;

/* One node of a factor list; the list owns its factors.  Empty list = null. */
typedef struct polylist {
    poly *factor;
    struct polylist *next;
} polylist;

/* Largest word count of one array, plus one: arrays hold fewer words. */
#define MAXWORDS (UINT32_C(1) << 29)

/* ------------------------------------------------------------------------ */
/*  Threads                                                                 */
/* ------------------------------------------------------------------------ */

/* The threads that reading, sorting and factoring may use from now on:
 * n >= 1 (1 is one thread), or n <= 0 for the processors available to the
 * process.  Returns the count in force.  Every result and every printed
 * line is the same for every count. */
int32_t setthreads(int32_t n);

/* ------------------------------------------------------------------------ */
/*  Store: records, growth, release                                         */
/* ------------------------------------------------------------------------ */

/* Words per term vector: (nvars + 63) / 64. */
int32_t termsize(int32_t nvars);

/* New array of count words, uninitialised; null when count is 0. */
uint64_t *array64u(uint32_t count);

/* New poly with nterms zero terms; terms is null when nterms*termsize is 0. */
poly *newpoly(int32_t nvars, int32_t nterms);

/* Releases f's term array, then the record; null does nothing. */
void freepoly(poly *f);

/* New poly with its own copy of f's first nterms terms. */
poly *copypoly(const poly *f);

/* New poly of m terms: f's first min(m, f.nterms) terms, then zero terms.
 * Consumes f. */
poly *resizepoly(poly *f, int32_t m);

/* New list node: factor in front of next. */
polylist *conspoly(poly *factor, polylist *next);

/* first followed by second; nodes are linked, not copied. */
polylist *joinpoly(polylist *first, polylist *second);

/* Releases every node of list and the factor it holds. */
void freepolylist(polylist *list);

/* vector |= x(i+1). */
void setbit(int32_t i, uint64_t *vector);

/* 1 if f is exactly one term with every word zero (the constant 1), else 0. */
int32_t isonepoly(const poly *f);

/* ------------------------------------------------------------------------ */
/*  Store: canonical order (descending, word 0 first, words unsigned)       */
/* ------------------------------------------------------------------------ */

/* Sorts f's terms into canonical order in place. */
void sortpoly(poly *f);

/* Sorts n vectors of m words into canonical order in place;
 * scratch has room for one vector.  O(n log n), allocates nothing. */
void vec2sort64s(uint64_t *vectors, int32_t n, int32_t m, uint64_t *scratch);

/* Partitions n >= 1 vectors around the one at n/2 and returns its final
 * index h: [0,h) greater than the pivot, (h,n) less than or equal to it. */
int32_t vec2partition64s(uint64_t *vectors, int32_t n, int32_t m, uint64_t *scratch);

/* -1 if a < b, 0 if a = b, 1 if a > b (positive: a comes first). */
int32_t compare(int32_t w, const uint64_t *a, const uint64_t *b);

/* a <-> b. */
void sortswap(int32_t w, uint64_t *a, uint64_t *b);

/* a = b. */
void sortmove(int32_t w, uint64_t *a, const uint64_t *b);

/* Sorts f's terms into canonical order by insertion, in place. */
void insertionsort(poly *f);

/* 1 if f's terms are in canonical order (equal neighbours allowed), else 0. */
int32_t issorted(const poly *f);

/* f as a polynomial over GF(2), in place: of each run of k equal terms
 * (f in canonical order) one stays when k is odd, none when k is even.
 * Linear time; with no term left, terms becomes null. */
void cancelpoly(poly *f);

/* Sorts the n terms of a (w words each) with scratch s of n*w words. */
void mergesort2(int32_t w, int32_t n, uint64_t *a, uint64_t *s);

/* Sorts f: sortpoly below 50 terms, mergesort2 from 50 on. */
void mergesort(poly *f);

/* ------------------------------------------------------------------------ */
/*  Text format                                                             */
/* ------------------------------------------------------------------------ */

/* Reader state: one reader at a time. */
extern char buffer[1024];   /* current piece of a line, 0-terminated */
extern int32_t bindex;      /* next index in buffer; 1023: read a new piece */
extern int8_t lastch;       /* look-ahead character; -1 at end of input */
extern int32_t symbol;      /* code of the last token read */
extern char variable;       /* the file's variable letter; '0' before it */

/* bindex = 1023, lastch = first character (caller sets variable = '0'). */
void readinit(FILE *file);

/* Next character 1..254 with comments removed, or -1 at end of input.  The
 * file is read a piece at a time as fgets reads it (up to and including a
 * newline, at most 1023 bytes); a 0 byte outside a comment drops the rest of
 * its piece.  A read that fails (the stream's error flag set) is no end of
 * input: "readpoly: cannot read the file: REASON", the file closed, exit 1,
 * here and in every reader below. */
int32_t fgetchar(FILE *file);

/* Next token: 0 end, -1 '+', -2 '*', -3 '1', k >= 1 variable k. */
int32_t getsym(FILE *file);

/* Prints "generror: expecting <what> but got <lastch>", closes file, exit 1. */
MULMOD10_NORETURN void generror(FILE *file, const char *what);

/* Reads one term into vector (termsize(n) words); its end token in symbol. */
void readterm(FILE *file, int32_t n, uint64_t *vector);

/* Reads the polynomial up to the first ';' or end; canonical order. */
poly *readpoly(FILE *file, int32_t n);

/* readinit and readpoly on a file not read yet, with the library's threads
 * on a regular file: the same polynomial, reader state and diagnostics. */
poly *readpolyparallel(FILE *file, int32_t n);

/* Which words of the full term vector over nvars variables the terms of a
 * compacted polynomial keep: its word k is full word words[k] (count of
 * them, increasing), and its nvars is 64 * count.  words is null when the
 * polynomial is not compacted (count = termsize(nvars)). */
typedef struct polywords {
    int32_t nvars;
    int32_t count;
    int32_t *words;
} polywords;

/* readpolyparallel, but terms of more than 4 words keep only the words in
 * which the file's variables fall, every other word dropped.  *kept says
 * which words stay; the caller frees kept->words.  The compacted terms keep
 * the canonical order. */
poly *readpolykept(FILE *file, int32_t n, polywords *kept);

/* 1 if the low byte of ch is an ASCII letter / a decimal digit, else 0. */
int32_t isletter(int32_t ch);
int32_t isnumber(int32_t ch);

/* Prints f as "x1*x2+x3+1;\n" with the given letter; "0;\n" for zero. */
void printpoly(const poly *f, char letter);

/* ------------------------------------------------------------------------ */
/*  Other notations: Boolean-polynomial lines, monomial lists, bit strings  */
/* ------------------------------------------------------------------------ */

/* These readers keep their state in the records below (no module state, so
 * several may run at once), report syntax errors to their caller in a
 * readfault instead of ending the process, and share the store's limits and
 * its "out of memory" exit.  Equal monomials cancel in pairs (x + x = 0), so
 * a polynomial read may be zero. */

/* Where and why a reader stopped: 1-based line and column (0: no place),
 * the byte there (0..255; -1 the end of the line), and the message, which
 * shows that byte visibly and ends with a hint where one is clear. */
typedef struct readfault {
    int32_t line;
    int32_t column;
    int32_t byte;
    char message[200];
} readfault;

/* Variable names: block b holds the bits offsets[b] .. offsets[b]+sizes[b]-1
 * (blocks in increasing order, together covering the polynomial's nvars),
 * bit i of it named prefixes[b] and the number first + i - offsets[b], as
 * x12, or x(12) when parens[b] is 1, x_12 when 2, x[12] when 3 (Sage's
 * spellings).  All arrays hold nblocks entries. */
typedef struct polynames {
    int32_t nblocks;
    int32_t first;
    char **prefixes;
    int32_t *offsets;
    int32_t *sizes;
    int32_t *parens;
} polynames;

/* One line of a file, without its newline; data holds len bytes (any bytes,
 * also 0) and a final 0; number counts lines from 1. */
typedef struct textline {
    char *data;
    size_t len;
    size_t room;
    int32_t number;
} textline;

/* Monomials gathered from monomial lists or bit strings: each one its
 * variable indices followed by -1, in indices[0 .. count-1]; largest is the
 * largest index seen (-1 for none). */
typedef struct monomials {
    int32_t *indices;
    size_t count;
    size_t room;
    int32_t largest;
} monomials;

/* Empty names (no blocks). */
void initnames(polynames *names);

/* Releases the arrays of names and leaves it empty. */
void freenames(polynames *names);

/* names = one block of n bits named by letter and numbers from 1 (the
 * program's own format); replaces what names held. */
void letternames(polynames *names, char letter, int32_t n);

/* An empty line record, number 0. */
void initline(textline *line);

/* Reads the next line of file into line (number + 1): 1, or 0 at the end of
 * the input or on a read error (ferror tells them apart, errno holds the
 * reason); a last line without newline is still a line.  A line that a
 * failed read cuts short is not returned, and once the stream's error flag
 * is set every call returns 0 without reading. */
int32_t nextline(FILE *file, textline *line);

/* Releases line's buffer and leaves it empty. */
void freeline(textline *line);

/* 1 when the line holds one polynomial in the Boolean-polynomial notation;
 * 0 when it is empty (blanks only) or a comment ("c" alone or followed by a
 * blank, or "#" first, after leading blanks). */
int32_t isanfline(const char *text, size_t len);

/* Reads one polynomial in the Boolean-polynomial notation from text (len
 * bytes, one line): x0*x1 + k3 + x(12) + x_4 + x[5] + 1, blanks (space,
 * tab, CR) between tokens.  Each letter prefix is a block of variables, in
 * order of first appearance (x4, x(4), x_4 and x[4] are one variable, named
 * as first written); with n >= 0 every number must lie below n and each block has
 * n bits, with n < 0 a block has its largest number + 1.  On success sets *f
 * (new, canonical order, equal terms cancelled) and names, returns 0; on a
 * syntax error fills fault (line = lineno) and returns -1, *f untouched. */
int32_t anfpoly(const char *text, size_t len, int32_t lineno, int32_t n, poly **f,
                polynames *names, readfault *fault);

/* Empty gathered monomials. */
void initmonomials(monomials *m);

/* Releases the gathered monomials and leaves them empty. */
void freemonomials(monomials *m);

/* Adds the monomials of file to m: bits = 0 reads lists of indices ("0 5 17",
 * "[0, 5, 17]"), bits = 1 strings of 0 and 1 (character i set = variable i);
 * either may be followed by a count after a tab or ":", and a monomial is
 * added when its count is odd (none = 1).  Lines starting with "#" are
 * skipped; empty lines before the first monomial add the constant 1 once.
 * Every index must lie below n when n >= 0.  0 on success, -1 on a syntax
 * error or when the file cannot be read (fault filled, line and column 0 for
 * the latter, errno its reason; m keeps the monomials of the lines before
 * it). */
int32_t readmonomials(FILE *file, int32_t bits, int32_t n, monomials *m, readfault *fault);

/* New polynomial of the gathered monomials, equal ones cancelled in pairs,
 * canonical order; nvars = n, or the largest index + 1 when n is not above
 * it (n < 0: inferred). */
poly *monomialspoly(const monomials *m, int32_t n);

/* Writes f in the Boolean-polynomial notation with names (null: x0, x1, ...
 * by bit number): terms joined by "+", variables by "*", "1" for the
 * constant, "0" for the zero polynomial; no newline. */
void writeanf(FILE *stream, const poly *f, const polynames *names);

/* Writes each term of f on its own line as its 0-based indices separated by
 * one blank, the constant as "[]". */
void writemonomials(FILE *stream, const poly *f);

/* Writes each term of f on its own line as nvars characters 0 and 1. */
void writebits(FILE *stream, const poly *f);

/* ------------------------------------------------------------------------ */
/*  Variable operations                                                     */
/* ------------------------------------------------------------------------ */

/* f = f0 + x*f1 with f0 = evalxto0(f, x), f1 = diffpoly(f, x).
 * x must lie in 0 .. nvars-1, else "evalto0: x is out of range", exit 1. */

/* One term: the AND of all terms of f (the monomial content). */
poly *xfactors(const poly *f);

/* f with the variables of its content removed from every term. */
poly *divxfactors(const poly *f);

/* f0: the terms of f without x. */
poly *evalxto0(const poly *f, int32_t x);

/* f1 = df/dx: the terms of f with x, x removed. */
poly *diffpoly(const poly *f, int32_t x);

/* The coefficient of x: the same as diffpoly. */
poly *coeff(const poly *f, int32_t x);

/* The distinct values of (term AND mask), canonical order, each once. */
poly *project(const poly *f, const uint64_t *mask);

/* New array of termsize(nvars) words: the OR of all terms. */
uint64_t *indetspoly(const poly *f);

/* Number of terms of f containing x. */
int32_t numxterms(const poly *f, int32_t x);

/* 1 if some term of f contains x, else 0 (0 also for x out of range). */
int32_t haspoly(const poly *f, int32_t x);

/* v <- v * 2^s over w words (x(j) becomes x(j+s)); s >= 0. In place. */
void shiftbits(uint64_t *v, int32_t w, int32_t s);

/* shiftbits on every term of f; not re-sorted. In place. */
void shiftpoly(poly *f, int32_t s);

/* ------------------------------------------------------------------------ */
/*  Sums, products and the exponent form                                    */
/* ------------------------------------------------------------------------ */

/* Exponent form: nvars = 2n, 2 bits of exponent per variable, 32 a word. */

/* 1 if the stored term lists are equal position by position, else 0. */
int32_t equalpoly(const poly *f, const poly *g);

/* f + g over GF(2) (equal terms cancel); f, g in canonical order. */
poly *addpoly(const poly *f, const poly *g);

/* Boolean product (x*x = x), every pair of terms kept, canonical order. */
poly *mulpoly(const poly *f, const poly *g);

/* Plain form -> exponent form, every present variable with exponent 1. */
poly *enlargepoly(const poly *f);

/* Ordinary product in the exponent form, every pair kept, canonical order. */
poly *mulpoly2(const poly *f, const poly *g);

/* Prints an exponent-form poly: "x0^2+x0*x1+1;\n" (0-based indices). */
void printpoly2(const poly *f, char letter);

/* ------------------------------------------------------------------------ */
/*  Generator                                                               */
/* ------------------------------------------------------------------------ */

/* s1 = mult*seed, s2 = mult*s1 (mod 2^64); draw = hi32(s1):hi32(s2);
 * seed = s2.  Both start as the program's main sets them, mult =
 * 0x5851f42d4c957f2b and seed = 1, so a caller who never seeds draws the
 * program's points.  An even mult or a zero seed makes every draw 0 sooner
 * or later: randbits refuses them ("randbits: mult must be odd and seed
 * non-zero").  Other poor values (seed a multiple of 2^61, mult = 1) repeat
 * their draws; facpoly then stops after 16 pairs of points (see facpoly). */
extern uint64_t mult;
extern uint64_t seed;

/* One draw. */
uint64_t rand64u(void);

/* New array of n draws, each masked to its low m bits; 1 <= m <= 64, n > 0,
 * mult odd, seed non-zero. */
uint64_t *randbits(int32_t m, int32_t n);

/* ------------------------------------------------------------------------ */
/*  Binary-field multiplication                                             */
/* ------------------------------------------------------------------------ */

/* A word is a polynomial in t over GF(2) (bit k: t^k); + is XOR.
 * Degree mask of a: its highest set bit alone (0 -> 0, 1 -> 1). */

/* Irreducible (primitive) of degree 63: GF(2^63) = words below 2^63. */
#define MINPOLY63 UINT64_C(0xe3ea01c3fd1dc6e9)

/* Field products computed since the last reset. */
extern uint64_t counter;

/* a*b mod m; db, dm the degree masks of b and m.  Counts 1 always. */
uint64_t MULMOD(uint64_t a, uint64_t b, uint64_t m, uint64_t db, uint64_t dm);

/* a*b mod (t^64 + m); db the degree mask of b.  Counts 1 always. */
uint64_t mulmodGF264(uint64_t a, uint64_t b, uint64_t m, uint64_t db);

/* a*b mod m with a, b < m checked; counts 1 when a, b are non-zero. */
uint64_t mulmod(uint64_t a, uint64_t b, uint64_t m);

/* Index of the highest set bit of a; 0 for 0 and 1. */
int32_t degpoly(uint64_t a);

/* New array of the n degree masks of a; null when n is 0. */
uint64_t *degrees(int32_t n, const uint64_t *a);

/* ------------------------------------------------------------------------ */
/*  Hashing                                                                 */
/* ------------------------------------------------------------------------ */

/* hash(f, p) = f(p) in GF(2)[t]/(minpoly), a ring homomorphism;
 * masks[i] is the degree mask of point[i].  Counts 1 per variable
 * occurrence. */

/* f evaluated at point; minpoly != 0 ("hashpoly: minpoly=0"). */
uint64_t hashpoly(const poly *f, const uint64_t *point, const uint64_t *masks,
                  uint64_t minpoly);

/* One term evaluated at point; dm the degree mask of minpoly. */
uint64_t hashprod(int32_t nvars, const uint64_t *term, const uint64_t *point,
                  uint64_t minpoly, const uint64_t *masks, uint64_t dm);

/* Prints a as "1+t^1+t^3;\n" in the letter ch; "0;\n" for 0. */
void printhash(uint64_t a, char ch);

/* ------------------------------------------------------------------------ */
/*  Random polynomials                                                      */
/* ------------------------------------------------------------------------ */

/* t random terms, repeats merged; distinct terms first, canonical order. */

/* Every variable of every term random. */
poly *randpoly(int32_t n, int32_t t);

/* Terms over x1 .. xk only; 0 <= k <= n. */
poly *randpoly1(int32_t n, int32_t k, int32_t t);

/* Terms over x(k+1) .. xn only; 0 <= k <= n. */
poly *randpoly2(int32_t n, int32_t k, int32_t t);

/* ------------------------------------------------------------------------ */
/*  Factorizers                                                             */
/* ------------------------------------------------------------------------ */

/* Factors f over GF(2): equal terms cancel in pairs first (cancelpoly, with
 * the line "facpoly: repeated terms cancel in pairs: T terms remain"), then
 * x's factor, the monomial content, the factors of the cofactor.  f in
 * canonical order without bits at or above nvars.  Takes f over.  Prints its
 * progress lines.  Each split tries at most 16 pairs of points. */
polylist *facpoly(poly *f);

/* One split of f by exact products: from the head h, g, the content.  Equal
 * terms cancel in pairs first, in a sorted copy.  f stays the caller's.
 * Prints its trace. */
polylist *facpoly2(poly *f);

/* facpoly on f compacted as kept says (readpolykept), with the lines and
 * draws of facpoly on the full polynomial; the factors stay compacted. */
polylist *facpolykept(poly *f, const polywords *kept);

/* printpoly of f compacted as kept says: the lines of the full polynomial. */
void printpolykept(const poly *f, char letter, const polywords *kept);

/* facpoly's split of f (content out, 4+ distinct terms in canonical order) at
 * p1, p2 (coordinates < 2^63): g = x's factor, h = the rest, redrawn while
 * |g|*|h| != |f|, at most 16 pairs in all; ticks[0..2] += hashing,
 * derivative, projection ticks. */
void facsplit(const poly *f, const uint64_t *p1, const uint64_t *p2, poly **g, poly **h,
              int64_t *ticks);

#ifdef __cplusplus
}
#endif

#endif
