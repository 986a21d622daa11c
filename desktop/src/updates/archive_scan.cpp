#include "updates/archive_scan.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavik::updates {

namespace {

constexpr std::size_t kBlock = 512;
// The reader refuses pax, long-name and global header bodies past 1 MiB, and chains of more than 32 headers.
constexpr std::int64_t kMaxSpecialHeaderBytes = 1'048'576;
constexpr int kMaxHeaderChain = 32;
// The reader takes the lines of a version 1.0 map as at most 100 bytes each.
constexpr std::size_t kMaxMapLine = 100;

// Header fields (offsets in a 512-byte header).
constexpr std::size_t kSizeAt = 124;
constexpr std::size_t kChecksumAt = 148;
constexpr std::size_t kTypeAt = 156;
constexpr std::size_t kMagicAt = 257;
constexpr std::size_t kGnuSparseAt = 386;  // four (offset, length) pairs of 12 bytes each
constexpr std::size_t kGnuExtendedAt = 482;
constexpr std::size_t kSparsePair = 24;
constexpr std::size_t kExtensionPairs = 21;
constexpr std::size_t kExtensionExtendedAt = kExtensionPairs * kSparsePair;

using Block = std::array<std::uint8_t, kBlock>;

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};

// The archive's bytes after decompression, read in order through the same filters as the tar reader uses.
class Stream {
 public:
  explicit Stream(std::span<const std::uint8_t> bytes) : reader_(archive_read_new()) {
    archive* a = reader_.get();
    archive_entry* entry = nullptr;
    ok_ = a != nullptr && archive_read_support_format_raw(a) == ARCHIVE_OK &&
          archive_read_support_filter_gzip(a) == ARCHIVE_OK && archive_read_support_filter_xz(a) == ARCHIVE_OK &&
          archive_read_open_memory(a, bytes.data(), bytes.size()) == ARCHIVE_OK &&
          archive_read_next_header(a, &entry) == ARCHIVE_OK;
  }
  bool ok() const { return ok_; }

  // The number of bytes read into `out` (fewer than asked only at the end), or nothing on a read error.
  std::optional<std::size_t> read(std::uint8_t* out, std::size_t wanted) {
    std::size_t done = 0;
    while (done < wanted) {
      const la_ssize_t got = archive_read_data(reader_.get(), out + done, wanted - done);
      if (got < 0) return std::nullopt;
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }
  bool read_exactly(std::uint8_t* out, std::size_t wanted) { return read(out, wanted) == wanted; }
  bool skip(std::uint64_t count) {
    while (count > 0) {
      const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(count, scratch_.size()));
      if (!read_exactly(scratch_.data(), step)) return false;
      count -= step;
    }
    return true;
  }

 private:
  std::unique_ptr<archive, ArchiveCloser> reader_;
  bool ok_ = false;
  std::array<std::uint8_t, 65'536> scratch_{};
};

std::uint64_t padded(std::uint64_t size) { return (size + kBlock - 1) / kBlock * kBlock; }

// A number in `base` after leading blanks, up to the first byte that is not a digit, as the reader reads header
// fields and pax values; larger values stay at the largest one. Nothing for a negative number.
std::optional<std::int64_t> text_number(std::string_view text, int base) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  if (at < text.size() && text[at] == '-') return std::nullopt;
  std::int64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] < '0' + base; ++at) {
    const int digit = text[at] - '0';
    constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
    if (value > (kLargest - digit) / base) return kLargest;
    value = value * base + digit;
  }
  return value;
}

// A numeric header field: base-256 when its first byte has the high bit set, octal otherwise.
std::optional<std::int64_t> field_number(const Block& h, std::size_t at, std::size_t width) {
  if ((h[at] & 0x80) == 0) return text_number({reinterpret_cast<const char*>(h.data() + at), width}, 8);
  if ((h[at] & 0x40) != 0) return std::nullopt;
  std::uint64_t value = h[at] & 0x3f;
  for (std::size_t i = 1; i < width; ++i) {
    if (value > (std::uint64_t{1} << 54)) return std::numeric_limits<std::int64_t>::max();
    value = (value << 8) | h[at + i];
  }
  return static_cast<std::int64_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::int64_t>::max()));
}

