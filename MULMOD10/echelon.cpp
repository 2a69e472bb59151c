// Reduced echelon form of rows over GF(2): by M4RI, the field's library for
// dense linear algebra, where it is installed and no other thread is in it,
// else by the library's own elimination (the form is unique, so both give
// the same rows).  M4RI keeps a cache of blocks for its matrices without a
// lock (only its OpenMP builds guard it, and Debian's is not one), so one
// elimination at a time may run in it; the own elimination lets the others
// go on at once.  M4RI is loaded on first use (dlopen), not linked: its
// start-up work (it builds its tables when it is loaded) then costs nothing
// to a run that asks for no divisors, and the library's consumers need not
// link it.
#include <dlfcn.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "divisors.h"
#include "terms.h"

#if defined(FACPOLY_HAVE_M4RI)
#include <m4ri/m4ri.h>
#endif

namespace mulmod10::detail {

namespace {

#if defined(FACPOLY_HAVE_M4RI)

// The three functions of M4RI that the library calls, or null pointers
// where they could not be loaded.
struct m4rientry {
    mzd_t *(*init)(rci_t, rci_t);
    void (*release)(mzd_t *);
    rci_t (*echelonize)(mzd_t *, int, int);
};

// The run-time library under the name it was built against, else its
// development link.
void *openm4ri()
{
    void *handle = dlopen(FACPOLY_M4RI_SONAME, RTLD_NOW | RTLD_LOCAL);
    return handle ? handle : dlopen("libm4ri.so", RTLD_NOW | RTLD_LOCAL);
}

m4rientry loadm4ri()
{
    m4rientry e{};
    void *handle = openm4ri();
    if (handle) {
        e.init = reinterpret_cast<mzd_t *(*)(rci_t, rci_t)>(dlsym(handle, "mzd_init"));
        e.release = reinterpret_cast<void (*)(mzd_t *)>(dlsym(handle, "mzd_free"));
        e.echelonize =
            reinterpret_cast<rci_t (*)(mzd_t *, int, int)>(dlsym(handle, "mzd_echelonize_m4ri"));
    }
    if (!e.init || !e.release || !e.echelonize) e.init = nullptr;
    return e;
}

// M4RI's functions, loaded once for the process, or null where they cannot
// be loaded.
const m4rientry *m4ri()
{
    static std::once_flag once;
    static m4rientry entry;
    std::call_once(once, [] { entry = loadm4ri(); });
    return entry.init ? &entry : nullptr;
}

// Held by the elimination that runs in M4RI.
std::mutex m4rilock;

// A matrix of M4RI's, released when the scope ends.
struct m4rimatrix {
    const m4rientry &api;
    mzd_t *m;
    m4rimatrix(const m4rientry &e, int32_t rows, int32_t cols) : api(e), m(e.init(rows, cols)) {}
    ~m4rimatrix() { api.release(m); }
    m4rimatrix(const m4rimatrix &) = delete;
    m4rimatrix &operator=(const m4rimatrix &) = delete;
};

#endif

} // namespace

#if defined(FACPOLY_HAVE_M4RI)
namespace {

// rows by M4RI's elimination; the rank.
int32_t bym4ri(const m4rientry &api, bitrows &rows)
{
    m4rimatrix a(api, rows.count, rows.bits);
    uint64_t last = livebits(rows.bits);
    for (int32_t i = 0; i < rows.count; i++) {
        word *to = a.m->rows[i];
        const uint64_t *from = rows.row(i);
        for (int32_t k = 0; k < rows.words; k++) to[k] = from[k];
        to[rows.words - 1] &= last;
    }
    int32_t rank = int32_t(api.echelonize(a.m, 1, 0));
    for (int32_t i = 0; i < rank; i++) {
        const word *from = a.m->rows[i];
        uint64_t *to = rows.row(i);
        for (int32_t k = 0; k < rows.words; k++) to[k] = from[k];
    }
    rows.count = rank;
    return rank;
}

} // namespace
#endif

int32_t echelonize(bitrows &rows)
{
    if (rows.count == 0 || rows.bits == 0) return 0;
#if defined(FACPOLY_HAVE_M4RI)
    const m4rientry *api = m4ri();
    std::unique_lock<std::mutex> hold(m4rilock, std::try_to_lock);
    if (api && hold.owns_lock()) return bym4ri(*api, rows);
#endif
    return echelonown(rows);
}

namespace {

// Columns a strip of the library's own elimination takes at once.
const int32_t stripbits = 8;

// The stripbits bits of row from column c on (fewer past the last column).
uint32_t windowof(const uint64_t *row, int32_t c, int32_t words)
{
    int32_t q = c >> 6, r = c & 63;
    uint64_t bits = row[q] >> r;
    if (r > 64 - stripbits && q + 1 < words) bits |= row[q + 1] << (64 - r);
    return uint32_t(bits & ((1u << stripbits) - 1));
}

void xorrow(uint64_t *to, const uint64_t *from, int32_t first, int32_t words)
{
    for (int32_t k = first; k < words; k++) to[k] ^= from[k];
}

void swaprows(bitrows &rows, int32_t a, int32_t b)
{
    if (a == b) return;
    uint64_t *x = rows.row(a), *y = rows.row(b);
    for (int32_t k = 0; k < rows.words; k++) std::swap(x[k], y[k]);
}

// The pivots of the strip at column c among rows from top on: rows moved up
// to top, top + 1, ... as found (one a column, in order), reduced among
// themselves to the strip's reduced echelon form; their columns in cols.
int32_t strippivots(bitrows &rows, int32_t top, int32_t c, int32_t width, int32_t *cols,
                    std::vector<uint32_t> &window)
{
    int32_t found = 0;
    for (int32_t i = top; i < rows.count; i++) window[size_t(i)] = windowof(rows.row(i), c, rows.words);
    uint32_t pivotwindow[stripbits];
    for (int32_t j = 0; j < width && top + found < rows.count; j++) {
        for (int32_t i = top + found; i < rows.count; i++) {
            uint32_t w = window[size_t(i)];
            for (int32_t f = 0; f < found; f++)
                if (w >> (cols[f] - c) & 1) w ^= pivotwindow[f];
            window[size_t(i)] = w;
            if (!(w >> j & 1)) continue;
            swaprows(rows, i, top + found);
            std::swap(window[size_t(i)], window[size_t(top + found)]);
            pivotwindow[found] = w;
            cols[found++] = c + j;
            break;
        }
    }
    // The pivot rows in the strip's reduced echelon form, in full.
    int32_t first = c >> 6;
    for (int32_t a = 0; a < found; a++) {
        uint64_t *ra = rows.row(top + a);
        for (int32_t b = 0; b < a; b++)
            if (testbit(ra, cols[b])) xorrow(ra, rows.row(top + b), first, rows.words);
        for (int32_t b = 0; b < a; b++) {
            uint64_t *rb = rows.row(top + b);
            if (testbit(rb, cols[a])) xorrow(rb, ra, first, rows.words);
        }
    }
    return found;
}

} // namespace

namespace {

// Clears the found pivot columns (cols, in the strip at column c) from
// every row but the pivot rows at rank .. rank + found - 1: a row's window
// at c indexes table (256 rows of words words), the XOR of the pivot rows
// of the pivot bits set in that window.  Inlined into a plain and an AVX2
// entry, each compiled for its own target.
inline __attribute__((always_inline)) void clearstrip(bitrows &rows, int32_t rank, int32_t found,
                                                      int32_t c, const int32_t *cols,
                                                      uint64_t *table)
{
    int32_t words = rows.words, first = c >> 6;
    uint32_t pivotbits = 0;
    int32_t pivotof[stripbits];
    for (int32_t f = 0; f < found; f++) {
        pivotbits |= 1u << (cols[f] - c);
        pivotof[cols[f] - c] = rank + f;
    }
    for (int32_t k = first; k < words; k++) table[k] = 0;
    for (uint32_t w = 1; w < (1u << stripbits); w++) {
        int32_t low = __builtin_ctz(w);
        uint64_t *t = table + size_t(w) * size_t(words);
        const uint64_t *from = table + size_t(w & (w - 1)) * size_t(words);
        if (pivotbits >> low & 1) {
            const uint64_t *pivot = rows.row(pivotof[low]);
            for (int32_t k = first; k < words; k++) t[k] = from[k] ^ pivot[k];
        } else {
            for (int32_t k = first; k < words; k++) t[k] = from[k];
        }
    }
    for (int32_t i = 0; i < rows.count; i++) {
        if (i == rank) i += found;
        if (i >= rows.count) break;
        uint64_t *r = rows.row(i);
        uint32_t w = windowof(r, c, words) & pivotbits;
        if (w == 0) continue;
        const uint64_t *t = table + size_t(w) * size_t(words);
        for (int32_t k = first; k < words; k++) r[k] ^= t[k];
    }
}

void clearplain(bitrows &rows, int32_t rank, int32_t found, int32_t c, const int32_t *cols,
                uint64_t *table)
{
    clearstrip(rows, rank, found, c, cols, table);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void clearwide(bitrows &rows, int32_t rank, int32_t found,
                                               int32_t c, const int32_t *cols, uint64_t *table)
{
    clearstrip(rows, rank, found, c, cols, table);
}
#endif

} // namespace

int32_t echelonown(bitrows &rows)
{
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2");
#endif
    int32_t rank = 0;
    std::vector<uint32_t> window(size_t(rows.count));
    std::vector<uint64_t> table(size_t(1 << stripbits) * size_t(rows.words));
    for (int32_t c = 0; c < rows.bits && rank < rows.count; c += stripbits) {
        int32_t width = std::min(stripbits, rows.bits - c), cols[stripbits];
        int32_t found = strippivots(rows, rank, c, width, cols, window);
        if (found == 0) continue;
#if defined(__x86_64__)
        if (wide)
            clearwide(rows, rank, found, c, cols, table.data());
        else
#endif
            clearplain(rows, rank, found, c, cols, table.data());
        rank += found;
    }
    rows.count = rank;
    return rank;
}

} // namespace mulmod10::detail
