// How the stand-ins answer their command lines: a request for help prints the usage and what each
// option means on standard output (status 0); a bad command line prints the problem and the
// usage line on standard error (status 2).
#pragma once

#include <string>

namespace standins {

struct Usage {
  const char* program;   // "morvex-web"
  const char* synopsis;  // "usage: morvex-web [--listen 127.0.0.1:PORT] [--data DIR]"
  const char* options;   // one line an option, for --help
};

int showHelp(const Usage& usage);
int usageError(const Usage& usage, const std::string& problem);

}  // namespace standins
