#pragma once
// Log positions and DiskPointer: where a page fragment lies.
//
// An Lsn is a logical position in the whole history of the log (it only
// grows); a LogOffset is a byte offset in the log file `db`. A DiskPointer is
// either Inline (the fragment is the message at a log offset) or Blob (the
// message at that offset names a blob file holding the fragment). It lives in
// memory and in snapshots, never inside a log message.
//
// Thread safety: an immutable value.
#include <cstdint>
#include <optional>
#include <string>

namespace kovra {

using Lsn = std::int64_t;
using LogOffset = std::uint64_t;
// A blob file is named by the Lsn at which its log message was reserved.
using BlobPointer = Lsn;

class DiskPointer {
 public:
  [[nodiscard]] static DiskPointer new_inline(LogOffset offset) {
    return DiskPointer(offset, std::nullopt);
  }
  [[nodiscard]] static DiskPointer new_blob(LogOffset offset, BlobPointer blob) {
    return DiskPointer(offset, blob);
  }

  bool is_inline() const { return !blob_.has_value(); }
  bool is_blob() const { return blob_.has_value(); }
  // The file offset of the log message.
  LogOffset lid() const { return lid_; }
  // The blob id of a Blob pointer; empty for Inline.
  std::optional<BlobPointer> blob() const { return blob_; }

  // "Inline(123)" or "Blob(123, 456)".
  std::string to_string() const;

  friend bool operator==(const DiskPointer&, const DiskPointer&) = default;

 private:
  DiskPointer(LogOffset lid, std::optional<BlobPointer> blob) : lid_(lid), blob_(blob) {}

  LogOffset lid_;
  std::optional<BlobPointer> blob_;
};

}  // namespace kovra
