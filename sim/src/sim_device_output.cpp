// The simulated device's outgoing byte streams, one per link: replies, garbage and bulk blocks in
// units that are never cut, with buffers recycled.
#include "sim_device_impl.h"

namespace sim {

// Hands out a pooled buffer emptied by clear(), which keeps its capacity; with the pool empty it
// returns a new empty vector.
std::vector<uint8_t> SimDevice::Impl::TakeBuffer() {
    if (pool.empty())
        return {};
    std::vector<uint8_t> b = std::move(pool.back());
    pool.pop_back();
    b.clear();
    return b;
}

// The pool holds at most 64 spare buffers; any buffer beyond that is simply freed.
void SimDevice::Impl::Recycle(std::vector<uint8_t>&& b) {
    if (pool.size() < 64)
        pool.push_back(std::move(b));
}

// blockBytesQueued counts unsent block bytes, so a partly sent block takes off only Left(), not
// its whole size. The queue must not be empty.
void SimDevice::Impl::PopFront(LinkState& l) {
    Segment& s = l.out.front();
    if (s.kind == SegmentKind::Block)
        l.blockBytesQueued -= s.Left();
    Recycle(std::move(s.bytes));
    l.out.pop_front();
}

// Drops segments from the back until pos remain, keeping blockBytesQueued in step; pos 0 empties
// the queue.
void SimDevice::Impl::EraseFrom(LinkState& l, size_t pos) {
    while (l.out.size() > pos) {
        Segment& s = l.out.back();
        if (s.kind == SegmentKind::Block)
            l.blockBytesQueued -= s.Left();
        Recycle(std::move(s.bytes));
        l.out.pop_back();
    }
}

// A segment whose readyUs is at or before now counts as already at the bridge and is dropped, even
// in the middle of a unit; later segments keep their order.
void SimDevice::Impl::PurgeSent(LinkState& l, uint64_t now) {
    std::deque<Segment> keep;
    for (auto& seg : l.out) {
        if (seg.readyUs > now) {
            keep.push_back(std::move(seg));
        } else {
            if (seg.kind == SegmentKind::Block)
                l.blockBytesQueued -= seg.Left();
            Recycle(std::move(seg.bytes));
        }
    }
    l.out.swap(keep);
}

bool SimDevice::Impl::ReplyPending(const LinkState& l) {
    for (const auto& s : l.out)
        if (s.kind != SegmentKind::Block)
            return true;
    return false;
}

// Skips the rest of a unit already begun, then passes the last reply or garbage, then whole block
// units while their unsent bytes stay within fifoInFlightBytes. Example: limit 1000 and a queue of
// [block with 500 left, block 400, block 400]: pos becomes 1 with used 500; 900 fits, so pos is 2;
// 1300 does not, so the reply goes before the third block.
size_t SimDevice::Impl::ReplyPosition(const LinkState& l) const {
    const auto& out = l.out;
    size_t pos = 0;
    if (!out.empty() && (out[0].sent > 0 || !out[0].startsUnit)) {
        pos = 1;
        while (pos < out.size() && !out[pos].startsUnit)
            ++pos;
    }
    for (size_t i = out.size(); i > pos; --i)
        if (out[i - 1].kind != SegmentKind::Block) {
            pos = i;
            break;
        }
    size_t used = 0;
    for (size_t i = 0; i < pos; ++i)
        used += out[i].Left();
    while (pos < out.size()) {
        size_t end = pos + 1, bytes = out[pos].Left();
        while (end < out.size() && !out[end].startsUnit)
            bytes += out[end++].Left();
        if (used + bytes > config.fifoInFlightBytes)
            break;
        used += bytes;
        pos = end;
    }
    return pos;
}

void SimDevice::Impl::Insert(LinkState& l, size_t pos, Segment&& s) {
    if (s.kind == SegmentKind::Block)
        l.blockBytesQueued += s.Left();
    l.out.insert(l.out.begin() + static_cast<std::ptrdiff_t>(pos), std::move(s));
}

// The count changes under outputMutex, so a reader that checks it before waiting cannot miss this
// wake.
void SimDevice::Impl::WakeReaders() {
    {
        std::lock_guard<std::mutex> output(outputMutex);
        ++outputCount;
    }
    outputChanged.notify_all();
}

void SimDevice::Impl::Notify(LinkState& l) {
    WakeReaders();
    for (auto& listener : l.listeners)
        listener.second();
    if (clockIdle && ClockWorkPending())
        clockWake.notify_one();
}

void SimDevice::Impl::NotifyAll() {
    WakeReaders();
    for (auto& l : links)
        for (auto& listener : l.listeners)
            listener.second();
    if (clockIdle && ClockWorkPending())
        clockWake.notify_one();
}

}  // namespace sim
