// The processor's features that the field paths and the parse kernels need:
// the one place that asks the processor (or the system, for it) what it
// offers.
#include <string>

#include "fieldops.h"
#include "platform.h"

namespace mulmod10::detail {

namespace {

#if defined(__x86_64__)
uint32_t probe()
{
    __builtin_cpu_init();  // the probe may run before the library's constructors
    uint32_t features = 0;
    if (__builtin_cpu_supports("pclmul")) features |= cpupclmul;
    if (__builtin_cpu_supports("popcnt")) features |= cpupopcnt;
    if (__builtin_cpu_supports("avx2")) features |= cpuavx2;
    if (__builtin_cpu_supports("vpclmulqdq")) features |= cpuvpclmulqdq;
    if (__builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2")) features |= cpubmi2;
    return features;
}
#elif defined(__aarch64__)
// The system knows (platform.cpp): Linux's auxiliary vector, or an Apple
// processor, which always has it.
uint32_t probe()
{
    return platformpmull() ? cpupmull : 0;
}
#else
// No probe for this processor: only the paths that need nothing.
uint32_t probe()
{
    return 0;
}
#endif

} // namespace

uint32_t cpufeatures()
{
    static const uint32_t features = probe();
    return features;
}

const char *cpufeaturename(uint32_t bit)
{
    switch (bit) {
    case cpupclmul: return "pclmul";
    case cpupopcnt: return "popcnt";
    case cpuavx2: return "avx2";
    case cpuvpclmulqdq: return "vpclmulqdq";
    case cpupmull: return "pmull";
    case cpubmi2: return "bmi2";
    default: return "?";
    }
}

std::string cpulacking(uint32_t features)
{
    std::string names;
    uint32_t missing = features & ~cpufeatures();
    for (uint32_t bit = 1; bit != 0 && bit <= missing; bit <<= 1)
        if (missing & bit) names += std::string(names.empty() ? "" : " ") + cpufeaturename(bit);
    return names;
}

} // namespace mulmod10::detail
