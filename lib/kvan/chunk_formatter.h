// Text made of numbered chunks (the rows of a CSV export, a few hundred at a time), formatted ahead
// of the thread that writes it out.
//
// Helper threads format whole pieces of consecutive chunks, each into a buffer of its own, while
// the writing thread takes the pieces in order with NextPiece and writes them: formatting goes on
// on several cores while a piece is written. At most a window of pieces is formatted ahead of the
// one the writer holds, so memory stays bounded whatever the length of the text. The text is the
// chunks' texts one after the other, exactly as formatting them in order on one thread gives it.
//
// A writer makes one with the number of chunks, the chunks per piece and a function that appends
// chunk k's text, then takes NextPiece() PieceCount() times and writes each piece as it comes.
//
// Destroying the formatter (a finished text, a stop, an exception) stops the helpers at their next
// chunk and waits for them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ChunkFormatter {
public:
    // Appends the text of chunk k to out. Called on the helper threads, for different chunks at the
    // same time, and for each chunk once.
    using Format = std::function<void(int64_t k, std::string& out)>;

    // The helper threads a formatter starts by default: one per processor beside the writer's own,
    // at least 1 and at most 8.
    static int DefaultThreads();

    // Formats chunks 0 .. chunkCount - 1 in pieces of chunksPerPiece chunks (at least 1; the last
    // piece may be shorter) on `threads` helper threads, never more than there are pieces. With
    // no helpers (threads 0, or none could be started) NextPiece formats each piece itself.
    ChunkFormatter(int64_t chunkCount, int chunksPerPiece, Format format, int threads = DefaultThreads());
    ~ChunkFormatter();
    ChunkFormatter(const ChunkFormatter&) = delete;
    ChunkFormatter& operator=(const ChunkFormatter&) = delete;

    int64_t PieceCount() const { return m_pieces; }
    int ChunksPerPiece() const { return m_chunksPerPiece; }
    int Threads() const { return static_cast<int>(m_helpers.size()); }

    // The next piece's text, in order, once it is formatted: the text of chunks p x chunksPerPiece
    // up to the piece's last. Valid until the next call. Throws what the format threw for a chunk
    // of the piece. Empty once every piece has been taken.
    const std::string& NextPiece();

private:
    struct Slot {
        std::string text;
        std::exception_ptr error;
        int64_t piece = -1;  // the piece formatted into the slot, once it is complete
    };

    void Help();
    void FormatPiece(int64_t piece, Slot& slot);
    void Stop();

    const int64_t m_chunks;
    const int m_chunksPerPiece;
    const int64_t m_pieces;
    const Format m_format;
    std::vector<Slot> m_slots;  // piece p is formatted into slot p % size

    std::mutex m_mutex;
    std::condition_variable m_formatted;  // a piece is complete
    std::condition_variable m_released;   // the writer gave a slot back
    int64_t m_claimed = 0;                // pieces handed to helpers so far
    int64_t m_taken = 0;                  // pieces given to the writer so far
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_helpers;
};
