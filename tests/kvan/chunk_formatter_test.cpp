// ChunkFormatter: the pieces, taken in order, make the text one thread would make, for any number
// of helpers and piece size; a failing chunk's exception reaches the writer at its piece; a
// formatter dropped early stops its helpers, which never run more than the window ahead.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "kvan/chunk_formatter.h"
#include "support/wait_for.h"

namespace {

// Chunk k: its number and a length that varies from chunk to chunk.
void Chunk(int64_t k, std::string& out) {
    out += std::to_string(k);
    out.append(static_cast<size_t>(k * 7919 % 13), static_cast<char>('a' + k % 26));
    out += ';';
}

// Chunks first .. end - 1 formatted in order on this thread.
std::string InOrder(int64_t first, int64_t end) {
    std::string text;
    for (int64_t k = first; k < end; ++k)
        Chunk(k, text);
    return text;
}

TEST(ChunkFormatter, PiecesInOrderMakeTheTextOfOneThread) {
    for (int threads : {0, 1, 3, 8})
        for (int perPiece : {1, 3, 32})
            for (int64_t chunks : {0, 1, 31, 32, 33, 1000}) {
                SCOPED_TRACE(testing::Message()
                             << threads << " threads, " << perPiece << " a piece, " << chunks << " chunks");
                std::vector<std::atomic<int>> calls(static_cast<size_t>(chunks));
                ChunkFormatter formatter(
                    chunks, perPiece,
                    [&](int64_t k, std::string& out) {
                        calls[static_cast<size_t>(k)]++;
                        Chunk(k, out);
                    },
                    threads);
                EXPECT_EQ(formatter.PieceCount(), (chunks + perPiece - 1) / perPiece);
                EXPECT_LE(formatter.Threads(), threads);
                std::string text;
                for (int64_t p = 0; p < formatter.PieceCount(); ++p) {
                    const std::string& piece = formatter.NextPiece();
                    ASSERT_EQ(piece, InOrder(p * perPiece, std::min((p + 1) * perPiece, chunks))) << p;
                    text += piece;
                }
                EXPECT_EQ(text, InOrder(0, chunks));
                EXPECT_EQ(formatter.NextPiece(), "");  // nothing after the last piece
                for (const auto& n : calls)
                    EXPECT_EQ(n, 1);
            }
}

TEST(ChunkFormatter, AFailingChunkThrowsAtItsPiece) {
    for (int threads : {0, 4}) {
        SCOPED_TRACE(threads);
        ChunkFormatter formatter(
            100, 4,
            [](int64_t k, std::string& out) {
                if (k == 41)
                    throw std::runtime_error("chunk 41");
                Chunk(k, out);
            },
            threads);
        for (int p = 0; p < 10; ++p)
            EXPECT_EQ(formatter.NextPiece(), InOrder(4 * p, 4 * p + 4));
        try {
            formatter.NextPiece();
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "chunk 41");
        }
    }  // the helpers still running end with the formatter
}

TEST(ChunkFormatter, HelpersStayWithinTheWindowAndStopWithTheFormatter) {
    constexpr int kThreads = 3, kPerPiece = 2;
    std::atomic<int64_t> formatted{0};
    ChunkFormatter formatter(
        1000000, kPerPiece,
        [&](int64_t k, std::string& out) {
            formatted++;
            Chunk(k, out);
        },
        kThreads);
    ASSERT_EQ(formatter.Threads(), kThreads);
    formatter.NextPiece();
    formatter.NextPiece();
    // The helpers fill every free slot and wait: the writer holds piece 1, and there are
    // 2 x 3 + 1 slots.
    const int64_t most = (1 + 2 * kThreads + 1) * kPerPiece;
    WaitUntil([&] { return formatted >= most; }, std::chrono::seconds(30));
    EXPECT_EQ(formatted, most);
}  // the formatter's end stops the waiting helpers

}  // namespace
