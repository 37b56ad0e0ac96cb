// One SIMD target's entry points out of Highway's dispatch tables: the
// widest target the processor runs, picked once at start-up so that a call
// is one indirect jump, or every target the build has and the processor
// runs, for the tests. Only in builds with SIMD.
#pragma once
#if defined(KELVA_SIMD)
#include <hwy/targets.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelva {

// The entry of `table` (a HWY_DISPATCH_TABLE) for the widest target the
// processor runs.
template <typename Entry>
Entry best_target_entry(const Entry* table) {
    hwy::GetChosenTarget().Update(hwy::SupportedTargets());
    return table[hwy::GetChosenTarget().GetIndex()];
}

// make(name, index) for every target the build has and the processor runs,
// where index picks that target's entry from any dispatch table. The chosen
// target is the processor's best again afterwards.
template <typename Make>
auto for_every_target(Make make) -> std::vector<decltype(make("", size_t{0}))> {
    std::vector<decltype(make("", size_t{0}))> entries;
    for (const int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        hwy::GetChosenTarget().Update(hwy::SupportedTargets());
        entries.push_back(make(hwy::TargetName(target), hwy::GetChosenTarget().GetIndex()));
    }
    hwy::SetSupportedTargetsForTest(0);
    hwy::GetChosenTarget().Update(hwy::SupportedTargets());
    return entries;
}

}  // namespace kelva
#endif
