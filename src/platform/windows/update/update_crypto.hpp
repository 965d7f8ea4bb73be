#pragma once

#include <windows.h>
#include <bcrypt.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/windows/update/update_keys.hpp"
#include "update/update_feed.hpp"

namespace nuvro::windows_platform {

// SHA-256 over bytes handed in piece by piece, with the system's own implementation (CNG). A
// failure of CNG at any step is kept, and `finish` then gives nothing.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void add(std::span<const std::uint8_t> bytes);
  std::optional<Sha256Digest> finish();

 private:
  BCRYPT_HASH_HANDLE hash_ = nullptr;
  bool failed_ = false;
};

std::optional<Sha256Digest> sha256_of(std::string_view bytes);

// Whether `signature` is a valid ECDSA P-256 signature over `feed` by the key it names, which must
// be one of `keys`; the error says which check failed.
Status<std::string> verify_feed_signature(std::span<const UpdateKey> keys, const FeedSignature& signature,
                                          std::string_view feed);

}  // namespace nuvro::windows_platform
