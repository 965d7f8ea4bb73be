/*
 * Computes SHA-256 digests and checks an update feed's ECDSA P-256 signature, both through CNG. A
 * hash object is made from a provider opened once per process, takes its bytes in pieces and gives
 * the digest once; a failure on the way shows only at that last step. The signature check picks
 * the key by its id, imports it, hashes the whole feed with the same class and lets CNG verify the
 * digest.
 */
#include "platform/windows/update/update_crypto.hpp"

#include <cstring>
#include <vector>

namespace nuvro::windows_platform {
namespace {

constexpr NTSTATUS status_success = 0;

// The algorithm providers are opened once for the process; CNG's handles may be shared by threads.
BCRYPT_ALG_HANDLE open_provider(const wchar_t* algorithm) {
  BCRYPT_ALG_HANDLE handle = nullptr;
  return BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, 0) == status_success ? handle : nullptr;
}

BCRYPT_ALG_HANDLE sha256_provider() {
  // A failed open is kept too: the static is set once, so later hashes in this process fail as
  // well.
  static const BCRYPT_ALG_HANDLE provider = open_provider(BCRYPT_SHA256_ALGORITHM);
  return provider;
}

BCRYPT_ALG_HANDLE ecdsa_p256_provider() {
  static const BCRYPT_ALG_HANDLE provider = open_provider(BCRYPT_ECDSA_P256_ALGORITHM);
  return provider;
}

}  // namespace

Sha256::Sha256() {
  // Without a provider or a hash object hash_ stays null, which add ignores and finish turns into
  // nothing.
  if (BCRYPT_ALG_HANDLE provider = sha256_provider())
    if (BCryptCreateHash(provider, &hash_, nullptr, 0, nullptr, 0, 0) != status_success) hash_ = nullptr;
}

Sha256::~Sha256() {
  if (hash_) BCryptDestroyHash(hash_);
}

void Sha256::add(std::span<const std::uint8_t> bytes) {
  // BCryptHashData takes at most 4 GiB at a time; the pieces handed in are far smaller.
  if (hash_ && !failed_ && !bytes.empty() &&
      BCryptHashData(hash_, const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(bytes.size()), 0) != status_success)
    failed_ = true;
}

std::optional<Sha256Digest> Sha256::finish() {
  Sha256Digest digest{};
  if (!hash_ || failed_ ||
      BCryptFinishHash(hash_, digest.data(), static_cast<ULONG>(digest.size()), 0) != status_success)
    return std::nullopt;
  failed_ = true;  // a hash is finished once
  return digest;
}

std::optional<Sha256Digest> sha256_of(std::string_view bytes) {
  Sha256 hash;
  hash.add({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  return hash.finish();
}

Status<std::string> verify_feed_signature(std::span<const UpdateKey> keys, const FeedSignature& signature,
                                          std::string_view feed) {
  const UpdateKey* key = nullptr;
  // The loop does not stop at a match, so the last of several keys with one id is used.
  for (const UpdateKey& candidate : keys)
    if (candidate.id == signature.key_id) key = &candidate;
  if (!key) return Failure{"the feed is signed by key " + signature.key_id + ", which this program does not know"};

  BCRYPT_ALG_HANDLE provider = ecdsa_p256_provider();
  if (!provider) return Failure{std::string("the system offers no ECDSA P-256")};
  // BCRYPT_ECCPUBLIC_BLOB: the header, then X and Y.
  std::vector<std::uint8_t> blob(sizeof(BCRYPT_ECCKEY_BLOB) + key->point.size());
  // 32 is the length of one coordinate in bytes, so CNG expects 64 bytes of point after the 8-byte
  // header.
  const BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
  std::memcpy(blob.data(), &header, sizeof header);
  std::memcpy(blob.data() + sizeof header, key->point.data(), key->point.size());
  BCRYPT_KEY_HANDLE public_key = nullptr;
  if (BCryptImportKeyPair(provider, nullptr, BCRYPT_ECCPUBLIC_BLOB, &public_key, blob.data(),
                          static_cast<ULONG>(blob.size()), 0) != status_success)
    return Failure{"the key " + signature.key_id + " could not be read"};
  const auto hashed = sha256_of(feed);
  if (!hashed) {
    BCryptDestroyKey(public_key);
    return Failure{std::string("the system could not compute the feed's SHA-256")};
  }
  // CNG takes non-const pointers, so the digest and the signature are passed as local copies.
  Sha256Digest digest = *hashed;
  auto signature_bytes = signature.signature;
  // CNG reads a P-256 signature as r and then s, 32 bytes each, not as DER. ECDSA has no padding,
  // hence the null.
  const NTSTATUS verified = BCryptVerifySignature(public_key, nullptr, digest.data(), static_cast<ULONG>(digest.size()),
                                                  signature_bytes.data(), static_cast<ULONG>(signature_bytes.size()), 0);
  BCryptDestroyKey(public_key);
  if (verified != status_success) return Failure{"the feed's signature by key " + signature.key_id + " does not verify"};
  return Done{};
}

}  // namespace nuvro::windows_platform
