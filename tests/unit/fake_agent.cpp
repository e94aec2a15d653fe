// Stands in for the local agent in the launcher's tests: appends its arguments, one per line
// after a line with its process id, to the file named by MORVEX_FAKE_AGENT_RECORD, then waits
// to be ended; or, with the one argument "exit-at-once", ends at once by itself (exit code 3).
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "support/support.h"

int main(int argc, char** argv) {
  if (const char* record = std::getenv("MORVEX_FAKE_AGENT_RECORD")) {
    std::ofstream out(record, std::ios::app | std::ios::binary);
    out << "pid " << testsupport::currentProcessId() << "\n";
    for (int i = 1; i < argc; ++i) out << argv[i] << "\n";
    out << "end\n";
  }
  if (argc == 2 && std::string(argv[1]) == "exit-at-once") return 3;
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 0;
}
