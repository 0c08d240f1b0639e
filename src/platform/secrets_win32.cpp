// Password hashes and secure random bytes on Windows, from CNG: PBKDF2 with HMAC-SHA-256.
#include "platform/text_win32.h"
// After windows.h, which text_win32.h includes lean.
#include <bcrypt.h>

#include <charconv>
#include <cstdint>
#include <vector>

#include "base/secret_compare.h"
#include "common/base64.h"
#include "platform/platform.h"

namespace orvane::platform {

namespace {

// The first field of each stored hash, which PasswordMatches compares before it reads the rest.
// With another name here, hashes stored under this one would no longer match.
constexpr std::string_view kMethod = "pbkdf2-sha256";
// Used for new hashes only: the count is written into the hash and PasswordMatches reads it back
// from there, so a change here leaves older hashes usable.
constexpr std::uint64_t kIterations = 600000;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

// Gives the same bytes for the same password, salt, count and length. PasswordMatches relies on
// that: it repeats the derivation with the stored values and compares the results.
Result<std::string> derive(const std::string& password, const std::string& salt, std::uint64_t iterations,
                           std::size_t length) {
  BCRYPT_ALG_HANDLE hmac = nullptr;
  // PBKDF2 needs a keyed function, so the provider is opened with the HMAC flag and not as a plain
  // SHA-256 hash.
  NTSTATUS status = ::BCryptOpenAlgorithmProvider(&hmac, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG);
  if (!BCRYPT_SUCCESS(status)) return Error{Win32Error("open", "HMAC-SHA-256", static_cast<DWORD>(status))};
  std::string key(length, '\0');
  // The call takes no const buffers, but writes only the key.
  std::vector<unsigned char> secret(password.begin(), password.end());
  std::vector<unsigned char> saltBytes(salt.begin(), salt.end());
  status = ::BCryptDeriveKeyPBKDF2(hmac, secret.data(), static_cast<ULONG>(secret.size()), saltBytes.data(),
                                   static_cast<ULONG>(saltBytes.size()), iterations,
                                   reinterpret_cast<PUCHAR>(key.data()), static_cast<ULONG>(key.size()), 0);
  ::BCryptCloseAlgorithmProvider(hmac, 0);
  // Looked at after the provider is closed, so that the error path gives the handle back too.
  if (!BCRYPT_SUCCESS(status)) return Error{Win32Error("derive", "the password's key", static_cast<DWORD>(status))};
  return key;
}

// "a$b$c$d" gives its four parts; anything else gives none.
std::vector<std::string_view> partsOf(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t end = text.find('$', at);
    parts.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  // "a$b" was cut into two parts and "a$b$c$d$e" into five: both end up empty here.
  if (parts.size() != 4) parts.clear();
  return parts;
}

}  // namespace

Result<std::string> HashPassword(const std::string& password) {
  auto salt = SecureRandomBytes(kSaltBytes);
  if (!salt) return Error{salt.error()};
  auto hash = derive(password, *salt, kIterations, kHashBytes);
  if (!hash) return Error{hash.error()};
  // Base64 has no "$" among its characters, so partsOf finds exactly the three separators written
  // here.
  return std::string(kMethod) + "$" + std::to_string(kIterations) + "$" + Base64Encode(*salt) + "$" +
         Base64Encode(*hash);
}

bool PasswordMatches(const std::string& password, const std::string& hash) {
  // A libsodium string from the Linux build names another method and fails here like a wrong
  // password.
  const auto parts = partsOf(hash);
  if (parts.empty() || parts[0] != kMethod) return false;
  std::uint64_t iterations = 0;
  const auto [end, error] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), iterations);
  // The number must fill its whole field: for "600000x" the reading stops at the x, short of the
  // end, and the hash is refused. A count of zero is refused as well.
  if (error != std::errc{} || end != parts[1].data() + parts[1].size() || iterations == 0) return false;
  auto salt = Base64Decode(parts[2]);
  auto stored = Base64Decode(parts[3]);
  if (!salt || !stored || stored->empty()) return false;
  // The length comes from the stored hash, so both sides of the comparison have the same size.
  auto derived = derive(password, *salt, iterations, stored->size());
  return derived && SecretsEqual(*derived, *stored);
}

Result<std::string> SecureRandomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  // With this flag the system chooses the generator and the algorithm handle has to be null, so
  // there is no provider to open or close.
  const NTSTATUS status = ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()),
                                            static_cast<ULONG>(bytes.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (!BCRYPT_SUCCESS(status))
    return Error{Win32Error("read", "the secure random generator", static_cast<DWORD>(status))};
  return bytes;
}

}  // namespace orvane::platform
