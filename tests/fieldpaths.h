// Tests run on every path of the products modulo MINPOLY63 that this
// processor and build offer: a TEST_P on a fixture of type onpath runs once
// per path, skipped (saying why) where the build or the processor lacks the
// path, and the best path is taken again afterwards.
#ifndef FIELDPATHS_H
#define FIELDPATHS_H

#include <gtest/gtest.h>

#include <string>

#include "internal.h"

struct onpath : testing::TestWithParam<int32_t> {
    void SetUp() override
    {
        if (GetParam() > fieldbuilt())
            GTEST_SKIP() << "path not built (portable build, or no compiler support)";
        if (fieldpath(GetParam()) != GetParam()) GTEST_SKIP() << "path not offered by this processor";
    }
    void TearDown() override { fieldpath(field256); }
};

inline std::string pathname(const testing::TestParamInfo<int32_t> &info)
{
    return info.param == field256 ? "wide256" : info.param == field128 ? "clmul128" : "loop";
}

// Seeds for a property test on path: all of them on the best path, a
// quarter on a slower one (its products are slower, the walkers the same).
inline int32_t seedsonpath(int32_t path, int32_t all)
{
    return path == fieldbest() ? all : (all + 3) / 4;
}

#define EVERYPATH testing::Values(field256, field128, fieldloop), pathname

#endif
