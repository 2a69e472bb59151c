// Reduced echelon form of rows over GF(2) by M4RI, the field's library for
// dense linear algebra.  M4RI is loaded on first use (dlopen), not linked:
// its start-up work (its tables are built when it is loaded) then costs
// nothing to a run that asks for no divisors, and the library's consumers
// need not link it.
#include <dlfcn.h>

#include <mutex>

#include "divisors.h"

#if defined(FACPOLY_HAVE_M4RI)
#include <m4ri/m4ri.h>
#endif

namespace {

#if defined(FACPOLY_HAVE_M4RI)

// The three functions of M4RI that the library calls, or null pointers with
// the reason why they could not be loaded.
struct m4rientry {
    mzd_t *(*init)(rci_t, rci_t);
    void (*release)(mzd_t *);
    rci_t (*echelonize)(mzd_t *, int, int);
    char reason[200];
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
    if (!e.init || !e.release || !e.echelonize) {
        const char *why = dlerror();
        std::snprintf(e.reason, sizeof e.reason,
                      "divisors: the M4RI library (" FACPOLY_M4RI_SONAME ") cannot be loaded: %s",
                      why ? why : "a function is missing");
        e.init = nullptr;
    }
    return e;
}

// M4RI's functions, loaded once for the process; a failure to load them
// fails the caller with one line (and every later caller the same way).
const m4rientry &m4ri()
{
    static std::once_flag once;
    static m4rientry entry;
    std::call_once(once, [] { entry = loadm4ri(); });
    if (!entry.init) fail(entry.reason);
    return entry;
}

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

int32_t echelonize(bitrows &rows)
{
    if (rows.count == 0 || rows.bits == 0) return 0;
#if defined(FACPOLY_HAVE_M4RI)
    const m4rientry &api = m4ri();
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
#else
    fail("divisors: this build of the library has no M4RI (libm4ri-dev was not found)");
#endif
}
