// Byte buffers for secrets: wiped when they go away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace peltrix::util {

// Overwrites memory in a way the compiler cannot drop.
void secureWipe(void* data, size_t size);
void secureWipe(std::string& text);

class SecureBytes {
 public:
  SecureBytes() = default;
  explicit SecureBytes(size_t size) : bytes_(size) {}
  SecureBytes(const uint8_t* data, size_t size) : bytes_(data, data + size) {}
  explicit SecureBytes(std::string_view text)
      : bytes_(reinterpret_cast<const uint8_t*>(text.data()),
               reinterpret_cast<const uint8_t*>(text.data()) + text.size()) {}
  SecureBytes(const SecureBytes& other) = default;
  SecureBytes(SecureBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {
    other.bytes_.clear();
  }
  SecureBytes& operator=(const SecureBytes& other) {
    if (this != &other) {
      wipe();
      bytes_ = other.bytes_;
    }
    return *this;
  }
  SecureBytes& operator=(SecureBytes&& other) noexcept {
    if (this != &other) {
      wipe();
      bytes_ = std::move(other.bytes_);
      other.bytes_.clear();
    }
    return *this;
  }
  ~SecureBytes() { wipe(); }

  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  uint8_t& operator[](size_t i) { return bytes_[i]; }
  uint8_t operator[](size_t i) const { return bytes_[i]; }
  auto begin() const { return bytes_.begin(); }
  auto end() const { return bytes_.end(); }
  void append(const uint8_t* data, size_t size) {
    // Grow through a fresh buffer so the old allocation can be wiped, not just freed.
    std::vector<uint8_t> grown;
    grown.reserve(bytes_.size() + size);
    grown.insert(grown.end(), bytes_.begin(), bytes_.end());
    grown.insert(grown.end(), data, data + size);
    wipe();
    bytes_ = std::move(grown);
  }
  // Wipes the content and leaves the buffer empty.
  void wipe() {
    if (!bytes_.empty()) secureWipe(bytes_.data(), bytes_.size());
    bytes_.clear();
  }
  bool operator==(const SecureBytes& other) const;

 private:
  std::vector<uint8_t> bytes_;
};

// Bytes from the operating system's secure random source (OpenSSL RAND_bytes).
SecureBytes secureRandomBytes(size_t size);

// Lower-case hexadecimal text of bytes, and back (nullopt-free: throws on bad input).
std::string toHex(const uint8_t* data, size_t size);
std::vector<uint8_t> fromHex(std::string_view hex);

}  // namespace peltrix::util
