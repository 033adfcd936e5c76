/*
 * Builds a ZIP archive in memory. Each entry is packed, then appended as local header, name and
 * data, while its central directory record grows in a second string. That string and the end
 * record are written last, once their offset and size are known.
 */
#include "support/zip_writer.h"

#include <zlib.h>

#include <stdexcept>

namespace tesmoro::testing {

// Little-endian, low byte first: 0x04034b50 with width 4 becomes 50 4B 03 04. Bytes above the
// width are dropped.
static void put(std::string& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

namespace {
struct Packed {
  std::string data;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
};
}  // namespace

static Packed pack(const ZipEntry& e) {
  Packed p;
  // Hands over the content in chunks, with the flag true on the last one only. Empty data still
  // makes one call, so deflate gets its finish. With zeros = 1048577 the calls carry 1048576 bytes
  // (false) and 1 byte (true).
  auto feed = [&](auto&& each_chunk) {
    if (e.zeros == 0) return each_chunk(std::string_view(e.data), true);
    // Only entries made of zeros pay for the chunk: archives of many small entries stay cheap to build.
    const std::string zero_chunk(1 << 20, '\0');
    for (std::uint64_t left = e.zeros; left > 0;) {
      const std::size_t n = left < zero_chunk.size() ? static_cast<std::size_t>(left) : zero_chunk.size();
      left -= n;
      each_chunk(std::string_view(zero_chunk.data(), n), left == 0);
    }
  };
  p.crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  if (!e.deflate) {
    feed([&](std::string_view chunk, bool) {
      p.crc = static_cast<std::uint32_t>(crc32(p.crc, reinterpret_cast<const Bytef*>(chunk.data()), chunk.size()));
      p.data.append(chunk);
      p.size += chunk.size();
    });
    return p;
  }
  z_stream z{};
  // Negative window bits give a raw deflate stream without the zlib header and trailer, as ZIP
  // requires.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  char out[65536];
  feed([&](std::string_view chunk, bool last) {
    p.crc = static_cast<std::uint32_t>(crc32(p.crc, reinterpret_cast<const Bytef*>(chunk.data()), chunk.size()));
    p.size += chunk.size();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
    z.avail_in = static_cast<uInt>(chunk.size());
    int rc;
    // A full output buffer may mean more is pending, so go round again; the last chunk also runs
    // until the stream end is written.
    do {
      z.next_out = reinterpret_cast<Bytef*>(out);
      z.avail_out = sizeof out;
      rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      p.data.append(out, sizeof out - z.avail_out);
    } while (z.avail_out == 0 || (last && rc != Z_STREAM_END));
  });
  deflateEnd(&z);
  return p;
}

std::string zip_archive(const std::vector<ZipEntry>& entries) {
  std::string out, central;
  for (const ZipEntry& e : entries) {
    const Packed p = pack(e);
    // Only the uncompressed size can be overridden; the CRC and compressed size stay those of the
    // real data.
    const std::uint64_t size = e.declared_size ? *e.declared_size : p.size;
    const std::uint16_t method = e.deflate ? 8 : 0;
    // Taken before the local header is appended, since the central record must point at that
    // header.
    const std::uint64_t offset = out.size();
    auto common = [&](std::string& h) {
      put(h, 20, 2);      // version needed
      put(h, 0, 2);       // flags
      put(h, method, 2);
      put(h, 0, 2);       // time
      put(h, 0x21, 2);    // date: 1980-01-01
      put(h, p.crc, 4);
      put(h, p.data.size(), 4);
      put(h, size, 4);
      put(h, e.name.size(), 2);
      put(h, 0, 2);       // extra field
    };
    put(out, 0x04034b50, 4);
    common(out);
    out += e.name;
    out += p.data;

    put(central, 0x02014b50, 4);
    // The high byte 3 marks Unix as the maker, so readers take the upper half of the attributes as
    // a mode: 0120777 (a link) is stored as 0xA1FF0000.
    put(central, e.unix_mode ? (3 << 8) | 20 : 20, 2);  // made by
    common(central);
    put(central, 0, 2);  // comment
    put(central, 0, 2);  // disk
    put(central, 0, 2);  // internal attributes
    put(central, e.unix_mode ? static_cast<std::uint64_t>(*e.unix_mode) << 16 : 0, 4);
    put(central, offset, 4);
    central += e.name;
  }
  const std::uint64_t central_offset = out.size();
  out += central;
  put(out, 0x06054b50, 4);
  put(out, 0, 2);
  put(out, 0, 2);
  put(out, entries.size(), 2);
  put(out, entries.size(), 2);
  put(out, central.size(), 4);
  put(out, central_offset, 4);
  put(out, 0, 2);
  return out;
}

}  // namespace tesmoro::testing
