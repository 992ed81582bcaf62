// The system calls behind threads.cpp's portable part: one file of them for each platform
// (threads_posix.cpp, threads_win32.cpp), chosen by CMakeLists.txt.
#pragma once
#include "tools/unzip/threads.h"

// The stack each thread gets.
constexpr unsigned kThreadStack = 256 * 1024;

// Starts a system thread with a kThreadStack stack that calls ThreadBody(start). Returns 1, or 0
// when the system refused.
int StartSystemThread(Thread* thread, void* start);
// What every thread runs: the function and argument ThreadStart packed into `start`, which it
// frees.
void ThreadBody(void* start);

// The processors the system lets this process run on, or 0 or less when it cannot tell.
int SystemProcessorCount();
