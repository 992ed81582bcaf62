// Jobs numbered in the order they are added, run by worker threads in any order, and handed back
// to the adding thread strictly in that order: what the workers did first never shows.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tools/unzip/threads.h"

constexpr int kMaxWorkers = 8;
constexpr uint64_t kNoFailure = UINT64_MAX;

enum SlotState { kSlotFree = 0, kSlotFilling, kSlotQueued, kSlotRunning, kSlotDone };

struct OrderedPool;
// What a worker thread is started with.
struct PoolWorker {
    OrderedPool* pool;
    int number;
};

// The caller keeps its jobs' data in an array of `slotCount` entries of its own, indexed by the
// slot numbers the pool hands out; the pool only keeps their state.
struct OrderedPool {
    int threads; // 0: each job runs on the adding thread when it is queued
    size_t slotCount;
    uint8_t* state;   // a SlotState for each slot
    uint64_t added;   // jobs added so far; job n lives in slot n % slotCount
    uint64_t retired; // jobs handed back and released so far
    uint64_t failed;  // the lowest job number known to fail, or kNoFailure
    int quitting;
    // Runs the job in `slot` on worker `worker` (0 .. threads-1, or 0 when inline).
    void (*run)(void* context, int worker, size_t slot);
    void* context;
    Lock lock;
    Semaphore work; // a post for each queued job, and one for each thread when quitting
    Semaphore done; // a post for each finished job
    Thread thread[kMaxWorkers];
    PoolWorker worker[kMaxWorkers];
};

// Starts `workers` threads (none when `workers` is 1 or less) and `slotCount` slots. When fewer
// threads can be started the pool makes do with those, down to none. Returns 0 when memory runs
// out.
int PoolStart(OrderedPool* pool, int workers, size_t slotCount,
              void (*run)(void* context, int worker, size_t slot), void* context);
// Ends the threads. Every job must have been handed back first.
void PoolStop(OrderedPool* pool);

// 1 when a job can be added without handing one back first.
int PoolHasRoom(const OrderedPool* pool);
// Takes the slot of the next job (there must be room); the caller fills it, then queues it or
// finishes it itself.
size_t PoolAdd(OrderedPool* pool);
uint64_t PoolJobNumber(const OrderedPool* pool, size_t slot);
// Hands the job to the workers (or runs it now, inline).
void PoolQueue(OrderedPool* pool, size_t slot);
// Marks a job the adding thread settled itself as done.
void PoolFinishHere(OrderedPool* pool, size_t slot);
// Waits for the oldest job to be done and sets *slot to it. Returns 0 when there is no job, or
// when the oldest is still being filled.
int PoolOldest(OrderedPool* pool, size_t* slot);
// Frees the oldest job's slot once it has been handed back.
void PoolRelease(OrderedPool* pool);

// Records that job `job` fails: every later job is given up (see PoolGivenUp).
void PoolFail(OrderedPool* pool, uint64_t job);
// 1 when an earlier job failed, so that job `job` will never be used: a worker stops on it.
int PoolGivenUp(OrderedPool* pool, uint64_t job);
// Forgets failures; only when every job has been handed back.
void PoolReset(OrderedPool* pool);
