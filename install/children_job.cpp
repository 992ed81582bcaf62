// The children's job: joining it, and waiting until the children's children have ended.
#include "install/children_job.h"

#include "install/wait_limit.h"
#include "launcher/faults.h"
#include "platform/late_calls.h"
#include "platform/this_process.h"

// Set when the launcher has joined its job.
static decltype(&QueryInformationJobObject) QueryJob;

// How many processes of the job get a copy of the hold at most.
static const DWORD kJobListSize = 256;

// How often the job is looked at while the children's children end: often enough that an
// installer that has just ended costs the run no noticeable time.
static const DWORD kJobPollMs = 20;

HANDLE JoinChildrenJob() {
    // The test build can take the path of a Windows without job objects.
    if (FaultPlanted("no-jobs"))
        return NULL;
    // Job objects came with Windows 2000.
    auto createJob = LATE_CALL("kernel32.dll", CreateJobObjectA);
    auto setJob = LATE_CALL("kernel32.dll", SetInformationJobObject);
    auto assignJob = LATE_CALL("kernel32.dll", AssignProcessToJobObject);
    auto queryJob = LATE_CALL("kernel32.dll", QueryInformationJobObject);
    if (createJob == NULL || setJob == NULL || assignJob == NULL || queryJob == NULL)
        return NULL;
    HANDLE job = createJob(NULL, NULL);
    if (job == NULL)
        return NULL;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    // An installer that starts a process with CREATE_BREAKAWAY_FROM_JOB must not fail to start it.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    if (!setJob(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
        !assignJob(job, ThisProcess())) {
        CloseHandle(job);
        return NULL;
    }
    QueryJob = queryJob;
    return job;
}

int ChildrenEnded(HANDLE job) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION counts;
    for (DWORD waited = 0;; waited += kJobPollMs) {
        if (!QueryJob(job, JobObjectBasicAccountingInformation, &counts, sizeof counts, NULL))
            return 0;
        // The launcher is in the job itself.
        if (counts.ActiveProcesses <= 1)
            return 1;
        if (waited >= kWaitLimitMs)
            return 0;
        Sleep(kJobPollMs);
    }
}

void ShareHoldWithJob(HANDLE job, HANDLE hold) {
    static union {
        JOBOBJECT_BASIC_PROCESS_ID_LIST ids;
        BYTE room[sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) + kJobListSize * sizeof(ULONG_PTR)];
    } list;
    // A list too long for the buffer fails with ERROR_MORE_DATA, and what fits is there.
    list.ids.NumberOfProcessIdsInList = 0;
    QueryJob(job, JobObjectBasicProcessIdList, &list, sizeof list, NULL);
    DWORD self = GetCurrentProcessId();
    for (DWORD i = 0; i < list.ids.NumberOfProcessIdsInList && i < kJobListSize; i++) {
        DWORD id = (DWORD)list.ids.ProcessIdList[i];
        HANDLE process = id == self ? NULL : OpenProcess(PROCESS_DUP_HANDLE, FALSE, id);
        if (process == NULL)
            continue;
        HANDLE copy;
        DuplicateHandle(ThisProcess(), hold, process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
        CloseHandle(process);
    }
}
