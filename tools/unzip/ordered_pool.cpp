// Jobs run by worker threads in any order and handed back in the order they were added.
#include "tools/unzip/ordered_pool.h"

#include <cstdlib>

// Declared ahead because PoolStart hands it to ThreadStart before its body appears.
static void WorkerLoop(void* argument);

// Every field is set before anything can fail, so PoolStop always finds a known state. Only a
// failed allocation or lock init returns 0. A failed semaphore or thread start still returns 1,
// with `threads` left at the count that did start, down to 0 (inline mode).
int PoolStart(OrderedPool* pool, int workers, size_t slotCount,
              void (*run)(void* context, int worker, size_t slot), void* context) {
    pool->threads = 0;
    // A slot count of 0 becomes 1, so the `% slotCount` in PoolAdd, PoolJobNumber and PoolOldest
    // never divides by zero.
    pool->slotCount = slotCount > 0 ? slotCount : 1;
    pool->added = pool->retired = 0;
    pool->failed = kNoFailure;
    pool->quitting = 0;
    pool->run = run;
    pool->context = context;
    // calloc zeroes the states, so every slot starts as kSlotFree.
    pool->state = (uint8_t*)calloc(pool->slotCount, 1);
    if (!pool->state)
        return 0;
    if (!LockInit(&pool->lock)) {
        free(pool->state);
        return 0;
    }
    // Capped because `thread` and `worker` are fixed arrays of kMaxWorkers entries.
    if (workers > kMaxWorkers)
        workers = kMaxWorkers;
    if (workers <= 1)
        return 1; // no threads: every job runs inline
    // With `threads` still 0, every job runs inline. The lock stays initialized, so PoolStop still
    // frees it.
    if (!SemaphoreInit(&pool->work))
        return 1;
    if (!SemaphoreInit(&pool->done)) {
        SemaphoreFree(&pool->work);
        return 1;
    }
    for (int i = 0; i < workers; i++) {
        pool->worker[i].pool = pool;
        pool->worker[i].number = i;
        // Each thread gets its own element of `worker`, which lives inside the pool, so the
        // pointer stays valid until PoolStop joins the thread.
        if (!ThreadStart(&pool->thread[i], WorkerLoop, &pool->worker[i]))
            break;
        pool->threads++;
    }
    // PoolStop frees the semaphores only when `threads` > 0, so they are freed here when no thread
    // started.
    if (pool->threads == 0) {
        SemaphoreFree(&pool->work);
        SemaphoreFree(&pool->done);
    }
    return 1;
}

void PoolStop(OrderedPool* pool) {
    // `quitting` is set under the lock because workers read it under the lock. One post per thread
    // lets each one find no queued slot and return; the semaphores are freed only after every
    // join.
    if (pool->threads > 0) {
        LockTake(&pool->lock);
        pool->quitting = 1;
        LockGive(&pool->lock);
        SemaphorePost(&pool->work, pool->threads);
        for (int i = 0; i < pool->threads; i++)
            ThreadJoin(&pool->thread[i]);
        SemaphoreFree(&pool->work);
        SemaphoreFree(&pool->done);
    }
    LockFree(&pool->lock);
    free(pool->state);
    pool->state = nullptr;
}

int PoolHasRoom(const OrderedPool* pool) {
    // `added - retired` is the number of occupied slots. For example, with 4 slots, 6 added and 2
    // retired, there are 4 occupied, so there is no room.
    return pool->added - pool->retired < pool->slotCount;
}

size_t PoolAdd(OrderedPool* pool) {
    // The slot comes from `added` before the increment, so the new job's number is the old
    // `added`. For example, with 4 slots and added = 5, job 5 goes to slot 1.
    size_t slot = (size_t)(pool->added % pool->slotCount);
    // Under the lock: workers read `added` to number the slots.
    LockTake(&pool->lock);
    pool->added++;
    pool->state[slot] = kSlotFilling;
    LockGive(&pool->lock);
    return slot;
}

uint64_t PoolJobNumber(const OrderedPool* pool, size_t slot) {
    // The slot's job is the one of the last `slotCount` added whose number leaves `slot`.
    uint64_t newest = pool->added - 1;
    // This needs at least one job added. For example, with 4 slots and added = 7, the newest job
    // is 6, in slot 2. Slot 0 gives back = (2 + 4 - 0) % 4 = 2, so job 4. Slot 3 gives back = 3,
    // so job 3.
    uint64_t back = (newest % pool->slotCount + pool->slotCount - slot) % pool->slotCount;
    return newest - back;
}

