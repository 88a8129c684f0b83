/*
 * Ends a message's stay in its IO buffer once, whichever way its holder leaves. complete(),
 * abort() and the destructor lead to finish(), which settles the kind byte, seals the message and
 * then removes the writer. completed_ is the guard: set by finish() and in a moved-from object, it
 * keeps the destructor idle.
 */
#include "pagecache/reservation.hpp"

#include "fatal.hpp"
#include "pagecache/header.hpp"

namespace kovra {

Reservation::Reservation(std::shared_ptr<IoBufs> iobufs, std::shared_ptr<IoBuf> buf,
                         std::span<std::uint8_t> message, std::size_t header_len, Lsn lsn,
                         DiskPointer pointer, bool blob_rewrite)
    : iobufs_(std::move(iobufs)),
      buf_(std::move(buf)),
      message_(message),
      header_len_(header_len),
      lsn_(lsn),
      pointer_(pointer),
      blob_rewrite_(blob_rewrite) {}

Reservation::Reservation(Reservation&& other) noexcept
    : iobufs_(std::move(other.iobufs_)),
      buf_(std::move(other.buf_)),
      message_(other.message_),
      header_len_(other.header_len_),
      lsn_(other.lsn_),
      pointer_(other.pointer_),
      blob_rewrite_(other.blob_rewrite_),
      completed_(other.completed_) {
  other.completed_ = true;  // the moved-from shell owns nothing
}

Reservation::~Reservation() {
  if (completed_) return;
  if (auto r = abort(); !r) iobufs_->set_global_error(r.error());
}

Result<std::pair<Lsn, DiskPointer>> Reservation::complete() {
  return finish(true);
}

Result<std::pair<Lsn, DiskPointer>> Reservation::abort() {
  return finish(false);
}

Result<std::pair<Lsn, DiskPointer>> Reservation::finish(bool valid) {
  KOVRA_CHECK(!completed_, "flushing already-flushed reservation!");
  // Set before the steps that can fail, so that after an error the destructor does not finish the
  // message again.
  completed_ = true;
  if (!valid) {
    // Read before the byte is overwritten below, which would lose whether a blob was involved.
    const MessageKind kind = message_kind_from_byte(message_[4]);
    if (is_blob_kind(kind) && !blob_rewrite_ && pointer_.blob()) {
      remove_blob(iobufs_->options().blobs, *pointer_.blob());
    }
    message_[4] = static_cast<std::uint8_t>(MessageKind::Canceled);
  }
  // The kind byte must be final here, and the seal done before the writer leaves, as leaving may
  // start the write.
  seal_message(message_, header_len_, message_.size() - header_len_);
  Result<void> out;
  iobufs_->remove_writer_and_maybe_write(buf_, out);
  if (!out) return std::unexpected(out.error());
  return std::pair{lsn_, pointer_};
}

}  // namespace kovra
