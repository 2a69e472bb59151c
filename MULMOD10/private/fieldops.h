// Products modulo MINPOLY63: the field paths, their registry and the
// hashing passes on the path taken.
// Private to the library, its tests and benchmarks.
#ifndef MULMOD10_FIELDOPS_H
#define MULMOD10_FIELDOPS_H

#include <cstdint>
#include <string>

#include "MULMOD10.h"

#pragma GCC visibility push(hidden)

namespace mulmod10::detail {

// The processor features that a field path or parse kernel may need, one bit each.
const uint32_t cpupclmul = 1;      // x86-64 PCLMULQDQ
const uint32_t cpupopcnt = 2;      // x86-64 POPCNT
const uint32_t cpuavx2 = 4;        // x86-64 AVX2
const uint32_t cpuvpclmulqdq = 8;  // x86-64 VPCLMULQDQ (256 bits)
const uint32_t cpupmull = 16;      // AArch64 PMULL (64x64 -> 128 bits)
const uint32_t cpubmi2 = 32;       // x86-64 BMI1 and BMI2 (shifts and bit scans without flags)

// The features of the processor this runs on, probed once (cpu.cpp).
uint32_t cpufeatures();

// The name of feature bit (one of the above), as the messages write it.
const char *cpufeaturename(uint32_t bit);

// The names of the features among features that the processor lacks, one
// blank between two ("avx2 vpclmulqdq"), as the refusals of a path name them.
std::string cpulacking(uint32_t features);

// One path's operations; only scalars and pointers cross into them.
struct fieldops {
    // a*b mod MINPOLY63 for a, b < 2^63.  Counts nothing.
    uint64_t (*product)(uint64_t a, uint64_t b);
    // hashpoly(f, point, degree masks, MINPOLY63) for a point of reduced
    // coordinates; adds f's variable occurrences to counter.
    uint64_t (*polyvalue)(const poly *f, const uint64_t *point);
    // The two-point pass at p1 and p2 of hashsums2 (y < 0) or of hashdiff2
    // (y >= 0, sums0 and sums1 unused); returns its count, left to the
    // caller to add to the product count.
    uint64_t (*twopoint)(const poly *f, int32_t x, int32_t y, const uint64_t *p1, const uint64_t *p2,
                         uint64_t *sums0, uint64_t *sums1, uint64_t *h0, uint64_t *h1);
    // The two-point pass of hashsums2 by byte tables (walkers.h's
    // tablepass): t1, t2 the tables of p1, p2, acc0 and acc1 the entries'
    // sums (added to); returns its count, as twopoint.
    uint64_t (*tablepass)(const poly *f, int32_t x, const uint64_t *t1, const uint64_t *t2,
                          uint64_t *acc0, uint64_t *acc1, uint64_t *h0, uint64_t *h1);
};

// Most words of a term that the pass by byte tables takes (256 variables):
// a point's table is 16 KB a word.
const int32_t tablewords = 4;

// A field path: the name FACPOLY_FIELD and --version use, the processor
// features its instructions need, and its operations.  Each lives in its own
// unit (path*.cpp), compiled for its own target and built only where the
// compiler offers its instructions (MULMOD10/fieldpaths.txt lists the units,
// their flags and the macro that says a unit is built).
struct fieldpath {
    const char *name;
    uint32_t features;
    fieldops ops;
};

// The shift-and-add loop (pathloop.cpp), on every processor.
extern const fieldpath looppath;
#if defined(FACPOLY_HAVE_CLMUL)
// PCLMULQDQ on 128 bits (pathclmul.cpp).
extern const fieldpath clmulpath;
#endif
#if defined(FACPOLY_HAVE_WIDE)
// Two chains in one 256-bit register (pathwide.cpp).
extern const fieldpath widepath;
#endif
#if defined(FACPOLY_HAVE_PMULL)
// PMULL and NEON on 64-bit ARM (pathpmull.cpp).
extern const fieldpath pmullpath;
#endif

// The registry: the paths this build holds, best first, the loop last
// (i from 0 to fieldpathcount() - 1).
int32_t fieldpathcount();
const fieldpath &fieldpathat(int32_t i);

// The path of that name in this build, or null.
const fieldpath *fieldpathnamed(const char *name);

// Whether the processor has every feature that path needs.
bool fieldoffered(const fieldpath &path);

// The best path of this build that the processor offers.
const fieldpath &fieldbest();

// The path that value (FACPOLY_FIELD's) names: fieldbest() when value is
// null or empty.  A name that is no path of this build, or a path the
// processor cannot run, fails with one line that names it and the paths
// available here.
const fieldpath &fieldnamedby(const char *value);

// The path taken: chosen at the first product, hash or call of this by
// FACPOLY_FIELD (fieldnamedby); fieldtake may change it.
const fieldpath &fieldchosen();

// From now on the products and hashes take path (offered by the processor):
// a switch for the tests and benchmarks.
void fieldtake(const fieldpath &path);

// The operations of the path taken.
const fieldops &fieldtaken();

// a*b mod MINPOLY63 for a, b < 2^63 on the path taken.  Counts nothing.
uint64_t gf63mul(uint64_t a, uint64_t b);

// The factorizer's pass over f = f0 + x*f1 at p1 and p2 (reduced points), f0
// and f1 read from f's terms by their bit x.  With P_t the value of a term
// without x: h0 = {f0(p1), f0(p2)}, h1 = {f1(p1), f1(p2)}, and sums0[2y+j]
// (sums1[2y+j]) gets the XOR of P_t at p(j+1) over the terms of f0 (f1) that
// contain y (2n words each, added to).  Adds to counter the products computed.
void hashsums2(const poly *f, int32_t x, const uint64_t *p1, const uint64_t *p2, uint64_t *sums0,
               uint64_t *sums1, uint64_t *h0, uint64_t *h1);

// hashsums2 by byte tables (bytables 1, for terms of at most tablewords
// words; else by the chains of the terms' variables) or by the chains
// (bytables 0); the same sums and values either way, the products counted
// as computed.  hashsums2 goes by tables where they pay; a switch for the
// tests and the benchmarks.
void hashsums2by(const poly *f, int32_t x, const uint64_t *p1, const uint64_t *p2,
                 uint64_t *sums0, uint64_t *sums1, uint64_t *h0, uint64_t *h1, int32_t bytables);

// With f = f0 + x*f1 as in hashsums2: c = {d(f0)/dy at p1, at p2} and
// d = {d(f1)/dy at p1, at p2}, with no polynomial built.  Counts as hashsums2.
void hashdiff2(const poly *f, int32_t x, int32_t y, const uint64_t *p1, const uint64_t *p2,
               uint64_t *c, uint64_t *d);

} // namespace mulmod10::detail

#pragma GCC visibility pop

#endif
