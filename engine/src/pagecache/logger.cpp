/*
 * Reads single log messages back from the log file and builds the helper objects a log needs from
 * the configuration. read_message validates the offset, parses the header, gathers the payload,
 * compares the check value and the segment number, and only then acts on the kind, following a
 * blob id to its file where there is one. Damaged or stale bytes come back as a LogRead value,
 * while IO failures and impossible offsets come back as errors.
 */
#include "pagecache/logger.hpp"

#include <algorithm>

#include "concurrency_control.hpp"
#include "fatal.hpp"
#include "pagecache/blob_io.hpp"
#include "pagecache/payload.hpp"
#include "serialization.hpp"

namespace kovra {

Result<std::uint64_t> Log::flush() {
  auto gate = concurrency_read();
  return iobufs_->flush();
}

Result<LogRead> read_message(File& file, const LogOptions& options, LogOffset offset,
                             Lsn expected_lsn) {
  const std::uint64_t seg = options.segment_size;
  const std::uint64_t in_segment = offset % seg;
  // Offsets come from page locations that a snapshot file may have carried, so a
  // bad one is damaged data, not a broken invariant.
  if (in_segment < kSegHeaderLen || in_segment + kMaxMsgHeaderLen > seg) {
    return std::unexpected(Error::corruption(DiskPointer::new_inline(offset)));
  }
  // Header and payload together must fit in this many bytes. At offset 4196 with 4096-byte
  // segments, in_segment is 100 and room is 3996.
  const std::uint64_t room = seg - in_segment;

  std::vector<std::uint8_t> head(128, 0);
  std::size_t got = 0;
  while (got < head.size()) {
    auto n = file.read_at(std::span(head).subspan(got), offset + got);
    if (!n) {
      if (n.error().kind() == IoErrorKind::Interrupted) continue;
      return std::unexpected(Error(n.error()));
    }
    // The end of the file is no error here: the tail stays zero, and the tests below judge the
    // bytes.
    if (*n == 0) break;
    got += *n;
  }

  SliceReader reader{std::span<const std::uint8_t>(head)};
  auto header = read_header(reader);
  if (!header) return std::unexpected(header.error());
  const std::size_t header_len = head.size() - reader.remaining();
  KOVRA_CHECK(header_len <= room, "message header runs past its segment");
  // Subtracting keeps a huge damaged length from wrapping the sum, which header_len + len could
  // do.
  if (header->len > room - header_len || header->kind == MessageKind::Corrupted) {
    return ReadCorrupted{};
  }

  std::vector<std::uint8_t> payload;
  // A payload already inside the first 128 bytes needs no second read: a 9-byte header leaves room
  // for 119.
  if (header_len + header->len <= head.size()) {
    payload.assign(head.begin() + header_len, head.begin() + header_len + header->len);
  } else {
    payload.resize(header->len);
    if (auto r = read_exact_at(file, payload, offset + header_len); !r) {
      return std::unexpected(Error(r.error()));
    }
  }
  const std::uint32_t check =
      message_check_value(std::span<const std::uint8_t>(head.data(), header_len), payload);
  if (check != header->crc32) return ReadCorrupted{};
  KOVRA_CHECK(header_len + header->len <= UINT32_MAX, "message longer than 4 GiB");
  const auto inline_len = static_cast<std::uint32_t>(header_len + header->len);
  // An intact message can still belong to an earlier use of the segment. Expecting Lsn 4126 with
  // 4096-byte segments requires segment number 1, so a header saying 0 is stale.
  if (header->segment_number != static_cast<std::uint64_t>(expected_lsn) / seg) {
    return ReadCorrupted{};
  }

  switch (header->kind) {
    case MessageKind::Canceled:
      return ReadCanceled{inline_len};
    case MessageKind::Cap:
      return ReadCap{header->segment_number};
    case MessageKind::BatchManifest: {
      auto lsn = read_blob_id(payload);
      if (!lsn) return std::unexpected(lsn.error());
      return ReadBatchManifest{*lsn, inline_len};
    }
    case MessageKind::BlobMeta:
    case MessageKind::BlobNode:
    case MessageKind::BlobLink: {
      auto id = read_blob_id(payload);
      if (!id) return std::unexpected(id.error());
      auto blob = read_blob(options.blobs, *id);
      if (!blob) {
        const auto* io = blob.error().get_if<Error::Io>();
        // Only a missing file becomes a value the caller can act on; other blob failures stay
        // errors.
        if (io != nullptr && io->error.kind() == IoErrorKind::NotFound) {
          return ReadDanglingBlob{*header, *id, inline_len};
        }
        return std::unexpected(blob.error());
      }
      // A blob file left over under a reused id names another message's kind.
      if (blob->first != header->kind) {
        return std::unexpected(Error::corruption(DiskPointer::new_blob(offset, *id)));
      }
      return ReadBlob{*header, std::move(blob->second), *id, inline_len};
    }
    default:
      return ReadInline{*header, std::move(payload), inline_len};
  }
}

LogOptions log_options(const RunningConfig& config) {
  LogOptions out;
  out.segment_size = config.segment_size();
  out.temporary = config.inner.temporary();
  out.blobs = BlobStore{config.inner.env().get(), config.inner.get_path() / "blobs",
                        !config.inner.temporary()};
  return out;
}

std::shared_ptr<GlobalError> shared_global_error(const RunningConfig& config) {
  auto keep = std::make_shared<Config>(config.inner);
  // The pointer shares ownership of the whole copy but points at the error slot inside it.
  return std::shared_ptr<GlobalError>(keep, &keep->inner().global_error);
}

SegmentAccountant::Truncate make_truncate(std::shared_ptr<File> file, bool temporary) {
  // The job owns a share of the file, so the file outlives the caller's own pointer.
  return [file = std::move(file), temporary](LogOffset len) -> Result<void> {
    if (auto r = file->set_len(len); !r) return std::unexpected(Error(r.error()));
    if (!temporary) {
      if (auto r = file->sync_all(); !r) return std::unexpected(Error(r.error()));
    }
    return {};
  };
}

}  // namespace kovra
