// The simulated device's outgoing byte stream: replies, garbage and bulk blocks in units that are
// never cut, with buffers recycled.
#include "sim_device_impl.h"

namespace sim {

std::vector<uint8_t> SimDevice::Impl::TakeBuffer() {
    if (pool.empty())
        return {};
    std::vector<uint8_t> b = std::move(pool.back());
    pool.pop_back();
    b.clear();
    return b;
}

void SimDevice::Impl::Recycle(std::vector<uint8_t>&& b) {
    if (pool.size() < 64)
        pool.push_back(std::move(b));
}

void SimDevice::Impl::PopFront() {
    Segment& s = out.front();
    if (s.kind == SegmentKind::Block)
        blockBytesQueued -= s.Left();
    Recycle(std::move(s.bytes));
    out.pop_front();
}

void SimDevice::Impl::EraseFrom(size_t pos) {
    while (out.size() > pos) {
        Segment& s = out.back();
        if (s.kind == SegmentKind::Block)
            blockBytesQueued -= s.Left();
        Recycle(std::move(s.bytes));
        out.pop_back();
    }
}

void SimDevice::Impl::PurgeSent(uint64_t now) {
    std::deque<Segment> keep;
    for (auto& seg : out) {
        if (seg.readyUs > now) {
            keep.push_back(std::move(seg));
        } else {
            if (seg.kind == SegmentKind::Block)
                blockBytesQueued -= seg.Left();
            Recycle(std::move(seg.bytes));
        }
    }
    out.swap(keep);
}

bool SimDevice::Impl::ReplyPending() const {
    for (const auto& s : out)
        if (s.kind != SegmentKind::Block)
            return true;
    return false;
}

size_t SimDevice::Impl::ReplyPosition() const {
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

void SimDevice::Impl::Insert(size_t pos, Segment&& s) {
    if (s.kind == SegmentKind::Block)
        blockBytesQueued += s.Left();
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(pos), std::move(s));
}

void SimDevice::Impl::Notify() {
    cv.notify_all();
    for (auto& l : listeners)
        l.second();
    if (clockIdle && ClockWorkPending())
        clockWake.notify_one();
}

}  // namespace sim
