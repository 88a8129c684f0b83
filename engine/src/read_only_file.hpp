#pragma once
// ReadOnlyFile: the log file `db` of a store opened read-only for lack of
// space. Reads, the length and the lock pass to the file it wraps; every
// change (a write, a sync, a new length) is refused with the error that made
// the open read-only, without reaching the file. Nothing of a read-only store
// is meant to write the log; this makes a path that would anyway fail instead
// of writing.
//
// Thread safety: as the wrapped File (positional reads from any thread).
#include <memory>

#include "env.hpp"

namespace kovra {

class ReadOnlyFile final : public File {
 public:
  ReadOnlyFile(std::shared_ptr<File> file, IoError refusal)
      : file_(std::move(file)), refusal_(std::move(refusal)) {}

  IoResult<std::size_t> read_at(std::span<std::uint8_t> buf, std::uint64_t offset) override;
  IoResult<std::size_t> write_at(std::span<const std::uint8_t> buf, std::uint64_t offset) override;
  IoResult<void> sync_data() override;
  IoResult<void> sync_all() override;
  IoResult<std::uint64_t> len() override;
  IoResult<void> set_len(std::uint64_t len) override;
  IoResult<void> try_lock_exclusive() override;
  const std::filesystem::path& path() const override { return file_->path(); }

 private:
  std::shared_ptr<File> file_;  // holds the lock on the store folder
  IoError refusal_;
};

}  // namespace kovra
