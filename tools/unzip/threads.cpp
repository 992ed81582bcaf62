// Thread primitives: the part that is the same on every platform, over the system calls of
// threads_posix.cpp or threads_win32.cpp.
#include "tools/unzip/threads.h"

#include <cstdlib>

#include "tools/unzip/threads_platform.h"

// What a new thread is to run, handed to it on the heap.
struct Start {
    void (*run)(void*);
    void* argument;
};

void ThreadBody(void* start) {
    Start copy = *(Start*)start;
    free(start);
    copy.run(copy.argument);
}

int ThreadStart(Thread* thread, void (*run)(void* argument), void* argument) {
    Start* start = (Start*)malloc(sizeof(Start));
    if (!start)
        return 0;
    start->run = run;
    start->argument = argument;
    if (!StartSystemThread(thread, start)) {
        free(start);
        return 0;
    }
    return 1;
}

int ProcessorCount() {
    int count = SystemProcessorCount();
    return count > 0 ? count : 1;
}
