/*
 * Decodes big-endian packet fields by moving one position through a borrowed buffer. The larger
 * readers build on u32, and a failed one may already have consumed part of its field, so decoding
 * should stop at the first failure.
 */
#include "commands/sftp/protocol/sftp_wire.h"

namespace tesmoro::commands::sftp_wire {

std::optional<std::uint8_t> Reader::u8() {
  if (left() < 1) return std::nullopt;
  return static_cast<std::uint8_t>(data_[pos_++]);
}

std::optional<std::uint32_t> Reader::u32() {
  if (left() < 4) return std::nullopt;
  std::uint32_t v = 0;
  // Most significant byte first: 00 00 01 02 gives 258.
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>(data_[pos_++]);
  return v;
}

std::optional<std::uint64_t> Reader::u64() {
  auto hi = u32();
  if (!hi) return std::nullopt;
  auto lo = u32();
  if (!lo) return std::nullopt;
  return (static_cast<std::uint64_t>(*hi) << 32) | *lo;
}

std::optional<std::string_view> Reader::str(std::size_t max) {
  auto n = u32();
  // The length is compared with what is left after its own four bytes.
  if (!n || *n > max || *n > left()) return std::nullopt;
  // A view into the packet, not a copy: it is valid only as long as the packet's bytes.
  std::string_view s = data_.substr(pos_, *n);
  pos_ += *n;
  return s;
}

std::optional<Attrs> Reader::attrs() {
  auto flags = u32();
  if (!flags) return std::nullopt;
  Attrs a;
  if (*flags & kAttrSize) {
    auto size = u64();
    if (!size) return std::nullopt;
    a.size = *size;
  }
  if (*flags & kAttrUidGid) {
    // Unused fields are still read, since the next one starts right after them.
    if (!u32() || !u32()) return std::nullopt;
  }
  if (*flags & kAttrPermissions) {
    auto perm = u32();
    if (!perm) return std::nullopt;
    a.permissions = *perm;
  }
  if (*flags & kAttrAcModTime) {
    if (!u32() || !u32()) return std::nullopt;
  }
  if (*flags & kAttrExtended) {
    auto count = u32();
    // Each pair takes at least eight bytes, so a count the packet cannot hold is refused before looping.
    if (!count || *count > left() / 8) return std::nullopt;
    for (std::uint32_t i = 0; i < *count; ++i)
      if (!str() || !str()) return std::nullopt;
  }
  return a;
}

}  // namespace tesmoro::commands::sftp_wire
