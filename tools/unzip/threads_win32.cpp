// Thread primitives on Windows: critical sections, semaphores and CreateThread, all of them in
// NT 3.1 (no condition variables or thread pools, which came with Vista).
#include "tools/unzip/threads.h"

#include <windows.h>

#include "tools/unzip/threads_platform.h"

static_assert(sizeof(CRITICAL_SECTION) <= sizeof(Lock::storage), "Lock too small");

static CRITICAL_SECTION* SectionOf(Lock* lock) {
    return (CRITICAL_SECTION*)(void*)lock->storage;
}
static HANDLE* HandleOf(Semaphore* semaphore) {
    return (HANDLE*)(void*)semaphore->storage;
}

int LockInit(Lock* lock) {
    // Before Vista it raises an exception instead of failing, only when memory is very low.
    InitializeCriticalSection(SectionOf(lock));
    return 1;
}
void LockFree(Lock* lock) {
    DeleteCriticalSection(SectionOf(lock));
}
void LockTake(Lock* lock) {
    EnterCriticalSection(SectionOf(lock));
}
void LockGive(Lock* lock) {
    LeaveCriticalSection(SectionOf(lock));
}

int SemaphoreInit(Semaphore* semaphore) {
    *HandleOf(semaphore) = CreateSemaphoreA(nullptr, 0, 0x7fffffff, nullptr);
    return *HandleOf(semaphore) != nullptr;
}
void SemaphoreFree(Semaphore* semaphore) {
    CloseHandle(*HandleOf(semaphore));
}
void SemaphorePost(Semaphore* semaphore, int count) {
    ReleaseSemaphore(*HandleOf(semaphore), count, nullptr);
}
void SemaphoreWait(Semaphore* semaphore) {
    WaitForSingleObject(*HandleOf(semaphore), INFINITE);
}

static DWORD WINAPI Trampoline(void* start) {
    ThreadBody(start);
    return 0;
}

int StartSystemThread(Thread* thread, void* start) {
    DWORD id;
    HANDLE h = CreateThread(nullptr, kThreadStack, Trampoline, start, 0, &id);
    if (!h)
        return 0;
    thread->handle = (intptr_t)h;
    return 1;
}

void ThreadJoin(Thread* thread) {
    WaitForSingleObject((HANDLE)thread->handle, INFINITE);
    CloseHandle((HANDLE)thread->handle);
}

int SystemProcessorCount() {
    // The affinity mask, not the machine: a process started on one processor gets one worker.
    DWORD_PTR process = 0, system = 0;
    int count = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        for (; process; process &= process - 1)
            count++;
    if (count == 0) {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        count = (int)info.dwNumberOfProcessors;
    }
    return count;
}
