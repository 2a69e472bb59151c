// Products in the binary fields, degrees, printhash, and the choice of the
// path that the products modulo MINPOLY63 take.
#include <cstdio>

#include "fieldcore.h"

// ---------------------------------------------------------------------------
//  The choice of path
// ---------------------------------------------------------------------------

namespace {

// The best path built whose instructions the processor has.
int32_t probepath()
{
    __builtin_cpu_init();  // the probe may run before the library's constructors
    int32_t path = fieldloop;
#if defined(FACPOLY_HAVE_CLMUL)
    if (__builtin_cpu_supports("pclmul") && __builtin_cpu_supports("popcnt")) path = field128;
#endif
#if defined(FACPOLY_HAVE_WIDE)
    if (path == field128 && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq"))
        path = field256;
#endif
    return path;
}

// The operations of each path built, by number: index fieldbest() or below.
const fieldops *const pathops[] = {
    &looppath,
#if defined(FACPOLY_HAVE_CLMUL)
    &clmulpath,
#if defined(FACPOLY_HAVE_WIDE)
    &widepath,
#endif
#endif
};

struct pathchoice {
    int32_t path;
    const fieldops *ops;
};

// Chosen once, at the first product or hash; fieldpath may change it.
pathchoice &chosen()
{
    static pathchoice choice = {fieldbest(), pathops[fieldbest()]};
    return choice;
}

} // namespace

int32_t fieldbuilt()
{
#if defined(FACPOLY_HAVE_WIDE) && defined(FACPOLY_HAVE_CLMUL)
    return field256;
#elif defined(FACPOLY_HAVE_CLMUL)
    return field128;
#else
    return fieldloop;
#endif
}

int32_t fieldbest()
{
    static const int32_t best = probepath();
    return best;
}

int32_t fieldpath(int32_t cap)
{
    int32_t path = cap < fieldloop ? fieldloop : cap < fieldbest() ? cap : fieldbest();
    chosen() = pathchoice{path, pathops[path]};
    return path;
}

int32_t fieldclmul()
{
    return chosen().path >= field128;
}

int32_t fieldwide()
{
    return chosen().path == field256;
}

const fieldops &fieldtaken()
{
    return *chosen().ops;
}

// ---------------------------------------------------------------------------
//  Products
// ---------------------------------------------------------------------------

uint64_t gf63mul(uint64_t a, uint64_t b)
{
    return fieldtaken().product(a, b);
}

uint64_t MULMOD(uint64_t a, uint64_t b, uint64_t m, uint64_t db, uint64_t dm)
{
    counterword()++;
    return mulmodcore(a, b, m, db, dm);
}

uint64_t mulmodGF264(uint64_t a, uint64_t b, uint64_t m, uint64_t db)
{
    counterword()++;
    return shiftadd(a, b, m, db, 0, true);
}

uint64_t mulmod(uint64_t a, uint64_t b, uint64_t m)
{
    if (a == 0 || b == 0) return 0;
    if (a >= m) fail("a must be in [0,m)");
    if (b >= m) fail("b must be in [0,m)");
    uint64_t dm = degmask(m);
    // An operand of m's own degree passes the checks; one subtraction of m
    // takes it below dm, where the loop's product is the true a*b mod m.
    if (a & dm) a ^= m;
    if (b & dm) b ^= m;
    counterword()++;
    if (m == MINPOLY63) return gf63mul(a, b);
    return mulloop(a, b, m, degmask(b), dm);
}

// ---------------------------------------------------------------------------
//  Degrees and printing
// ---------------------------------------------------------------------------

int32_t degpoly(uint64_t a)
{
    return a > 1 ? 63 - __builtin_clzll(a) : 0;
}

uint64_t *degrees(int32_t n, const uint64_t *a)
{
    checkatleast(n, 0, "degrees", "n");
    checkarray(a, n, "degrees", "a");
    if (n == 0) return nullptr;
    uint64_t *masks = array64u(wordcount(n, 1));
    for (int32_t i = 0; i < n; i++) masks[i] = degmask(a[i]);
    return masks;
}

void printhash(uint64_t a, char ch)
{
    if (a == 0) {
        std::puts("0;");
        return;
    }
    bool any = (a & 1) != 0;
    if (any) std::putchar('1');
    for (int32_t k = 1; k < 64; k++) {
        if (((a >> k) & 1) == 0) continue;
        if (any) std::putchar('+');
        std::printf("%c^%d", ch, k);
        any = true;
    }
    std::puts(";");
}
