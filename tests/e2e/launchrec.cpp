// The launch recorder, the harness's driver run under Wine: starts the launcher with an exact
// command line in a chosen directory, records every message box it shows (title and text, in
// order) and presses OK on each one except those the test leaves to the launcher, then records the
// exit code.
//
// Usage: launchrec <job file>. The job file holds key=value lines, in UTF-8:
//   log=<file>      where the record goes (one event a line, in UTF-8, see below)
//   cwd=<dir>       the launcher's launch directory
//   cmd=<line>      the whole command line, passed exactly (through CreateProcessW, so that names
//                   in any script arrive as they are)
//   version=<v>     Wine's emulated Windows version for setup.exe (nt40, winxp, win10, ...)
//   leave=<text>    a box with this text is not pressed (may repeat)
//   timeout=<ms>    how long the launcher may run (default 60000)
//   setenv=<N>=<V>  the launcher's environment variable N is V (may repeat): Wine sets TEMP and TMP
//                   from the registry at start-up, so they cannot come from the Unix environment
//   station=hidden  start the launcher on a desktop of a window station of its own, which is not
//                   visible, as a service's children are: no box of it can be seen or pressed
//   await=<text>    before starting: wait (at most 30 s) until a visible box with this text is up
//   go=<file>       before starting: write "READY" and wait (at most 60 s) until <file> exists,
//                   so that launches the harness starts together begin within milliseconds
//   hold=<file>     start nothing: bring up Wine's desktop, write "READY <desktop owner pid>",
//                   and keep it up until <file> exists (at most 6 h). Wine ends its desktop
//                   process (explorer.exe /desktop) seconds after its last user left, and the next
//                   program to need it starts it again, often from several processes at once (the
//                   driver, a console child, its console host): held, every run finds it warm
//   suspend=<file>  start the launcher suspended, write "PID <its process id>", and let it run
//                   once <file> exists (at most 60 s): a test can lay out what depends on the id
// Events: "BOX <title>|<text>", "GONE <title>|<text>" (a left box closed by the launcher),
// "START <tick>" and "END <tick>" (GetTickCount, the same clock in every process of the prefix),
// "EXIT <code>" (GetExitCodeProcess: the full 32-bit value, which the Unix status of a wine
// command cuts to 8 bits), "TIMEOUT", "TEMP <path>" (the temporary-files path), "READY",
// "AWAITED <text>", "ERROR <what>".
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "job_file.h"

struct Box {
    HWND window;
    std::string title;
    std::string text;
    bool left;
};

static FILE* Log;
static std::vector<std::string> Leave;
static std::vector<Box> Seen;

static void Event(const std::string& line) {
    fprintf(Log, "%s\n", line.c_str());
    fflush(Log);
}

static std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// Wide text calls: a box may name a folder in any script; the record keeps it as UTF-8.
static std::string WindowText(HWND window) {
    wchar_t text[4096];
    int length = GetWindowTextW(window, text, 4096);
    return length > 0 ? JobUtf8(text, length) : std::string();
}

static BOOL CALLBACK FindText(HWND child, LPARAM out) {
    char className[32];
    GetClassNameA(child, className, sizeof className);
    if (_stricmp(className, "Static") == 0) {
        std::string text = WindowText(child);
        if (!text.empty()) {
            *(std::string*)out = text;
            return FALSE;
        }
    }
    return TRUE;
}

// The visible dialog boxes among the top-level windows, one a call (NULL after the last). Wine
// filters by class in the server, in one request, where enumerating every top-level window asks
// it for each one's class and style: the driver scans every 5 ms, and that scan took about a sixth
// of the CPU time of the Wine tests' processes.
static HWND NextBox(HWND after) {
    HWND window = after;
    do
        window = FindWindowExA(NULL, window, "#32770", NULL);
    while (window != NULL && !IsWindowVisible(window));
    return window;
}

static void ScanWindow(HWND window) {
    for (const Box& box : Seen) {
        if (box.window == window)
            return;
    }
    Box box;
    box.window = window;
    box.title = WindowText(window);
    EnumChildWindows(window, FindText, (LPARAM)&box.text);
    box.left = false;
    for (const std::string& text : Leave)
        box.left = box.left || box.text == text;
    Event("BOX " + box.title + "|" + Escape(box.text));
    if (!box.left)
        PostMessageA(window, WM_COMMAND, IDOK, 0);
    Seen.push_back(box);
}

static void Scan() {
    for (HWND window = NextBox(NULL); window != NULL; window = NextBox(window))
        ScanWindow(window);
    for (size_t i = 0; i < Seen.size();) {
        if (!IsWindow(Seen[i].window)) {
            if (Seen[i].left)
                Event("GONE " + Seen[i].title + "|" + Escape(Seen[i].text));
            Seen.erase(Seen.begin() + i);
        } else {
            i++;
        }
    }
}

static bool BoxWithTextIsUp(const std::string& wanted) {
    for (HWND window = NextBox(NULL); window != NULL; window = NextBox(window)) {
        std::string text;
        EnumChildWindows(window, FindText, (LPARAM)&text);
        if (text == wanted)
            return true;
    }
    return false;
}

static void SetVersion(const std::string& version) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\setup.exe", 0, NULL, 0,
                        KEY_SET_VALUE, NULL, &key, NULL) == ERROR_SUCCESS) {
        RegSetValueExA(key, "Version", 0, REG_SZ, (const BYTE*)version.c_str(),
                       (DWORD)version.size() + 1);
        RegCloseKey(key);
    }
    // Unmanaged windows close in milliseconds under Xvfb instead of seconds.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\X11 Driver", 0, NULL, 0, KEY_SET_VALUE,
                        NULL, &key, NULL) == ERROR_SUCCESS) {
        RegSetValueExA(key, "Managed", 0, REG_SZ, (const BYTE*)"N", 2);
        RegCloseKey(key);
    }
}

