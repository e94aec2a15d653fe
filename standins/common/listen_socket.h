// Binding a stand-in's server to its address.
#pragma once

#include <httplib.h>

#include "common/listen_address.h"

namespace standins {

// Binds so that no second program can listen on the same port: SO_REUSEADDR but not
// SO_REUSEPORT (which cpp-httplib sets by default). When that bind fails and nothing listens
// on the port (only closed connections of another program, in TIME_WAIT, hold it), binds again
// with SO_REUSEPORT, which Linux needs to pass over those. Port 0 takes any free port. Returns
// the bound port, or 0 when the address cannot be had.
int bindExclusive(httplib::Server& server, const ListenAddress& address);

}  // namespace standins