// The header checksum as the reader checks it: the sum of the bytes with the checksum field as blanks, taken
// as unsigned bytes or (written by some old tars) as signed ones.
bool checksum_holds(const Block& h) {
  for (std::size_t i = kChecksumAt; i < kChecksumAt + 8; ++i) {
    const char c = static_cast<char>(h[i]);
    if (c != ' ' && c != '\0' && (c < '0' || c > '7')) return false;
  }
  const auto stored = field_number(h, kChecksumAt, 8);
  std::int64_t unsigned_sum = 0;
  std::int64_t signed_sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    const bool in_field = i >= kChecksumAt && i < kChecksumAt + 8;
    unsigned_sum += in_field ? ' ' : h[i];
    signed_sum += in_field ? ' ' : static_cast<std::int8_t>(h[i]);
  }
  return stored && (*stored == unsigned_sum || *stored == signed_sum);
}

bool all_zero(const Block& h) {
  return std::all_of(h.begin(), h.end(), [](std::uint8_t b) { return b == 0; });
}

bool gnu_magic(const Block& h) { return std::memcmp(h.data() + kMagicAt, "ustar  \0", 8) == 0; }

// The pairs of an old GNU sparse map in one block, counted as the reader counts them: up to the first pair whose
// offset field starts with a zero byte.
std::uint64_t gnu_pairs(const std::uint8_t* pairs, std::size_t slots) {
  std::uint64_t count = 0;
  while (count < slots && pairs[count * kSparsePair] != 0) ++count;
  return count;
}

// What one entry's pax header says about its data and its map.
struct PaxFacts {
  std::optional<std::int64_t> size;
  std::uint64_t map_entries = 0;
  bool map_in_data_pending = false;
};

// The version of the GNU pax sparse form named so far: the reader keeps it from one entry to the next.
struct SparseVersion {
  std::int64_t major = 0;
  std::int64_t minor = 0;
};

