// Password hashes and secure random bytes on Linux, from libsodium.
#include <sodium.h>

#include "platform/platform.h"

namespace orvane::platform {

namespace {

bool sodiumReady() {
  static const bool ready = ::sodium_init() >= 0;
  return ready;
}

}  // namespace

Result<std::string> HashPassword(const std::string& password) {
  if (!sodiumReady()) return Error{"libsodium could not start"};
  char hash[crypto_pwhash_STRBYTES];
  if (::crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    return Error{"not enough memory to hash the password"};
  }
  return std::string(hash);
}

bool PasswordMatches(const std::string& password, const std::string& hash) {
  // A hash of the Windows kind is no libsodium string, and fails here like a wrong password.
  if (!sodiumReady() || hash.size() >= crypto_pwhash_STRBYTES) return false;
  return ::crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

Result<std::string> SecureRandomBytes(std::size_t count) {
  if (!sodiumReady()) return Error{"libsodium could not start"};
  std::string bytes(count, '\0');
  ::randombytes_buf(bytes.data(), bytes.size());
  return bytes;
}

}  // namespace orvane::platform
