// Tests run on every registered path of the products modulo MINPOLY63: a
// TEST_P on a fixture of type onpath runs once per path of this build's
// registry, skipped (saying why) where the processor lacks the path's
// features, and the path taken before is taken again afterwards.
#ifndef FIELDPATHS_H
#define FIELDPATHS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fieldops.h"

using mulmod10::detail::fieldbest;
using mulmod10::detail::fieldchosen;
using mulmod10::detail::fieldoffered;
using mulmod10::detail::fieldpath;
using mulmod10::detail::fieldpathat;
using mulmod10::detail::fieldpathcount;
using mulmod10::detail::fieldtake;

// Hidden, as the library's internal types it holds.
struct __attribute__((visibility("hidden"))) onpath : testing::TestWithParam<const fieldpath *> {
    const fieldpath *before = nullptr;
    void SetUp() override
    {
        if (!fieldoffered(*GetParam())) GTEST_SKIP() << "path not offered by this processor";
        before = &fieldchosen();
        fieldtake(*GetParam());
    }
    void TearDown() override
    {
        if (before) fieldtake(*before);
    }
};

// The registry's paths, best first.
inline std::vector<const fieldpath *> registeredpaths()
{
    std::vector<const fieldpath *> paths;
    for (int32_t i = 0; i < fieldpathcount(); i++) paths.push_back(&fieldpathat(i));
    return paths;
}

inline std::string pathname(const testing::TestParamInfo<const fieldpath *> &info)
{
    return info.param->name;
}

// Seeds for a property test on path: all of them on the best path, a
// quarter on a slower one (its products are slower, the walkers the same).
inline int32_t seedsonpath(const fieldpath *path, int32_t all)
{
    return path == &fieldbest() ? all : (all + 3) / 4;
}

#define EVERYPATH testing::ValuesIn(registeredpaths()), pathname

#endif
