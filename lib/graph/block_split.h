// Splitting a sample range at the 1000-sample block boundaries, for the containers that keep
// per-block summaries. Internal to the library.
#pragma once

#include <algorithm>

namespace blocksplit {

constexpr int kBlock = 1000;  // samples per block: one millisecond

// start..end (inclusive, inside the array) = raw head start..headEnd-1, whole blocks
// firstBlock..firstBlock+blockCount-1, raw tail tailStart..end.
struct Split {
    int headEnd;
    int firstBlock;
    int blockCount;
    int tailStart;
};

inline Split At(int start, int end) {
    Split s;
    const int into = start % kBlock;
    const int head = into != 0 ? std::min(end - start + 1, kBlock - into) : 0;
    const int pos = start + head;
    s.headEnd = pos;
    s.firstBlock = pos / kBlock;
    s.blockCount = (end - pos + 1) / kBlock;
    s.tailStart = pos + s.blockCount * kBlock;
    return s;
}

}  // namespace blocksplit
