#pragma once
// Log: the append-only log of an open store, the file `db` written in segments
// of `segment_size` bytes. Every page update becomes one message (formats in
// log_format.md). This handle claims room for messages (reserve), makes them
// durable (flush, make_stable, make_durable) and reads one message back from a
// file offset (read_message). Buffer mechanics are in iobuf.hpp.
//
// Sharing: one per open store, shared by every thread; every member may be
// called from any thread. A Reservation it hands out belongs to the caller.

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "env.hpp"
#include "kovra/error.hpp"
#include "pagecache/header.hpp"
#include "pagecache/iobuf.hpp"
#include "pagecache/reservation.hpp"
#include "running_config.hpp"

namespace kovra {

class Log {
 public:
  Log(LogOptions options, std::shared_ptr<IoBufs> iobufs)
      : options_(std::move(options)), iobufs_(std::move(iobufs)) {}

  // Claims room for one message of page `pid` and encodes `update` into it; an
  // update over the blob threshold goes to a new blob file named by the
  // message's Lsn, and the message carries that id. Fails with a copy of the
  // global error once a background write failed.
  [[nodiscard]] Result<Reservation> reserve(PageId pid, const Update& update) {
    return iobufs_->reserve(pid, update);
  }
  // A blob-kind message naming the existing blob `blob` (moving a page whose
  // one fragment is that blob); aborting it never deletes the blob.
  [[nodiscard]] Result<Reservation> reserve_blob_pointer(PageId pid, BlobPointer blob) {
    return iobufs_->reserve_blob_pointer(pid, blob);
  }

  // Returns once every message reserved before the call is written and synced;
  // the result is how far the stable position moved (0: nothing new).
  [[nodiscard]] Result<std::uint64_t> flush();
  [[nodiscard]] Result<std::uint64_t> make_stable(Lsn lsn) { return iobufs_->make_stable(lsn); }
  [[nodiscard]] Result<std::uint64_t> make_durable(Lsn lsn) { return iobufs_->make_durable(lsn); }
  [[nodiscard]] Result<std::uint64_t> roll_iobuf() { return iobufs_->roll_iobuf(); }
  Lsn stable() const { return iobufs_->stable(); }

  const LogOptions& options() const { return options_; }
  const std::shared_ptr<IoBufs>& iobufs() const { return iobufs_; }

 private:
  LogOptions options_;
  std::shared_ptr<IoBufs> iobufs_;
};

// What read_message finds at a log offset.
struct ReadInline {
  MessageHeader header;
  std::vector<std::uint8_t> payload;
  std::uint32_t inline_len;
};
struct ReadBlob {
  MessageHeader header;
  std::vector<std::uint8_t> data;  // the blob file's data
  BlobPointer id;
  std::uint32_t inline_len;
};
struct ReadDanglingBlob {  // the blob file no longer exists
  MessageHeader header;
  BlobPointer id;
  std::uint32_t inline_len;
};
struct ReadCanceled {
  std::uint32_t inline_len;
};
struct ReadCap {
  SegmentNumber segment_number;
};
struct ReadBatchManifest {
  Lsn lsn;
  std::uint32_t inline_len;
};
struct ReadCorrupted {};  // damaged, or left over from an earlier use of the segment

using LogRead = std::variant<ReadInline, ReadBlob, ReadDanglingBlob, ReadCanceled, ReadCap,
                             ReadBatchManifest, ReadCorrupted>;

// Reads the message at `offset` of the log file, expected to have been
// written at `expected_lsn`. An offset that is no message position (inside a
// segment header or the last 32 bytes of a segment) is Corruption at it, and so
// is a blob file holding another kind than the message naming it.
[[nodiscard]] Result<LogRead> read_message(File& file, const LogOptions& options, LogOffset offset,
                                           Lsn expected_lsn);

// The log's view of an open store's configuration: segment size, whether
// syncs are skipped, and the blob folder.
LogOptions log_options(const RunningConfig& config);
// The store's global error slot, kept alive by a copy of the configuration so
// that IO jobs may outlive the caller's handle.
std::shared_ptr<GlobalError> shared_global_error(const RunningConfig& config);

// The truncation job of the segment accountant for this log file: cut it to
// the new length, then sync it.
SegmentAccountant::Truncate make_truncate(std::shared_ptr<File> file, bool temporary);

}  // namespace kovra
