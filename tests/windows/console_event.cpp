// console_event REPORT PROGRAM ARGUMENTS...
// Runs PROGRAM (a build with stop points, RASTERQUILL_STOP set) on this console, waits until it
// signals that it has reached its stop point (the event rasterQuill-stopped-<its process id>),
// then sends Ctrl-C to the console, which this program lets pass. Writes to the file REPORT
// whether a new file (.rasterQuill-*.tmp) was in the current folder at the stop, then the
// program's exit code in hexadecimal (the console itself is a terminal's, which garbles what is
// printed). Exits 1 when the program did not stop or the event did not end it.
// console_event hold
// Signals its own stop at once and waits to be ended: PROGRAM for the exit code that the
// system's own handling of Ctrl-C gives.
#include <cstdio>
#include <cwchar>
#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

constexpr DWORD waitMilliseconds = 30000;

// The event that tells a process has reached its stop point.
HANDLE stopEvent(DWORD process) {
  wchar_t name[64];
  std::swprintf(name, sizeof name / sizeof name[0], L"rasterQuill-stopped-%lu", process);
  return CreateEventW(nullptr, TRUE, FALSE, name);
}

// This program outlives the event, which goes to every process on the console.
BOOL WINAPI letPass(DWORD event) {
  return event == CTRL_C_EVENT ? TRUE : FALSE;
}

bool newFileHere() {
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(L".rasterQuill-*.tmp", &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

// Ends the program, saying why in the report (the terminal garbles standard error).
int fail(const wchar_t* report, const char* why, HANDLE process) {
  const DWORD error = GetLastError();
  TerminateProcess(process, 1);
  if (std::FILE* stream = _wfopen(report, L"w")) {
    std::fprintf(stream, "console_event: %s (%lu)\n", why, error);
    std::fclose(stream);
  }
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && std::wcscmp(argv[1], L"hold") == 0) {
    const HANDLE stopped = stopEvent(GetCurrentProcessId());
    if (stopped == nullptr || !SetEvent(stopped)) return 1;
    Sleep(INFINITE);
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: console_event REPORT PROGRAM ARGUMENTS... | console_event hold\n");
    return 1;
  }
  std::wstring command;
  for (int i = 2; i < argc; ++i)
    command += std::wstring(i > 2 ? L" \"" : L"\"") + argv[i] + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                      nullptr, &startup, &child)) {
    std::fprintf(stderr, "console_event: cannot start the program (%lu)\n", GetLastError());
    return 1;
  }
  const HANDLE stopped = stopEvent(child.dwProcessId);
  if (stopped == nullptr) return fail(argv[1], "cannot make the event", child.hProcess);
  ResumeThread(child.hThread);
  const HANDLE waited[] = {stopped, child.hProcess};
  if (WaitForMultipleObjects(2, waited, FALSE, waitMilliseconds) != WAIT_OBJECT_0) {
    return fail(argv[1], "the program did not reach its stop point", child.hProcess);
  }
  const bool seen = newFileHere();
  SetConsoleCtrlHandler(letPass, TRUE);
  if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
    return fail(argv[1], "cannot send Ctrl-C (no console?)", child.hProcess);
  }
  if (WaitForSingleObject(child.hProcess, waitMilliseconds) != WAIT_OBJECT_0) {
    return fail(argv[1], "Ctrl-C did not end the program", child.hProcess);
  }
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  std::FILE* report = _wfopen(argv[1], L"w");
  if (report == nullptr) return 1;
  std::fprintf(report, "new file %s\nexit code 0x%08lX\n", seen ? "seen" : "not seen", code);
  return std::fclose(report) == 0 ? 0 : 1;
}
