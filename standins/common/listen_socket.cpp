/*
 * Binds a cpp-httplib server to the requested host and port without SO_REUSEPORT. It connects to
 * the port to tell a live listener apart from leftover closed connections, and only in the second
 * case retries with the library's default options.
 */
#include "common/listen_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace standins {

namespace {

// Whether a program accepts connections on the IPv4 address and port.
bool somethingListens(const ListenAddress& address) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<uint16_t>(address.port));
  // A host that is not a dotted IPv4 address, or a probe socket that cannot be made, counts as
  // taken, so bindExclusive gives up instead of retrying.
  if (inet_pton(AF_INET, address.host.c_str(), &target.sin_addr) != 1) return true;
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return true;
  const bool connected =
      ::connect(probe, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0;
  ::close(probe);
  return connected;
}

}  // namespace

int bindExclusive(httplib::Server& server, const ListenAddress& address) {
  // This replaces the library's default socket options, so only SO_REUSEADDR is set on the first
  // attempt.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  if (address.port == 0) {
    const int port = server.bind_to_any_port(address.host);
    // A failed bind to any port gives a negative value, which is mapped to the 0 that callers test
    // for.
    return port > 0 ? port : 0;
  }
  if (server.bind_to_port(address.host, address.port)) return address.port;
  if (somethingListens(address)) return 0;
  // Switching back to the library's defaults is what brings SO_REUSEPORT into the second bind.
  server.set_socket_options(httplib::default_socket_options);
  return server.bind_to_port(address.host, address.port) ? address.port : 0;
}

}  // namespace standins
