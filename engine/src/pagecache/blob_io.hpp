#pragma once
// Blob files: a page update too large to sit comfortably in a log segment is
// written to a file of its own, blobs/<id>, and the log gets a short message of
// a blob kind whose payload is the id. The id is the Lsn at which that message
// was reserved. Byte layout and a worked example: blob_format.md beside this
// file.
//
// Thread safety: each blob file is written by the one thread holding its
// reservation before its id becomes visible in the log; afterwards it is only
// read or removed, from any thread.

#include <cstdint>
#include <filesystem>
#include <span>
#include <utility>
#include <vector>

#include "env.hpp"
#include "kovra/error.hpp"
#include "pagecache/header.hpp"

namespace kovra {

// Where blob files of a store live, and whether writes are made durable.
struct BlobStore {
  Env* env = nullptr;
  std::filesystem::path dir;  // the store's "blobs" folder
  bool sync = true;           // false only for temporary stores
};

// True when an update of `encoded_size` bytes goes to a blob file: its size
// plus the largest header exceeds a quarter segment minus the segment header.
// At 512 KiB segments: above 131,020 bytes.
constexpr bool over_blob_threshold(std::uint64_t encoded_size, std::uint64_t segment_size) {
  return encoded_size + kMaxMsgHeaderLen > segment_size / 4 - kSegHeaderLen;
}

std::filesystem::path blob_path(const BlobStore& store, BlobPointer id);

// Writes blobs/<id> (failing when it exists) with its check value, the kind of
// the referring message and the data, then makes the file and the folder entry
// durable: the log message naming it may become durable before any later sync.
[[nodiscard]] Result<void> write_blob(const BlobStore& store, MessageKind kind, BlobPointer id,
                                      std::span<const std::uint8_t> data);

// The kind and data of blobs/<id>. A missing file is an Io error of kind
// NotFound; a check value that does not match is Corruption at Blob(0, id).
[[nodiscard]] Result<std::pair<MessageKind, std::vector<std::uint8_t>>> read_blob(
    const BlobStore& store, BlobPointer id);

// Deletes blobs/<id>; any failure, a missing file too, is ignored.
void remove_blob(const BlobStore& store, BlobPointer id);

}  // namespace kovra
