// Counts every allocation of the program (operator new is replaced), so a benchmark can show that
// its loop allocates nothing.
#pragma once

#include <cstdint>

namespace kybench {

uint64_t Allocations();

}  // namespace kybench