// Reads the records "<length> <key>=<value>\n" of a pax header body as the reader does (the body ends at its
// first zero byte). False when a record does not read: the reader then refuses the entry.
bool read_pax(std::string_view body, PaxFacts& facts, SparseVersion& version) {
  body = body.substr(0, body.find('\0'));
  while (!body.empty()) {
    std::size_t at = 0;
    std::size_t length = 0;
    while (at < body.size() && body[at] != ' ') {
      if (body[at] < '0' || body[at] > '9') return false;
      length = length * 10 + static_cast<std::size_t>(body[at] - '0');
      if (length > 999'999) return false;
      ++at;
    }
    if (at == body.size()) return false;
    ++at;
    if (length < 1 || length > body.size() || length <= at || body[length - 1] != '\n') return false;
    const std::string_view record = body.substr(at, length - 1 - at);
    body.remove_prefix(length);
    const auto equals = record.find('=');
    if (equals == 0 || equals == std::string_view::npos) return false;
    const std::string_view key = record.substr(0, equals);
    const std::string_view value = record.substr(equals + 1);
    if (key == "size") {
      facts.size = text_number(value, 10);
      if (!facts.size) return false;
    } else if (key == "GNU.sparse.numblocks") {
      version = {0, 0};
    } else if (key == "GNU.sparse.offset" || key == "GNU.sparse.numbytes") {
      // Each of the pair's two records can complete a block; counted once each, at most one too many.
      ++facts.map_entries;
    } else if (key == "GNU.sparse.map") {
      version = {0, 1};
      facts.map_entries += static_cast<std::uint64_t>(std::count(value.begin(), value.end(), ',')) / 2 + 1;
    } else if (key == "GNU.sparse.major" || key == "GNU.sparse.minor") {
      const auto number = text_number(value, 10);
      if (!number) return false;
      (key == "GNU.sparse.major" ? version.major : version.minor) = *number;
      facts.map_in_data_pending = true;
    } else if (key == "SUN.holesdata") {
      facts.map_entries += static_cast<std::uint64_t>(std::count(value.begin(), value.end(), ' ')) + 1;
    }
  }
  return true;
}

// The count that opens a version 1.0 map at the start of the entry's data: its first line that does not start
// with '#'. `consumed` grows by the bytes read. Nothing when it does not read.
std::optional<std::int64_t> map_count(Stream& stream, std::int64_t data_size, std::uint64_t& consumed) {
  std::string line;
  while (true) {
    line.clear();
    while (true) {
      if (static_cast<std::int64_t>(consumed) >= data_size || line.size() >= kMaxMapLine) return std::nullopt;
      std::uint8_t byte = 0;
      if (!stream.read_exactly(&byte, 1)) return std::nullopt;
      ++consumed;
      if (byte == '\n') break;
      line.push_back(static_cast<char>(byte));
    }
    if (line.empty() || line[0] != '#') break;
  }
  if (line.empty() || !std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return text_number(line, 10);
}

}  // namespace

ArchiveScan scan_sparse_maps(std::span<const std::uint8_t> archive, std::uint64_t max_entries) {
  Stream stream(archive);
  if (!stream.ok()) return ArchiveScan::Unreadable;
  std::uint64_t total = 0;
  SparseVersion version;
  Block h{};
  while (true) {
    // One entry: any global, long-name and (one) pax header, then the entry's own header.
    PaxFacts pax;
    bool pax_seen = false;
    int chain = 0;
    while (true) {
      const auto got = stream.read(h.data(), kBlock);
      if (!got) return ArchiveScan::Unreadable;
      if (*got == 0) return ArchiveScan::Fits;
      if (*got < kBlock) return ArchiveScan::Unreadable;
      if (all_zero(h)) return ArchiveScan::Fits;
      if (!checksum_holds(h) || ++chain > kMaxHeaderChain) return ArchiveScan::Unreadable;
      const char type = static_cast<char>(h[kTypeAt]);
      if (type != 'g' && type != 'x' && type != 'X' && type != 'L' && type != 'K') break;
      const auto size = field_number(h, kSizeAt, 12);
      if (!size || *size > kMaxSpecialHeaderBytes) return ArchiveScan::Unreadable;
      if (type == 'x' || type == 'X') {
        if (pax_seen) return ArchiveScan::Unreadable;
        pax_seen = true;
        std::string body(static_cast<std::size_t>(*size), '\0');
        if (!stream.read_exactly(reinterpret_cast<std::uint8_t*>(body.data()), body.size()) ||
            !stream.skip(padded(body.size()) - body.size()) || !read_pax(body, pax, version)) {
          return ArchiveScan::Unreadable;
        }
      } else if (!stream.skip(padded(static_cast<std::uint64_t>(*size)))) {
        return ArchiveScan::Unreadable;
      }
    }

    const char type = static_cast<char>(h[kTypeAt]);
    if (type != '0' && type != '\0' && type != '5' && type != 'S') return ArchiveScan::Unreadable;
    const auto header_size = field_number(h, kSizeAt, 12);
    if (!header_size) return ArchiveScan::Unreadable;
    std::uint64_t entries = pax.map_entries;
    if (gnu_magic(h) && h[kGnuSparseAt] != 0) {
      entries += gnu_pairs(h.data() + kGnuSparseAt, 4);
      bool extended = h[kGnuExtendedAt] != 0;
      while (extended) {
        if (total + entries > max_entries) return ArchiveScan::TooManySparseEntries;
        Block extension{};
        if (!stream.read_exactly(extension.data(), kBlock)) return ArchiveScan::Unreadable;
        entries += gnu_pairs(extension.data(), kExtensionPairs);
        extended = extension[kExtensionExtendedAt] != 0;
      }
    }
    const std::int64_t data_size = pax.size ? *pax.size : (type == '5' ? 0 : *header_size);
    std::uint64_t consumed = 0;
    if (pax.map_in_data_pending) {
      if (version.major != 1 || version.minor != 0) return ArchiveScan::Unreadable;
      const auto count = map_count(stream, data_size, consumed);
      if (!count) return ArchiveScan::Unreadable;
      entries += static_cast<std::uint64_t>(*count);
    }
    if (entries > max_entries || total + entries > max_entries) return ArchiveScan::TooManySparseEntries;
    total += entries;
    if (!stream.skip(padded(static_cast<std::uint64_t>(data_size)) - consumed)) return ArchiveScan::Unreadable;
  }
}

}  // namespace tavik::updates
