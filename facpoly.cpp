// facpoly N FILE: reads one multilinear polynomial over GF(2) in the
// variables x1..xN from FILE and lists its factors.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "MULMOD10.h"

namespace {

// Largest variable count: an evaluation point of n words must fit one array.
const int64_t maxvars = int64_t(MAXWORDS) - 1;

// The variable count as a "%d" conversion reads it (leading blanks, a sign,
// digits up to the first non-digit), or -1 when that is no number in range.
int64_t parsecount(const char *text)
{
    while (std::isspace(static_cast<unsigned char>(*text))) text++;
    bool negative = *text == '-';
    if (*text == '+' || *text == '-') text++;
    if (!std::isdigit(static_cast<unsigned char>(*text))) return -1;
    int64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); text++) {
        value = value * 10 + (*text - '0');
        if (value > maxvars) return -1;
    }
    return negative && value != 0 ? -1 : value;
}

// Processor time used by the process, in microseconds.
int64_t processticks()
{
    return int64_t(std::clock()) * 1000000 / int64_t(CLOCKS_PER_SEC);
}

// Releases the factor list and its factors.
void releaselist(polylist *list)
{
    while (list) {
        polylist *next = list->next;
        freepoly(list->factor);
        std::free(list);
        list = next;
    }
}

// Standard output flushed and checked as the process ends, on every path
// (the library's failures end the process by exit too): output that could not
// be written makes the run a failure.
void checkoutput()
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return;
    std::fprintf(stderr, "facpoly: write error: %s\n", std::strerror(errno));
    std::_Exit(1);
}

} // namespace

int main(int argc, char **argv)
{
    // The first registration: at least 32 are guaranteed to succeed.
    std::atexit(checkoutput);
    mult = UINT64_C(0x5851f42d4c957f2b);
    seed = 1;
    if (argc != 3) {
        std::puts("variable count and file name required");
        return 1;
    }
    int64_t count = parsecount(argv[1]);
    if (count < 0) {
        std::printf("variable count must be a whole number from 0 to %lld\n",
                    static_cast<long long>(maxvars));
        return 1;
    }
    int32_t n = int32_t(count);
    FILE *file = std::fopen(argv[2], "r");
    if (file == nullptr) {
        std::printf("Error: could not open file %s", argv[2]);
        return 1;
    }
    std::printf("n=%d file=%s\n", n, argv[2]);
    variable = '0';
    readinit(file);
    poly *f = readpoly(file, n);
    std::printf("#f = %d\n", f->nterms);
    counter = 0;
    int64_t t0 = processticks();
    polylist *factors = facpoly(f);
    int64_t t1 = processticks();
    std::printf("time = %8.3fs\n", double(t1 - t0) / 1e6);
    int32_t k = 1;
    for (const polylist *node = factors; node; node = node->next) {
        std::printf("f%d := ", k++);
        printpoly(node->factor, variable);
    }
    std::fclose(file);
    releaselist(factors);
    return 0;
}
