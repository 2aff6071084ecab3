#pragma once

#include <cstddef>

namespace vexlo::test
{
// Linking LargeAllocationsFail.cpp makes every single allocation larger than
// this fail in the executable.
constexpr std::size_t largeAllocationLimit = (std::size_t) 256 << 20;
} // namespace vexlo::test
