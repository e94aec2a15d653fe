/* Drives the installer's first window under Wine, for test_nsis.py:
 *   installer_driver INSTALLER REPORT ANSWER
 * starts INSTALLER, waits for the first visible window it shows, and writes to REPORT (UTF-8)
 * the window's texts, one a line. Then, where that window has the button ANSWER ("yes" or "no",
 * as a message box has), it presses it and writes the next visible window's texts, or "ended N"
 * when the installer ended with status N instead. An installer still running at the end is
 * ended. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

struct search {
  DWORD process;
  HWND skip;
  HWND found;
};

static BOOL CALLBACK visibleWindowOf(HWND window, LPARAM parameter) {
  struct search* search = (struct search*)parameter;
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != search->process || window == search->skip || !IsWindowVisible(window)) return TRUE;
  search->found = window;
  return FALSE;
}

/* The first visible top-level window of `process` other than `skip` within 60 s, or NULL when
 * the process ended first. */
static HWND waitForWindow(HANDLE process, HWND skip) {
  struct search search = {GetProcessId(process), skip, NULL};
  for (int tries = 0; tries < 600; ++tries) {
    if (skip && !IsWindow(skip)) search.skip = NULL;
    EnumWindows(visibleWindowOf, (LPARAM)&search);
    if (search.found) {
      Sleep(500); /* its controls are filled in just after it shows */
      return search.found;
    }
    if (WaitForSingleObject(process, 100) == WAIT_OBJECT_0) return NULL;
  }
  return NULL;
}

static void writeText(FILE* report, HWND window) {
  wchar_t text[4096];
  char utf8[16384];
  const LRESULT length =
      SendMessageW(window, WM_GETTEXT, sizeof text / sizeof text[0], (LPARAM)text);
  if (length <= 0) return;
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text, (int)length, utf8, sizeof utf8 - 1, NULL, NULL);
  utf8[size] = 0;
  for (char* c = utf8; *c; ++c)
    if (*c == '\r' || *c == '\n') *c = ' ';
  fprintf(report, "%s\n", utf8);
}

static BOOL CALLBACK writeChild(HWND child, LPARAM report) {
  writeText((FILE*)report, child);
  return TRUE;
}

static void writeWindow(FILE* report, HWND window) {
  fprintf(report, "window\n");
  writeText(report, window);
  EnumChildWindows(window, writeChild, (LPARAM)report);
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 2;
  FILE* report = _wfopen(argv[2], L"w");
  if (!report) return 2;
  const int answer = wcscmp(argv[3], L"yes") == 0 ? IDYES : IDNO;

  STARTUPINFOW startup = {sizeof startup};
  PROCESS_INFORMATION started;
  wchar_t command[1024];
  _snwprintf(command, sizeof command / sizeof command[0], L"\"%ls\"", argv[1]);
  if (!CreateProcessW(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &started)) {
    fprintf(report, "not started %lu\n", GetLastError());
    return 1;
  }
  HWND first = waitForWindow(started.hProcess, NULL);
  if (first) {
    writeWindow(report, first);
    HWND button = GetDlgItem(first, answer);
    if (button) {
      PostMessageW(first, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), (LPARAM)button);
      HWND next = waitForWindow(started.hProcess, first);
      if (next) writeWindow(report, next);
    }
  }
  if (WaitForSingleObject(started.hProcess, 0) == WAIT_OBJECT_0) {
    DWORD status = 0;
    GetExitCodeProcess(started.hProcess, &status);
    fprintf(report, "ended %lu\n", status);
  } else {
    TerminateProcess(started.hProcess, 99);
    WaitForSingleObject(started.hProcess, 10000);
  }
  fclose(report);
  return 0;
}
