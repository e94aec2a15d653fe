// The name of a rendezvous (platform.h) on every system: "morvex-" and the 64-bit FNV-1a hash of
// its key's bytes in hexadecimal, short enough for a socket's path and a window's title.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline std::string rendezvousName(std::string_view key) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : key) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string name = "morvex-";
  for (int shift = 60; shift >= 0; shift -= 4) name += digits[(hash >> shift) & 0xf];
  return name;
}

}  // namespace platform
