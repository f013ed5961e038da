// Splitting a sample range at the 1000-sample block boundaries and at the 40-sample boundaries of
// the finer summaries, for the containers that keep per-block summaries. Internal to the library.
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

// The finer summaries: one entry per 40 samples, 25 to a block, so that a range query reads at most
// 39 raw samples at each end of a range, however long it is and wherever it starts.
constexpr int kFine = 40;
constexpr int kFinePerBlock = kBlock / kFine;
static_assert(kBlock % kFine == 0, "a block holds whole fine entries");

// Covers start..end (inclusive, inside an array of `count` samples, whose first count / kFine fine
// entries and count / kBlock blocks are summarised) with the fewest pieces: raw(first, n) for raw
// samples, fine(first, n) for fine entries and block(first, n) for blocks, in order.
template <typename Raw, typename Fine, typename Block>
void ForEachPiece(int start, int end, Raw raw, Fine fine, Block block) {
    const int a = (start + kFine - 1) / kFine * kFine;  // the first fine boundary at or after start
    const int b = (end + 1) / kFine * kFine;            // the last one at or before end + 1
    if (a >= b) {
        raw(start, end - start + 1);
        return;
    }
    raw(start, a - start);
    const int fa = a / kFine, fb = b / kFine;
    const int ba = (fa + kFinePerBlock - 1) / kFinePerBlock, bb = fb / kFinePerBlock;
    if (ba < bb) {
        fine(fa, ba * kFinePerBlock - fa);
        block(ba, bb - ba);
        fine(bb * kFinePerBlock, fb - bb * kFinePerBlock);
    } else {
        fine(fa, fb - fa);
    }
    raw(b, end + 1 - b);
}

}  // namespace blocksplit
