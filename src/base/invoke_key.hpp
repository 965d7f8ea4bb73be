#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace nuvro {

// Fills the buffer from the operating system's cryptographic random source.
using RandomSource = std::function<void(std::span<std::uint8_t, 16>)>;

// The per-run secret that every command call must present. It is deliberately not printable
// through a stream operator: it must never reach a log line or a diagnostic.
class InvokeKey {
 public:
  static constexpr std::size_t length = 20;

  explicit InvokeKey(std::string text) : text_(std::move(text)) {}

  // For placing the key into the invoke script; nowhere else.
  const std::string& text() const { return text_; }
  // Byte-wise comparison with the key a page presented.
  bool matches(std::string_view presented) const { return presented == text_; }

 private:
  std::string text_;
};

inline constexpr std::string_view z85_alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// Z85 (ZeroMQ RFC 32) of bytes whose count is a multiple of four.
std::string z85_encode(std::span<const std::uint8_t> bytes);

// Sixteen random bytes, Z85-encoded: twenty characters.
InvokeKey make_invoke_key(const RandomSource& random);

}  // namespace nuvro
