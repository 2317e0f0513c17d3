// Tracked near and far blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/memory.h"
#include "system/memory.h"

namespace {

// Holds the far blocks a test still owns in far, because the library's bulk free covers near
// blocks alone.
class TrackedMemoryTest : public ::testing::Test {
protected:
    // The forced-failure counter is cleared first, so one left over from another test cannot fail
    // an allocation here. Leftover blocks are freed before the tables are initialised again.
    void SetUp() override {
        platform::FailNextAllocations(0);
        FreeAllTracked();
        InitAllocTables();
    }
    void TearDown() override {
        platform::FailNextAllocations(0);
        // Each pointer here is freed once more, so a test that frees a far block itself must also
        // take it out of far.
        for (void* block : far) TrackedFarFree(block);
        FreeAllTracked();
    }
    std::vector<void*> far;
};

}  // namespace

TEST_F(TrackedMemoryTest, TwoHundredNearBlocksThenTheTableIsFull) {
    std::vector<void*> blocks;
    for (int i = 0; i < kNearSlots; ++i) {
        void* block = TrackedAlloc(16);
        ASSERT_NE(block, nullptr) << i;
        std::memset(block, i & 0xFF, 16);
        blocks.push_back(block);
    }
    EXPECT_EQ(TrackedNearCount(), kNearSlots);
    EXPECT_EQ(TrackedAlloc(16), nullptr);
    EXPECT_EQ(TrackedNearCount(), kNearSlots);
    EXPECT_EQ(TrackedNearTop(), kNearSlots);

    // A freed slot in the middle is taken by the next request.
    TrackedFree(blocks[57]);
    EXPECT_EQ(TrackedNearCount(), kNearSlots - 1);
    // Top is one past the highest slot in use, so a hole at 57 lowers the count but not top.
    EXPECT_EQ(TrackedNearTop(), kNearSlots);
    void* again = TrackedAlloc(16);
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(TrackedNearCount(), kNearSlots);
    EXPECT_EQ(TrackedAlloc(16), nullptr);
}

TEST_F(TrackedMemoryTest, FreeingTheTopLowersItPastFreeSlots) {
    void* b[5];
    for (void*& block : b) block = TrackedAlloc(8);
    EXPECT_EQ(TrackedNearTop(), 5);
    TrackedFree(b[3]);
    EXPECT_EQ(TrackedNearTop(), 5);
    TrackedFree(b[4]);
    // Slot 4 was the highest in use and slot 3 was already free, so top drops by two and rests
    // above slot 2.
    EXPECT_EQ(TrackedNearTop(), 3);
    void* next = TrackedAlloc(8);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(TrackedNearTop(), 4);
    // Freeing a low slot does not move top.
    TrackedFree(b[0]);
    EXPECT_EQ(TrackedNearTop(), 4);
    TrackedFree(next);
    EXPECT_EQ(TrackedNearTop(), 3);
    TrackedFree(b[1]);
    EXPECT_EQ(TrackedNearTop(), 3);
    // Lowering past free slots stops at the second slot.
    TrackedFree(b[2]);
    EXPECT_EQ(TrackedNearTop(), 1);
    // Top can be 1 with nothing tracked, so it does not tell whether the table is empty; the count
    // does.
    EXPECT_EQ(TrackedNearCount(), 0);
    void* first = TrackedAlloc(8);
    // Slot 0 is free, yet top rises from 1 to 2: the block goes in at the top, not into the hole
    // below it.
    EXPECT_EQ(TrackedNearTop(), 2);
    TrackedFree(first);
}

TEST_F(TrackedMemoryTest, FreeAllTrackedGivesEverythingBack) {
    void* b[4];
    for (void*& block : b) block = TrackedAlloc(32);
    FreeAllTracked();
    EXPECT_EQ(TrackedNearCount(), 0);
    // The bulk free takes top down to 0, where single frees stop at 1.
    EXPECT_EQ(TrackedNearTop(), 0);
    // Later frees of those blocks do nothing (no second free).
    for (void* block : b) TrackedFree(block);
    EXPECT_EQ(TrackedNearCount(), 0);
}

TEST_F(TrackedMemoryTest, UntrackedPointerIsNotFreed) {
    void* tracked = TrackedAlloc(8);
    char* own = static_cast<char*>(platform::Allocate(8));
    ASSERT_NE(own, nullptr);
    // This block came straight from the platform allocator, so the table has no entry for it and
    // the free must leave it alone.
    TrackedFree(own);
    TrackedFree(nullptr);
    EXPECT_EQ(TrackedNearCount(), 1);
    std::strcpy(own, "still");  // still ours (the sanitizer build checks it)
    EXPECT_STREQ(own, "still");
    platform::Release(own);
    TrackedFree(tracked);
    EXPECT_EQ(TrackedNearCount(), 0);
}

TEST_F(TrackedMemoryTest, HeapFailureGivesZeroAndTracksNothing) {
    platform::FailNextAllocations(1);
    EXPECT_EQ(TrackedAlloc(8), nullptr);
    EXPECT_EQ(TrackedNearCount(), 0);
    EXPECT_EQ(TrackedNearTop(), 0);
    platform::FailNextAllocations(1);
    EXPECT_EQ(TrackedFarAlloc(100000), nullptr);
    EXPECT_EQ(TrackedFarCount(), 0);
    // Each forced failure covers one request, so this third one succeeds. TearDown frees its
    // block.
    EXPECT_NE(TrackedAlloc(8), nullptr);
}

TEST_F(TrackedMemoryTest, TenFarBlocksThenNull) {
    for (int i = 0; i < kFarSlots; ++i) {
        void* block = TrackedFarAlloc(70000);
        ASSERT_NE(block, nullptr);
        far.push_back(block);
    }
    // Even ten bytes are refused, since the limit is the number of slots and not the size.
    EXPECT_EQ(TrackedFarAlloc(10), nullptr);
    EXPECT_EQ(TrackedFarCount(), kFarSlots);
    // Far blocks are left to their owners by FreeAllTracked.
    FreeAllTracked();
    EXPECT_EQ(TrackedFarCount(), kFarSlots);
    TrackedFarFree(far[4]);
    far.erase(far.begin() + 4);
    EXPECT_EQ(TrackedFarCount(), kFarSlots - 1);
    void* block = TrackedFarAlloc(10);
    ASSERT_NE(block, nullptr);
    far.push_back(block);
}