static int Finish(int code) {
    fclose(Log);
    return code;
}

int main(int argc, char** argv) {
    JobLines job;
    if (!ReadJobArgument(argc, argv, &job))
        return 2;
    std::string logPath, cwd, cmd, version, await, go, hold, station, suspend,
        timeoutText = "60000";
    TakeJobFields(job, {{"log", &logPath},
                        {"cwd", &cwd},
                        {"cmd", &cmd},
                        {"version", &version},
                        {"station", &station},
                        {"timeout", &timeoutText},
                        {"await", &await},
                        {"go", &go},
                        {"suspend", &suspend},
                        {"hold", &hold}});
    DWORD timeout = (DWORD)strtoul(timeoutText.c_str(), NULL, 10);
    // The keys that may come more than once.
    for (const auto& [key, value] : job) {
        if (key == "leave")
            Leave.push_back(value);
        else if (key == "setenv" && value.find('=') != std::string::npos)
            SetEnvironmentVariableW(JobWide(value.substr(0, value.find('='))).c_str(),
                                    JobWide(value.substr(value.find('=') + 1)).c_str());
    }
    Log = _wfopen(JobWide(logPath).c_str(), L"wb");
    if (Log == NULL)
        return 2;
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    Event("TEMP " + JobUtf8(temp));
    if (!hold.empty()) {
        // GetDesktopWindow starts the desktop process if need be and waits until it is up.
        DWORD owner = 0;
        GetWindowThreadProcessId(GetDesktopWindow(), &owner);
        Event("READY " + std::to_string(owner));
        std::wstring holdFile = JobWide(hold);
        for (DWORD start = GetTickCount(); GetTickCount() - start < 6 * 3600 * 1000;) {
            if (GetFileAttributesW(holdFile.c_str()) != INVALID_FILE_ATTRIBUTES)
                break;
            Sleep(100);
        }
        return Finish(0);
    }
    if (cmd.empty())
        return Finish(0);
    if (!version.empty())
        SetVersion(version);
    if (!await.empty()) {
        DWORD start = GetTickCount();
        for (;;) {
            if (BoxWithTextIsUp(await))
                break;
            if (GetTickCount() - start > 30000) {
                Event("ERROR await: no box \"" + await + "\" came up in 30 s");
                return Finish(1);
            }
            Sleep(10);
        }
        Event("AWAITED " + await);
        // The box it found is another program's: never press it.
        Leave.push_back(await);
    }
    if (!go.empty()) {
        Event("READY");
        std::wstring goFile = JobWide(go);
        DWORD start = GetTickCount();
        while (GetFileAttributesW(goFile.c_str()) == INVALID_FILE_ATTRIBUTES) {
            if (GetTickCount() - start > 60000) {
                Event("ERROR go: " + go + " did not appear in 60 s");
                return Finish(1);
            }
            Sleep(2);
        }
    }

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    wchar_t desktop[] = L"BenchHidden\\Default";
    if (station == "hidden") {
        // Created without WSF_VISIBLE, as every window station but WinSta0 is.
        HWINSTA hidden = CreateWindowStationA("BenchHidden", 0, WINSTA_ALL_ACCESS, NULL);
        HWINSTA own = GetProcessWindowStation();
        if (hidden == NULL || !SetProcessWindowStation(hidden) ||
            CreateDesktopA("Default", NULL, NULL, 0, GENERIC_ALL, NULL) == NULL ||
            !SetProcessWindowStation(own)) {
            Event("ERROR hidden window station " + std::to_string(GetLastError()));
            return Finish(1);
        }
        startup.lpDesktop = desktop;
    }
    PROCESS_INFORMATION child = {};
    std::wstring commandLine = JobWide(cmd);
    std::wstring directory = JobWide(cwd);
    DWORD start = GetTickCount();
    if (!CreateProcessW(NULL, &commandLine[0], NULL, NULL, FALSE,
                        suspend.empty() ? 0 : CREATE_SUSPENDED, NULL,
                        directory.empty() ? NULL : directory.c_str(), &startup, &child)) {
        Event("ERROR CreateProcess " + std::to_string(GetLastError()));
        return Finish(1);
    }
    if (!suspend.empty()) {
        // The test learns the launcher's process id before it runs a single instruction.
        Event("PID " + std::to_string(child.dwProcessId));
        std::wstring resumeFile = JobWide(suspend);
        DWORD asked = GetTickCount();
        while (GetFileAttributesW(resumeFile.c_str()) == INVALID_FILE_ATTRIBUTES) {
            if (GetTickCount() - asked > 60000) {
                Event("ERROR suspend: " + suspend + " did not appear in 60 s");
                TerminateProcess(child.hProcess, 99);
                return Finish(1);
            }
            Sleep(2);
        }
        ResumeThread(child.hThread);
    }
    Event("START " + std::to_string(start));
    for (;;) {
        Scan();
        if (WaitForSingleObject(child.hProcess, 5) == WAIT_OBJECT_0)
            break;
        if (GetTickCount() - start > timeout) {
            Event("TIMEOUT");
            TerminateProcess(child.hProcess, 99);
            WaitForSingleObject(child.hProcess, 5000);
            break;
        }
    }
    Event("END " + std::to_string(GetTickCount()));
    Scan();
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    Event("EXIT " + std::to_string(code));
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return Finish(0);
}
