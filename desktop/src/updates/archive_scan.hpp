#pragma once
// A look at a release archive's tar headers before the archive reader sees them. The reader builds a list of
// every block a sparse file's map names while it reads the header, and unpacking then writes block by block:
// a map of millions of empty blocks costs hundreds of MiB and minutes although it compresses to a few KiB. This
// scan reads the decompressed stream block by block, keeps nothing of it, and counts the map entries of every
// sparse form the reader knows (the old GNU header with its extension blocks, and the GNU pax forms 0.0, 0.1
// and 1.0), so that the install refuses such an archive before the reader is opened on it.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>

namespace tavik::updates {

// The sparse-map entries a release may list across all its files. A program's files have few holes, if any:
// GNU tar lists one entry per stretch of data (plus one for a hole at the end). At this bound the reader's
// lists stay below a MiB and unpacking makes at most this many extra seeks and writes.
inline constexpr std::uint64_t kMaxSparseMapEntries = 10'000;

enum class ArchiveScan {
  Fits,                  // every header read, and the maps list at most kMaxSparseMapEntries entries together
  TooManySparseEntries,  // the maps list more; the scan stopped there
  Unreadable,            // not a tar stream the scan can follow (the install refuses it)
};

// The outcome's name, as messages print it.
inline std::ostream& operator<<(std::ostream& out, ArchiveScan scan) {
  switch (scan) {
    case ArchiveScan::Fits: return out << "Fits";
    case ArchiveScan::TooManySparseEntries: return out << "TooManySparseEntries";
    case ArchiveScan::Unreadable: return out << "Unreadable";
  }
  return out << "ArchiveScan(" << static_cast<int>(scan) << ")";
}

// Scans a tar archive, compressed with gzip or xz or not at all. Headers the reader would refuse, or that the
// scan does not follow (a damaged checksum, pax records that do not read, two pax headers for one entry, volume
// or ACL headers, entry types other than files and folders), make the archive Unreadable.
ArchiveScan scan_sparse_maps(std::span<const std::uint8_t> archive,
                             std::uint64_t max_entries = kMaxSparseMapEntries);

}  // namespace tavik::updates
