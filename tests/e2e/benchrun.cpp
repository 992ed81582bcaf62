// Test driver run under Wine: starts the launcher with an exact command line in a chosen directory,
// records every message box it shows (title and text, in order) and presses OK on each one except
// those the test leaves to the launcher, then records the exit code.
//
// Usage: benchrun <job file>. The job file holds key=value lines:
//   log=<file>      where the record goes (one event a line, see below)
//   cwd=<dir>       the launcher's launch directory
//   cmd=<line>      the whole command line, used byte for byte
//   version=<v>     Wine's emulated Windows version for setup.exe (nt40, winxp, win10, ...)
//   leave=<text>    a box with this text is not pressed (may repeat)
//   timeout=<ms>    how long the launcher may run (default 60000)
//   setenv=<N>=<V>  the launcher's environment variable N is V (may repeat): Wine sets TEMP and TMP
//                   from the registry at start-up, so they cannot come from the Unix environment
//   station=hidden  start the launcher on a desktop of a window station of its own, which is not
//                   visible, as a service's children are: no box of it can be seen or pressed
// Events: "BOX <title>|<text>", "GONE <title>|<text>" (a left box closed by the launcher),
// "EXIT <code>", "TIMEOUT", "TEMP <path>" (the temporary-files path), "ERROR <what>".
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

static BOOL CALLBACK FindText(HWND child, LPARAM out) {
    char className[32];
    char text[4096];
    GetClassNameA(child, className, sizeof className);
    if (_stricmp(className, "Static") == 0 && GetWindowTextA(child, text, sizeof text) > 0) {
        *(std::string*)out = text;
        return FALSE;
    }
    return TRUE;
}

static BOOL CALLBACK ScanWindow(HWND window, LPARAM) {
    char className[32];
    if (!GetClassNameA(window, className, sizeof className) || strcmp(className, "#32770") != 0 ||
        !IsWindowVisible(window))
        return TRUE;
    for (const Box& box : Seen) {
        if (box.window == window)
            return TRUE;
    }
    Box box;
    box.window = window;
    char title[1024];
    GetWindowTextA(window, title, sizeof title);
    box.title = title;
    EnumChildWindows(window, FindText, (LPARAM)&box.text);
    box.left = false;
    for (const std::string& text : Leave)
        box.left = box.left || box.text == text;
    Event("BOX " + box.title + "|" + Escape(box.text));
    if (!box.left)
        PostMessageA(window, WM_COMMAND, IDOK, 0);
    Seen.push_back(box);
    return TRUE;
}

static void Scan() {
    EnumWindows(ScanWindow, 0);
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

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    std::vector<std::pair<std::string, std::string>> job;
    if (!ReadJobFile(argv[1], &job))
        return 2;
    std::string logPath, cwd, cmd, version, station;
    DWORD timeout = 60000;
    for (const auto& [key, value] : job) {
        if (key == "log")
            logPath = value;
        else if (key == "cwd")
            cwd = value;
        else if (key == "cmd")
            cmd = value;
        else if (key == "version")
            version = value;
        else if (key == "leave")
            Leave.push_back(value);
        else if (key == "station")
            station = value;
        else if (key == "timeout")
            timeout = (DWORD)strtoul(value.c_str(), NULL, 10);
        else if (key == "setenv" && value.find('=') != std::string::npos)
            SetEnvironmentVariableA(value.substr(0, value.find('=')).c_str(),
                                    value.substr(value.find('=') + 1).c_str());
    }
    Log = fopen(logPath.c_str(), "wb");
    if (Log == NULL)
        return 2;
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    Event(std::string("TEMP ") + temp);
    if (cmd.empty()) {
        fclose(Log);
        return 0;
    }
    if (!version.empty())
        SetVersion(version);

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    char desktop[] = "BenchHidden\\Default";
    if (station == "hidden") {
        // Created without WSF_VISIBLE, as every window station but WinSta0 is.
        HWINSTA hidden = CreateWindowStationA("BenchHidden", 0, WINSTA_ALL_ACCESS, NULL);
        HWINSTA own = GetProcessWindowStation();
        if (hidden == NULL || !SetProcessWindowStation(hidden) ||
            CreateDesktopA("Default", NULL, NULL, 0, GENERIC_ALL, NULL) == NULL ||
            !SetProcessWindowStation(own)) {
            Event("ERROR hidden window station " + std::to_string(GetLastError()));
            fclose(Log);
            return 1;
        }
        startup.lpDesktop = desktop;
    }
    PROCESS_INFORMATION child = {};
    std::vector<char> commandLine(cmd.begin(), cmd.end());
    commandLine.push_back('\0');
    if (!CreateProcessA(NULL, commandLine.data(), NULL, NULL, FALSE, 0, NULL,
                        cwd.empty() ? NULL : cwd.c_str(), &startup, &child)) {
        Event("ERROR CreateProcess " + std::to_string(GetLastError()));
        fclose(Log);
        return 1;
    }
    DWORD start = GetTickCount();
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
    Scan();
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    Event("EXIT " + std::to_string(code));
    fclose(Log);
    return 0;
}
