/*
 * Writes the help or the error text for a Usage record and gives back the status that main then
 * returns.
 */
#include "common/command_line.h"

#include <cstdio>

namespace standins {

int showHelp(const Usage& usage) {
  std::printf("%s\n\n%s", usage.synopsis, usage.options);
  return 0;
}

int usageError(const Usage& usage, const std::string& problem) {
  std::fprintf(stderr, "%s: %s\n%s\n", usage.program, problem.c_str(), usage.synopsis);
  return 2;
}

}  // namespace standins
