#pragma once

#include <cstddef>

// Asks the processor to start loading the cache line at `address`; never faults. Names lie
// scattered over the string table (linkers write it in hash order), so loops over names fetch
// each one this many names before they read it, and the memory latencies overlap.
inline void PrefetchForRead(const void* address)
{
    __builtin_prefetch(address);
}

inline constexpr std::size_t PrefetchDistance = 16;
