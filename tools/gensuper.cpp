// gensuper -t TERMS [-n N] [-s SEED] [-o FILE]
//
// Writes a superpoly-like polynomial as monomial lists (one monomial a line,
// its 0-based variable indices ascending, as the published superpolies
// are), for the divisors' benchmarks: over N variables (default 80, at most
// 128, at least 12), shuffled by the seed (default 1),
//     f = x_a * x_b * (x_c + x_d)(x_c + x_e) * (x_p + x_q + x_r x_s)(x_p + x_t) * R
// where the two middle factors are multiplied out in the Boolean ring (they
// share variables, so each is one irreducible polynomial, 4 and 6 terms), and
// R is a random polynomial of TERMS / 24 distinct terms over the other N - 10
// variables, each variable in a term with probability 1/8.  f has 24 times
// R's terms, all distinct.  f = 1 implies x_a = x_b = 1, the linear
// equations x_c + x_d = 1 and x_c + x_e = 1 that no disjoint factor gives,
// and the quadratic x_p + x_q + x_r x_s = 1; the random part adds nothing of
// low degree but its on-set's own.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

const char usage[] = "usage: gensuper -t TERMS [-n N] [-s SEED] [-o FILE]";

// A monomial of at most 128 variables.
using mask = std::pair<uint64_t, uint64_t>;

mask unite(const mask &a, const mask &b)
{
    return {a.first | b.first, a.second | b.second};
}

mask single(int32_t v)
{
    return v < 64 ? mask{uint64_t(1) << v, 0} : mask{0, uint64_t(1) << (v - 64)};
}

// The product in the Boolean ring: monomial products are unions, equal
// monomials cancel.
std::set<mask> times(const std::set<mask> &a, const std::set<mask> &b)
{
    std::set<mask> out;
    for (const mask &x : a)
        for (const mask &y : b) {
            mask z = unite(x, y);
            if (!out.erase(z)) out.insert(z);
        }
    return out;
}

void writemonomial(FILE *out, const mask &m, int32_t n)
{
    bool any = false;
    for (int32_t v = 0; v < n; v++)
        if ((v < 64 ? m.first >> v : m.second >> (v - 64)) & 1) {
            std::fprintf(out, any ? " %d" : "%d", v);
            any = true;
        }
    std::fputc('\n', out);
}

[[noreturn]] void refuse(const char *why)
{
    std::fprintf(stderr, "gensuper: %s\n%s\n", why, usage);
    std::exit(1);
}

} // namespace

int main(int argc, char **argv)
{
    long long terms = -1, n = 80;
    unsigned long long seed = 1;
    const char *path = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "-t") == 0) terms = std::atoll(argv[i + 1]);
        else if (std::strcmp(argv[i], "-n") == 0) n = std::atoll(argv[i + 1]);
        else if (std::strcmp(argv[i], "-s") == 0) seed = std::strtoull(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "-o") == 0) path = argv[i + 1];
        else refuse("unknown option");
    }
    if (argc % 2 == 0 || terms < 24 || terms > 2000000000LL) refuse("-t must be from 24 to 2e9");
    if (n < 12 || n > 128) refuse("-n must be from 12 to 128");
    std::mt19937_64 rng(seed);
    std::vector<int32_t> vars;
    for (int32_t v = 0; v < int32_t(n); v++) vars.push_back(v);
    std::shuffle(vars.begin(), vars.end(), rng);
    auto x = [&](int32_t k) { return std::set<mask>{single(vars[size_t(k)])}; };
    auto plus = [](std::set<mask> a, const std::set<mask> &b) {
        for (const mask &m : b)
            if (!a.erase(m)) a.insert(m);
        return a;
    };
    std::set<mask> f = times(x(0), x(1));
    f = times(f, times(plus(x(2), x(3)), plus(x(2), x(4))));
    f = times(f, times(plus(plus(x(5), x(6)), times(x(7), x(8))), plus(x(5), x(9))));
    std::set<mask> random;
    long long want = terms / int64_t(f.size());
    while (int64_t(random.size()) < want) {
        mask m{0, 0};
        for (int32_t k = 10; k < int32_t(n); k++)
            if (rng() % 8 == 0) m = unite(m, single(vars[size_t(k)]));
        random.insert(m);
    }
    FILE *out = path ? std::fopen(path, "w") : stdout;
    if (out == nullptr) refuse("cannot open the output file");
    for (const mask &r : random)
        for (const mask &m : f) writemonomial(out, unite(r, m), int32_t(n));
    if (std::fflush(out) != 0 || std::ferror(out) || (path && std::fclose(out) != 0)) {
        std::fprintf(stderr, "gensuper: write error\n");
        return 1;
    }
    return 0;
}
