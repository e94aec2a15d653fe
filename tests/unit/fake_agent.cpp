// Stands in for the local agent in the launcher's tests: appends its arguments, one per line
// after a line with its process id, to the file named by MORVEX_FAKE_AGENT_RECORD, then waits
// to be ended.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "support/support.h"

int main(int argc, char** argv) {
  if (const char* record = std::getenv("MORVEX_FAKE_AGENT_RECORD")) {
    std::ofstream out(record, std::ios::app | std::ios::binary);
    out << "pid " << testsupport::currentProcessId() << "\n";
    for (int i = 1; i < argc; ++i) out << argv[i] << "\n";
    out << "end\n";
  }
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 0;
}
