// The local agent in the installers that the tests make (installer_payload.cmake puts it in
// bin\ as morvex-agent.exe): a program that runs from the install folder until it is ended.
#include <windows.h>

int main() {
  for (;;) ::Sleep(INFINITE);
}
