/*
 * Forwards reads, length queries and lock attempts to file_, and answers each changing call, syncs
 * included, with refusal_.
 */
#include "read_only_file.hpp"

namespace kovra {

IoResult<std::size_t> ReadOnlyFile::read_at(std::span<std::uint8_t> buf, std::uint64_t offset) {
  return file_->read_at(buf, offset);
}

// refusal_ is passed as an lvalue, so the caller gets a copy and the member stays intact for the
// next refused call.
IoResult<std::size_t> ReadOnlyFile::write_at(std::span<const std::uint8_t>, std::uint64_t) {
  return std::unexpected(refusal_);
}

IoResult<void> ReadOnlyFile::sync_data() {
  return std::unexpected(refusal_);
}

IoResult<void> ReadOnlyFile::sync_all() {
  return std::unexpected(refusal_);
}

IoResult<std::uint64_t> ReadOnlyFile::len() {
  return file_->len();
}

IoResult<void> ReadOnlyFile::set_len(std::uint64_t) {
  return std::unexpected(refusal_);
}

IoResult<void> ReadOnlyFile::try_lock_exclusive() {
  return file_->try_lock_exclusive();
}

}  // namespace kovra
