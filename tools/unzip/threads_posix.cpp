// Thread primitives on POSIX: pthreads and unnamed semaphores.
#include "tools/unzip/threads.h"

#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <unistd.h>

#include "tools/unzip/threads_platform.h"

// The portable Lock and Semaphore hold the system objects inside their byte storage, and these
// checks stop the build if either object would not fit there.
static_assert(sizeof(pthread_mutex_t) <= sizeof(Lock::storage), "Lock too small");
static_assert(sizeof(sem_t) <= sizeof(Semaphore::storage), "Semaphore too small");

static pthread_mutex_t* MutexOf(Lock* lock) {
    return (pthread_mutex_t*)(void*)lock->storage;
}
static sem_t* SemOf(Semaphore* semaphore) {
    return (sem_t*)(void*)semaphore->storage;
}

int LockInit(Lock* lock) {
    return pthread_mutex_init(MutexOf(lock), nullptr) == 0;
}
void LockFree(Lock* lock) {
    pthread_mutex_destroy(MutexOf(lock));
}
void LockTake(Lock* lock) {
    pthread_mutex_lock(MutexOf(lock));
}
void LockGive(Lock* lock) {
    pthread_mutex_unlock(MutexOf(lock));
}

int SemaphoreInit(Semaphore* semaphore) {
    // The middle 0 keeps the semaphore to this process's threads, and the count starts at 0, so
    // the first wait blocks until a post.
    return sem_init(SemOf(semaphore), 0, 0) == 0;
}
void SemaphoreFree(Semaphore* semaphore) {
    sem_destroy(SemOf(semaphore));
}
// sem_post adds one at a time, so a count of 3 makes three calls and can wake three waiters.
void SemaphorePost(Semaphore* semaphore, int count) {
    for (int i = 0; i < count; i++)
        sem_post(SemOf(semaphore));
}
void SemaphoreWait(Semaphore* semaphore) {
    // A wait cut short by a signal is tried again; any other failure returns without having taken
    // one.
    while (sem_wait(SemOf(semaphore)) != 0 && errno == EINTR) {
    }
}

static void* Trampoline(void* start) {
    ThreadBody(start);
    return nullptr;
}

int StartSystemThread(Thread* thread, void* start) {
    pthread_attr_t attributes;
    // The attributes carry only the stack size, and POSIX lets them be destroyed once
    // pthread_create has returned.
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kThreadStack);
    pthread_t id;
    int made = pthread_create(&id, &attributes, Trampoline, start) == 0;
    pthread_attr_destroy(&attributes);
    if (!made)
        return 0;
    // The pthread_t is kept in the integer handle, and ThreadJoin casts it back.
    thread->handle = (intptr_t)id;
    return 1;
}

void ThreadJoin(Thread* thread) {
    pthread_join((pthread_t)thread->handle, nullptr);
}

int SystemProcessorCount() {
#ifdef __linux__
    // The affinity mask, not the machine: a run pinned to one core (taskset) gets one.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
#endif
    // sysconf gives -1 when it cannot tell, and ProcessorCount then uses 1.
    return (int)sysconf(_SC_NPROCESSORS_ONLN);
}