static void SetState(OrderedPool* pool, size_t slot, uint8_t state) {
    LockTake(&pool->lock);
    pool->state[slot] = state;
    LockGive(&pool->lock);
}

void PoolQueue(OrderedPool* pool, size_t slot) {
    if (pool->threads == 0) {
        // In inline mode, the job runs on the adding thread as worker 0 and is done before this
        // returns.
        pool->run(pool->context, 0, slot);
        SetState(pool, slot, kSlotDone);
        return;
    }
    // The state is set to queued before the post, so the worker the post wakes finds the slot.
    SetState(pool, slot, kSlotQueued);
    SemaphorePost(&pool->work, 1);
}

void PoolFinishHere(OrderedPool* pool, size_t slot) {
    SetState(pool, slot, kSlotDone);
}

// The oldest unreturned job is number `retired`. In inline mode slots are only filling or done, so
// this never waits on `done`, which is not initialized then.
int PoolOldest(OrderedPool* pool, size_t* slot) {
    if (pool->added == pool->retired)
        return 0;
    size_t oldest = (size_t)(pool->retired % pool->slotCount);
    for (;;) {
        LockTake(&pool->lock);
        uint8_t state = pool->state[oldest];
        LockGive(&pool->lock);
        // A slot still being filled can only be moved on by this same thread, so waiting here
        // would never end.
        if (state == kSlotFilling)
            return 0;
        if (state == kSlotDone)
            break;
        // A post for every finished job: no wake-up is lost, and a stale one only loops.
        SemaphoreWait(&pool->done);
    }
    *slot = oldest;
    return 1;
}

void PoolRelease(OrderedPool* pool) {
    // `retired` is changed without the lock, because WorkerLoop never reads it.
    SetState(pool, (size_t)(pool->retired % pool->slotCount), kSlotFree);
    pool->retired++;
}

void PoolFail(OrderedPool* pool, uint64_t job) {
    LockTake(&pool->lock);
    // Only the lowest number is kept, so failures reported by several workers in any order leave
    // the earliest one.
    if (job < pool->failed)
        pool->failed = job;
    LockGive(&pool->lock);
}

int PoolGivenUp(OrderedPool* pool, uint64_t job) {
    LockTake(&pool->lock);
    // The failing job itself is not given up; only jobs numbered after it are.
    int givenUp = pool->failed != kNoFailure && job > pool->failed;
    LockGive(&pool->lock);
    return givenUp;
}

void PoolReset(OrderedPool* pool) {
    pool->failed = kNoFailure;
}

// Takes queued jobs, oldest first so that the job the adding thread waits for goes first, until
// the pool quits.
static void WorkerLoop(void* argument) {
    OrderedPool* pool = ((PoolWorker*)argument)->pool;
    int worker = ((PoolWorker*)argument)->number;
    for (;;) {
        SemaphoreWait(&pool->work);
        LockTake(&pool->lock);
        // `slotCount` serves as the "none found" mark.
        size_t best = pool->slotCount;
        uint64_t bestNumber = 0;
        for (size_t i = 0; i < pool->slotCount; i++) {
            if (pool->state[i] != kSlotQueued)
                continue;
            uint64_t number = PoolJobNumber(pool, i);
            // The lowest-numbered queued job wins, because that is the one PoolOldest waits for
            // first.
            if (best == pool->slotCount || number < bestNumber) {
                best = i;
                bestNumber = number;
            }
        }
        // With no queued job, the worker returns only when `quitting` is set; otherwise it waits
        // for the next post.
        if (best == pool->slotCount) {
            int quitting = pool->quitting;
            LockGive(&pool->lock);
            if (quitting)
                return;
            continue;
        }
        // The slot is claimed in the same lock hold as the scan, so two workers never take the
        // same slot.
        pool->state[best] = kSlotRunning;
        LockGive(&pool->lock);
        // The job runs outside the lock, so workers run their jobs at the same time.
        pool->run(pool->context, worker, best);
        SetState(pool, best, kSlotDone);
        // The state is set to done before the post, so the PoolOldest that wakes sees it.
        SemaphorePost(&pool->done, 1);
    }
}
