// The tree-removal driver run under Wine: the launcher's own tree removal, compiled in as the
// launcher has it, on a tree the test laid out, so that the test can check what is left.
//   treetest <path>       removes the tree as the launcher removes its own folder
//                         (RemoveTreeWaiting; "" for an empty path); prints "RETRIES <n>", the
//                         passes it tried again, and "RESULT <gone|busy|stays>"
//   treetest leftover <path>
//                         one pass as the launcher clears a leftover (RemoveTree, kOwnLeftover);
//                         prints "RESULT <gone|busy|stays>"
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "install/remove_tree.h"

// The removal's sleeps between passes, counted: Sleep's slot in this program's own import table is
// pointed at CountingSleep, so RemoveTree, compiled in here as the launcher has it, calls that.
// Each sleep is one pass tried again, which the tests can then require not to happen rather than
// bound a run's wall-clock time (which a busy machine stretches).
static decltype(&Sleep) RealSleep;
static LONG Sleeps;

static VOID WINAPI CountingSleep(DWORD ms) {
    InterlockedIncrement(&Sleeps);
    RealSleep(ms);
}

// Replaces the function at `original` by the one at `replacement` in this program's import table;
// 1 when it was there.
static int PatchImport(ULONG_PTR original, ULONG_PTR replacement) {
    BYTE* base = (BYTE*)GetModuleHandleA(NULL);
    IMAGE_NT_HEADERS* nt = (IMAGE_NT_HEADERS*)(base + ((IMAGE_DOS_HEADER*)base)->e_lfanew);
    IMAGE_DATA_DIRECTORY imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!imports.VirtualAddress)
        return 0;
    for (IMAGE_IMPORT_DESCRIPTOR* dll = (IMAGE_IMPORT_DESCRIPTOR*)(base + imports.VirtualAddress);
         dll->Name; dll++) {
        for (IMAGE_THUNK_DATA* slot = (IMAGE_THUNK_DATA*)(base + dll->FirstThunk);
             slot->u1.Function; slot++) {
            if (slot->u1.Function != original)
                continue;
            DWORD was;
            if (!VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &was))
                return 0;
            slot->u1.Function = replacement;
            VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, was, &was);
            return 1;
        }
    }
    return 0;
}

static const char* ResultName(TreeRemoval result) {
    return result == kTreeGone ? "gone" : result == kTreeBusy ? "busy" : "stays";
}

// Removes the tree and prints "RETRIES <passes tried again>"; exit 3 when the sleeps could not be
// counted.
static int Remove(const char* path) {
    // Through void (*)(void), which GCC lets stand for any function type.
    RealSleep =
        (decltype(&Sleep))(void (*)(void))GetProcAddress(GetModuleHandleA("kernel32.dll"), "Sleep");
    if (!RealSleep || !PatchImport((ULONG_PTR)RealSleep, (ULONG_PTR)CountingSleep)) {
        printf("CANNOT COUNT (error %lu)\n", GetLastError());
        return 3;
    }
    TreeRemoval result = RemoveTreeWaiting(path);
    printf("RETRIES %ld\nRESULT %s\n", Sleeps, ResultName(result));
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "leftover") == 0) {
        printf("RESULT %s\n", ResultName(RemoveTree(argv[2], kOwnLeftover)));
        return 0;
    }
    return argc == 2 ? Remove(argv[1]) : 2;
}
