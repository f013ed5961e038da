// The unsigned byte sum that guards capture files.
#pragma once

#include <cstddef>
#include <cstdint>

// Adds every byte of data, taken as unsigned, to sum in unsigned 32-bit arithmetic that wraps.
// Chain calls to sum several buffers as one: ByteSum(b, nb, ByteSum(a, na)).
// Runs at memory speed (16 bytes per step), so summing a 100-second capture costs far less than
// writing or reading it.
uint32_t ByteSum(const void* data, size_t length, uint32_t sum = 0);
