// The machine's memory, to refuse work that could never fit in it; one
// implementation per platform (physical_memory_posix.cpp, physical_memory_windows.cpp).
#pragma once

#include <cstdint>

namespace cli {

// The physical memory in bytes, or 0 when the system does not say.
std::uint64_t PhysicalMemoryBytes();

}  // namespace cli
