// divisorsrun D THREADS FILE...: the divisors of degree <= D of each FILE
// (monomial lists, as the published superpolies are) in one process, by the
// embedding interface: THREADS threads (0: every processor) take the files
// in turn, one call each on one thread.  Prints the wall time of the whole
// set and what was found: files with a fresh affine element, with a fresh
// quadratic one, elements in all, failures (each failure's line too).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "factor.hpp"

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: divisorsrun D THREADS FILE...\n");
        return 1;
    }
    mulmod10::options opt;
    opt.format = mulmod10::notation::monomials;
    int32_t degree = std::atoi(argv[1]);
    int32_t threads = std::atoi(argv[2]);
    if (threads <= 0) threads = int32_t(std::thread::hardware_concurrency());
    std::atomic<long long> elements{0}, freshaffine{0}, freshquadratic{0}, failures{0};
    std::atomic<int> next{3};
    std::mutex printing;
    auto start = std::chrono::steady_clock::now();
    auto work = [&] {
        for (int i; (i = next++) < argc;) {
            try {
                mulmod10::divisorsets r = mulmod10::divisorsfile(argv[i], degree, -1, opt);
                bool affine = false, quadratic = false;
                for (const mulmod10::divisor &e : r.one.list) {
                    affine |= e.fresh && e.degree == 1;
                    quadratic |= e.fresh && e.degree == 2;
                }
                elements += int64_t(r.one.list.size() + r.zero.list.size());
                freshaffine += affine;
                freshquadratic += quadratic;
            } catch (const mulmod10::error &e) {
                std::lock_guard<std::mutex> hold(printing);
                std::printf("%s: %s\n", argv[i], e.what());
                failures++;
            }
        }
    };
    std::vector<std::thread> pool;
    for (int32_t t = 1; t < threads; t++) pool.emplace_back(work);
    work();
    for (std::thread &t : pool) t.join();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("files %d  d %d  threads %s  wall %.3f s  elements %lld  fresh affine %lld  "
                "fresh quadratic %lld  failures %lld\n",
                argc - 3, degree, argv[2], seconds, elements.load(), freshaffine.load(),
                freshquadratic.load(), failures.load());
    return failures ? 1 : 0;
}
