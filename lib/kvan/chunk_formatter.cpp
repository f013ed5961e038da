#include "kvan/chunk_formatter.h"

#include <algorithm>
#include <system_error>
#include <utility>

int ChunkFormatter::DefaultThreads() {
    const int processors = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(processors - 1, 1, 8);
}

ChunkFormatter::ChunkFormatter(int64_t chunkCount, int chunksPerPiece, Format format, int threads)
    : m_chunks(std::max<int64_t>(chunkCount, 0)),
      m_chunksPerPiece(std::max(chunksPerPiece, 1)),
      m_pieces((m_chunks + m_chunksPerPiece - 1) / m_chunksPerPiece),
      m_format(std::move(format)) {
    const int helpers = static_cast<int>(std::min<int64_t>(std::max(threads, 0), m_pieces));
    // Each helper has a piece in hand and one ready beside it; the writer holds one more.
    m_slots.resize(helpers > 0 ? 2 * static_cast<size_t>(helpers) + 1 : 1);
    m_helpers.reserve(static_cast<size_t>(helpers));
    for (int i = 0; i < helpers; ++i) {
        try {
            m_helpers.emplace_back([this] { Help(); });
        } catch (const std::system_error&) {
            break;  // fewer helpers, or none: NextPiece then formats on the writer's thread
        }
    }
}

ChunkFormatter::~ChunkFormatter() {
    Stop();
}

void ChunkFormatter::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_released.notify_all();
    for (std::thread& helper : m_helpers)
        helper.join();
    m_helpers.clear();
}

void ChunkFormatter::FormatPiece(int64_t piece, Slot& slot) {
    slot.text.clear();
    const int64_t first = piece * m_chunksPerPiece;
    const int64_t end = std::min(first + m_chunksPerPiece, m_chunks);
    for (int64_t k = first; k < end && !m_stop.load(std::memory_order_relaxed); ++k)
        m_format(k, slot.text);
}

void ChunkFormatter::Help() {
    const int64_t window = static_cast<int64_t>(m_slots.size());
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // A piece may go into its slot once the piece that used the slot before has been released.
        m_released.wait(lock, [&] {
            return m_stop || m_claimed >= m_pieces || m_claimed < std::max<int64_t>(m_taken - 1, 0) + window;
        });
        if (m_stop || m_claimed >= m_pieces)
            return;
        const int64_t piece = m_claimed++;
        Slot& slot = m_slots[static_cast<size_t>(piece % window)];
        lock.unlock();
        std::exception_ptr error;
        try {
            FormatPiece(piece, slot);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        slot.error = error;
        slot.piece = piece;
        m_formatted.notify_one();  // the writer, if it waits
    }
}

const std::string& ChunkFormatter::NextPiece() {
    const int64_t window = static_cast<int64_t>(m_slots.size());
    std::unique_lock<std::mutex> lock(m_mutex);
    // Taking this piece gives the previous one's slot back.
    const int64_t piece = m_taken++;
    if (piece >= m_pieces) {
        static const std::string kNothing;
        return kNothing;
    }
    Slot& slot = m_slots[static_cast<size_t>(piece % window)];
    if (m_helpers.empty()) {
        lock.unlock();
        FormatPiece(piece, slot);
        return slot.text;
    }
    m_released.notify_one();  // one slot is free: one helper can go on
    m_formatted.wait(lock, [&] { return slot.piece == piece; });
    if (slot.error)
        std::rethrow_exception(slot.error);
    return slot.text;
}
