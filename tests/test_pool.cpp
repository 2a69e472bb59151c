// The threads' helper: every job of every set runs once, on the caller's
// call, also for many small sets in a row, sets inside a job, sets from
// several host threads at once, failing jobs and a forked child.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "factor.hpp"
#include "run.h"
#include "jobs.h"
#include "output.h"
#include "compact.h"
#include "testutil.h"

using mulmod10::detail::currentrun;
using mulmod10::detail::fullvariable;
using mulmod10::detail::keptscope;
using mulmod10::detail::parallel;
using mulmod10::detail::progressf;
using mulmod10::detail::runcontext;
using mulmod10::detail::threadcount;

namespace {

// Runs a set of k jobs, each adding its index + 1 to its own slot of runs
// (k slots): whether every job ran exactly once.
bool eachranonce(int32_t k)
{
    std::vector<int32_t> runs(size_t(k), 0);
    auto job = [&](int32_t i) { runs[size_t(i)] += i + 1; };
    parallel(k, job);
    for (int32_t i = 0; i < k; i++)
        if (runs[size_t(i)] != i + 1) return false;
    return true;
}

TEST(pool, manysmallsetsruneachjobonce)
{
    for (int32_t round = 0; round < 3000; round++) {
        int32_t k = 1 + round * 7 % 16;
        ASSERT_TRUE(eachranonce(k)) << "round " << round << ", " << k << " jobs";
    }
    // More jobs than any set before, then fewer again.
    EXPECT_TRUE(eachranonce(40));
    EXPECT_TRUE(eachranonce(2));
}

TEST(pool, setsinsideajobrunastheirown)
{
    std::atomic<int32_t> inner{0};
    for (int32_t round = 0; round < 200; round++) {
        std::vector<int32_t> ok(5, 0);
        auto outer = [&](int32_t i) {
            ok[size_t(i)] = eachranonce(3 + i % 3);
            inner.fetch_add(1, std::memory_order_relaxed);
        };
        parallel(5, outer);
        for (int32_t i = 0; i < 5; i++) ASSERT_EQ(ok[size_t(i)], 1) << "round " << round;
    }
    EXPECT_EQ(inner.load(), 1000);
}

TEST(pool, hostthreadsrunsetsatonce)
{
    std::vector<int32_t> good(6, 0);
    std::vector<std::thread> hosts;
    for (int32_t h = 0; h < 6; h++)
        hosts.emplace_back([&good, h] {
            int32_t passed = 0;
            for (int32_t round = 0; round < 400; round++)
                passed += eachranonce(2 + (h + round) % 7);
            good[size_t(h)] = passed;
        });
    for (std::thread &t : hosts) t.join();
    for (int32_t h = 0; h < 6; h++) EXPECT_EQ(good[size_t(h)], 400) << "host thread " << h;
}

TEST(pool, thefirstfailureinjoborderisthrownafterallended)
{
    for (int32_t round = 0; round < 100; round++) {
        std::vector<int32_t> ran(6, 0);
        auto job = [&](int32_t i) {
            ran[size_t(i)] = 1;
            if (i == 4) throw std::runtime_error("four");
            if (i == 2) throw std::runtime_error("two");
        };
        std::string what;
        try {
            parallel(6, job);
        } catch (const std::runtime_error &e) {
            what = e.what();
        }
        ASSERT_EQ(what, "two") << "round " << round;
        for (int32_t i = 0; i < 6; i++) ASSERT_EQ(ran[size_t(i)], 1) << "round " << round;
        // The helper still serves the next set.
        ASSERT_TRUE(eachranonce(6));
    }
}

TEST(pool, workerstakepartinthecallersrun)
{
    // A quiet call on five threads whose factorization keeps two words: every
    // job, on whatever thread, runs in that one run -- the call's failures,
    // its thread count, its silence and its kept words -- and prints no
    // progress line.  (Workers that took only the call and not the rest
    // printed progress lines in a quiet call and full-vector numbers wrong.)
    mulmod10::options opt;
    opt.threads = 5;
    mulmod10::detail::callscope scope(opt, 1);
    int32_t words[] = {3, 9};
    polywords kept{700, 2, words};
    keptscope compacted(&kept);
    const runcontext *mine = &currentrun();
    std::vector<const runcontext *> seen(8, nullptr), after(8, nullptr);
    std::vector<int32_t> counts(8, 0), variables(8, 0);
    auto job = [&](int32_t i) {
        seen[size_t(i)] = &currentrun();
        counts[size_t(i)] = threadcount();
        variables[size_t(i)] = fullvariable(65);
        progressf("job %d\n", int(i));
        // A set inside a job (on threads of its own) leaves the job in the run.
        EXPECT_TRUE(eachranonce(3));
        after[size_t(i)] = &currentrun();
    };
    EXPECT_EQ(printed([&] { parallel(8, job); }), "");
    // The calling thread ran job 0 and is still in its run.
    EXPECT_EQ(&currentrun(), mine);
    EXPECT_NE(mine->call, nullptr);
    EXPECT_EQ(mine->quiet, 1);
    EXPECT_EQ(mine->kept, &kept);
    for (int32_t i = 0; i < 8; i++) {
        EXPECT_EQ(after[size_t(i)], mine) << "job " << i;
        EXPECT_EQ(seen[size_t(i)], mine) << "job " << i;
        EXPECT_EQ(counts[size_t(i)], 5) << "job " << i;
        EXPECT_EQ(variables[size_t(i)], 577) << "job " << i;
    }
}

TEST(pool, aforkedchildrunsitsownsets)
{
    ASSERT_TRUE(eachranonce(8));
    outcome child = inchild([] {
        for (int32_t round = 0; round < 50; round++)
            if (!eachranonce(2 + round % 9)) std::exit(3);
    });
    EXPECT_EQ(child.status, 0);
    EXPECT_TRUE(eachranonce(8));
}

} // namespace
