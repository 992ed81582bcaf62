// Tests of the ordered pool: jobs finished in any order come back in the order they were added,
// a failure gives up the later jobs, and the inline pool behaves like the threaded one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tools/unzip/ordered_pool.h"

struct Trial {
    std::vector<uint64_t> number; // by slot: the job number it holds
    std::vector<int> result;      // by slot: what the job made of its number
    std::vector<int> ranOn;       // by slot: the worker that ran it
    uint64_t failAt;              // the job that fails, or kNoFailure
    OrderedPool* pool;
    std::atomic<int> givenUp{0};
};

// Jobs take longer the earlier they are, so that later ones finish first.
static void RunTrialJob(void* context, int worker, size_t slot) {
    Trial* trial = (Trial*)context;
    uint64_t number = trial->number[slot];
    std::this_thread::sleep_for(std::chrono::microseconds((number * 7919) % 400));
    if (PoolGivenUp(trial->pool, number)) {
        trial->givenUp++;
        trial->result[slot] = -1;
        return;
    }
    trial->result[slot] = (int)(number * 3 + 1);
    trial->ranOn[slot] = worker;
    if (number == trial->failAt)
        PoolFail(trial->pool, number);
}

struct PoolCase {
    int workers;
    size_t slots;
    uint64_t jobs;
    uint64_t failAt;
};

// Adds `jobs` jobs, handing back as room is needed; returns the numbers handed back, in order,
// up to and with the first failing one.
static std::vector<uint64_t> RunPool(const PoolCase& c, Trial* trial, OrderedPool* pool,
                                     int* threads) {
    trial->number.assign(c.slots, 0);
    trial->result.assign(c.slots, 0);
    trial->ranOn.assign(c.slots, -1);
    trial->failAt = c.failAt;
    trial->pool = pool;
    EXPECT_EQ(PoolStart(pool, c.workers, c.slots, RunTrialJob, trial), 1);
    *threads = pool->threads;
    std::vector<uint64_t> back;
    bool stopped = false;
    auto handBack = [&]() {
        size_t slot;
        if (!PoolOldest(pool, &slot))
            return false;
        if (!stopped) {
            EXPECT_EQ(trial->result[slot], (int)(trial->number[slot] * 3 + 1))
                << "job " << trial->number[slot] << " handed back before it was done";
            int threads = pool->threads > 0 ? pool->threads : 1;
            EXPECT_TRUE(trial->ranOn[slot] >= 0 && trial->ranOn[slot] < threads)
                << "job " << trial->number[slot] << " ran on worker " << trial->ranOn[slot];
            back.push_back(trial->number[slot]);
            stopped = trial->number[slot] == c.failAt;
        }
        PoolRelease(pool);
        return true;
    };
    for (uint64_t n = 0; n < c.jobs && !stopped; n++) {
        while (!PoolHasRoom(pool))
            handBack();
        size_t slot = PoolAdd(pool);
        EXPECT_EQ(PoolJobNumber(pool, slot), n);
        trial->number[slot] = n;
        trial->result[slot] = 0;
        PoolQueue(pool, slot);
    }
    while (handBack()) {
    }
    PoolStop(pool);
    return back;
}

TEST(OrderedPool, HandsJobsBackInOrderAndStopsAtTheFirstFailure) {
    const PoolCase cases[] = {
        {1, 1, 50, kNoFailure},   {1, 4, 50, kNoFailure},   {2, 8, 300, kNoFailure},
        {4, 16, 300, kNoFailure}, {8, 32, 500, kNoFailure}, {8, 9, 200, kNoFailure},
        {1, 1, 50, 20},           {3, 12, 300, 77},         {8, 32, 500, 3},
        {8, 32, 500, 499},
    };
    for (const PoolCase& c : cases) {
        Trial trial;
        OrderedPool pool;
        int threads = -1;
        std::vector<uint64_t> back = RunPool(c, &trial, &pool, &threads);
        uint64_t want = c.failAt == kNoFailure ? c.jobs : c.failAt + 1;
        SCOPED_TRACE(testing::Message() << c.workers << " workers, " << c.slots << " slots");
        EXPECT_EQ(threads, c.workers > 1 ? c.workers : 0);
        ASSERT_EQ(back.size(), want);
        for (uint64_t n = 0; n < want; n++)
            EXPECT_EQ(back[n], n);
    }
}

TEST(OrderedPool, AFailureGivesUpLaterJobsOnly) {
    OrderedPool pool;
    ASSERT_EQ(PoolStart(&pool, 1, 4, RunTrialJob, nullptr), 1);
    EXPECT_EQ(PoolGivenUp(&pool, 5), 0);
    PoolFail(&pool, 7);
    PoolFail(&pool, 9); // a later failure does not move the first
    EXPECT_EQ(PoolGivenUp(&pool, 7), 0);
    EXPECT_EQ(PoolGivenUp(&pool, 6), 0);
    EXPECT_EQ(PoolGivenUp(&pool, 8), 1);
    PoolFail(&pool, 2);
    EXPECT_EQ(PoolGivenUp(&pool, 3), 1);
    PoolReset(&pool);
    EXPECT_EQ(PoolGivenUp(&pool, 100), 0);
    PoolStop(&pool);
}

// A job the adding thread is still filling is never waited for, and a settled one comes back.
TEST(OrderedPool, TheJobBeingFilledIsNotHandedBack) {
    OrderedPool pool;
    Trial trial;
    trial.number.assign(4, 0);
    trial.result.assign(4, 0);
    trial.ranOn.assign(4, -1);
    trial.failAt = kNoFailure;
    trial.pool = &pool;
    ASSERT_EQ(PoolStart(&pool, 2, 4, RunTrialJob, &trial), 1);
    size_t first = PoolAdd(&pool);
    trial.number[first] = 0;
    PoolQueue(&pool, first);
    size_t second = PoolAdd(&pool);
    size_t slot = 99;
    ASSERT_EQ(PoolOldest(&pool, &slot), 1);
    EXPECT_EQ(slot, first);
    EXPECT_EQ(trial.result[first], 1);
    PoolRelease(&pool);
    EXPECT_EQ(PoolOldest(&pool, &slot), 0);
    PoolFinishHere(&pool, second);
    ASSERT_EQ(PoolOldest(&pool, &slot), 1);
    EXPECT_EQ(slot, second);
    PoolRelease(&pool);
    EXPECT_EQ(PoolOldest(&pool, &slot), 0);
    PoolStop(&pool);
}
