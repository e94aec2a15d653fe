/*
 * Builds a 64-digit lower-case hexadecimal token from eight values of std::random_device.
 */
#include "common/random_token.h"

#include <random>

namespace standins {

std::string randomToken() {
  static const char kHex[] = "0123456789abcdef";
  std::random_device source;  // the kernel's random source on Linux
  std::string token;
  token.reserve(64);
  for (int i = 0; i < 8; ++i) {
    const unsigned int word = source();
    // Eight hex digits per value, highest nibble first, so eight values give the 64 digits
    // reserved above.
    for (int shift = 28; shift >= 0; shift -= 4) token.push_back(kHex[(word >> shift) & 0xf]);
  }
  return token;
}

}  // namespace standins
