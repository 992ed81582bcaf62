// The few thread primitives the extractor needs: a lock, a counting semaphore and worker threads.
// Win32 (critical sections, semaphores, CreateThread: all in NT 3.1) or POSIX (pthreads); nothing
// newer, so that unzip.exe still loads on NT 4.0.
#pragma once
#include <cstdint>

// Storage big enough for either platform's objects, so that callers need no platform header.
struct Lock {
    alignas(8) unsigned char storage[64];
};
struct Semaphore {
    alignas(8) unsigned char storage[64];
};
struct Thread {
    intptr_t handle;
};

// Each returns 1, or 0 when the system refused.
int LockInit(Lock* lock);
void LockFree(Lock* lock);
void LockTake(Lock* lock);
void LockGive(Lock* lock);

int SemaphoreInit(Semaphore* semaphore);
void SemaphoreFree(Semaphore* semaphore);
// Adds `count` to the semaphore, waking as many waiters.
void SemaphorePost(Semaphore* semaphore, int count);
// Waits until the count is above 0, then takes one.
void SemaphoreWait(Semaphore* semaphore);

// Starts `run(argument)` on a new thread with a small stack.
int ThreadStart(Thread* thread, void (*run)(void* argument), void* argument);
// Waits for the thread to end and releases it.
void ThreadJoin(Thread* thread);

// The processors this process may run on (at least 1).
int ProcessorCount();
