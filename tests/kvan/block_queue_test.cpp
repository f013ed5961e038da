// The block queue between the streaming and the processing thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "kvan/block_queue.h"

using pcprocessing::BlockQueue;
using pcprocessing::SampleBlock;

namespace {

std::unique_ptr<SampleBlock> Numbered(int32_t n) {
    auto b = std::make_unique<SampleBlock>();
    b->current[0] = n;
    return b;
}

TEST(BlockQueue, OldestFirstAcrossGrowthAndWrapAround) {
    BlockQueue q;
    EXPECT_EQ(q.Pop(0), nullptr);
    int32_t pushed = 0, popped = 0;
    size_t longest = 0;
    // Fill and drain in uneven steps, so the ring wraps and grows with blocks in it.
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 500 + round * 400; ++i)
            q.Push(Numbered(pushed++));
        longest = std::max(longest, size_t(pushed - popped));
        for (int i = 0; i < 300 + round * 200; ++i) {
            auto b = q.Pop(0);
            ASSERT_NE(b, nullptr);
            ASSERT_EQ(b->current[0], popped++);
        }
    }
    EXPECT_EQ(q.Size(), size_t(pushed - popped));
    EXPECT_EQ(q.MaxSize(), longest);
    while (auto b = q.Pop(0))
        ASSERT_EQ(b->current[0], popped++);
    EXPECT_EQ(popped, pushed);
    EXPECT_EQ(q.Size(), 0u);
}

TEST(BlockQueue, ClearDropsBlocksAndTheirCounts) {
    BlockQueue q;
    for (int i = 0; i < 5; ++i)
        q.Push(Numbered(i));
    EXPECT_EQ(q.Clear(), 5u);
    EXPECT_EQ(q.Pop(20), nullptr);  // no count left behind
    q.Push(Numbered(7));
    EXPECT_EQ(q.Pop(0)->current[0], 7);
    EXPECT_EQ(q.MaxSize(), 5u);
    q.ResetMaxSize();
    EXPECT_EQ(q.MaxSize(), 0u);
    // Blocks left at destruction are freed (the sanitizer build checks).
    q.Push(Numbered(8));
}

// A stopped test's last blocks: those queued at the mark are handed out still, in order, those
// pushed after it go back to the pool at once; a Clear makes the queue take blocks again.
TEST(BlockQueue, AfterTheEndMarkOnlyTheBlocksQueuedBeforeItComeOut) {
    BlockQueue q;
    for (int32_t i = 0; i < 3; ++i)
        q.Push(Numbered(i));
    EXPECT_EQ(q.Pop(0)->current[0], 0);
    q.MarkEnd();
    q.Push(Numbered(3));
    EXPECT_EQ(q.Pushed(), 3u);
    EXPECT_EQ(q.Size(), 2u);
    EXPECT_EQ(q.Pool().Spare(), 1u);
    EXPECT_EQ(q.Pop(0)->current[0], 1);
    EXPECT_EQ(q.Pop(0)->current[0], 2);
    EXPECT_EQ(q.Pop(20), nullptr);
    q.Clear();
    EXPECT_EQ(q.Pushed(), 0u);
    q.Push(Numbered(4));
    EXPECT_EQ(q.Pop(0)->current[0], 4);
}

TEST(BlockQueue, ProducerAndConsumerThreads) {
    BlockQueue q;
    constexpr int32_t kBlocks = 20000;
    std::thread producer([&] {
        for (int32_t i = 0; i < kBlocks; ++i)
            q.Push(Numbered(i));
    });
    int32_t next = 0;
    while (next < kBlocks) {
        auto b = q.Pop(1000);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->current[0], next++);
    }
    producer.join();
    EXPECT_EQ(q.Pop(0), nullptr);
}

TEST(BlockQueue, SpentBlocksAreTakenAgainUpToTheSpareLimit) {
    BlockQueue q;
    std::unique_ptr<SampleBlock> first = q.Take();
    SampleBlock* const address = first.get();
    q.GiveBack(std::move(first));
    EXPECT_EQ(q.Pool().Spare(), 1u);
    std::unique_ptr<SampleBlock> again = q.Take();
    EXPECT_EQ(again.get(), address);
    EXPECT_EQ(q.Pool().Spare(), 0u);
    // Blocks dropped from the queue are spent too.
    q.Push(std::move(again));
    q.Push(Numbered(1));
    EXPECT_EQ(q.Clear(), 2u);
    EXPECT_EQ(q.Pool().Spare(), 2u);
    // Beyond the limit they are freed (the sanitizer build checks nothing leaks).
    for (size_t i = 0; i < pcprocessing::BlockPool::kMaxSpare + 5; ++i)
        q.GiveBack(std::make_unique<SampleBlock>());
    EXPECT_EQ(q.Pool().Spare(), pcprocessing::BlockPool::kMaxSpare);
    q.GiveBack(nullptr);
}

}  // namespace
