#pragma once
// Reservation: room claimed in an IO buffer for one message, held by the thread
// that writes the message. It ends either completed (the message is given its
// check value) or aborted (the message is rewritten as Canceled, still valid,
// and a blob file it created is removed). Either way its writer leaves the
// buffer, and the thread whose leaving completes a sealed buffer hands the
// buffer's write to the IO pool. A reservation dropped unfinished is aborted;
// an error of that abort becomes the store's global error.
//
// Sharing: owned by one thread; movable, not copyable.

#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "kovra/error.hpp"
#include "pagecache/iobuf.hpp"

namespace kovra {

class Reservation {
 public:
  Reservation(std::shared_ptr<IoBufs> iobufs, std::shared_ptr<IoBuf> buf,
              std::span<std::uint8_t> message, std::size_t header_len, Lsn lsn, DiskPointer pointer,
              bool blob_rewrite);
  Reservation(Reservation&& other) noexcept;
  Reservation& operator=(Reservation&&) = delete;
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;
  ~Reservation();

  // Gives the message its check value and leaves the buffer.
  [[nodiscard]] Result<std::pair<Lsn, DiskPointer>> complete();
  // Rewrites the message as Canceled (removing a blob file it created) and
  // leaves the buffer.
  [[nodiscard]] Result<std::pair<Lsn, DiskPointer>> abort();

  // The message's payload, for one whose content is known only once later
  // messages are reserved (a batch manifest's reach); it may be written until
  // the reservation is completed.
  std::span<std::uint8_t> payload() const { return message_.subspan(header_len_); }

  Lsn lsn() const { return lsn_; }
  DiskPointer pointer() const { return pointer_; }
  // Bytes the message takes in the log: header plus inline payload.
  std::uint64_t log_len() const { return message_.size(); }
  std::size_t header_len() const { return header_len_; }

 private:
  [[nodiscard]] Result<std::pair<Lsn, DiskPointer>> finish(bool valid);

  std::shared_ptr<IoBufs> iobufs_;
  std::shared_ptr<IoBuf> buf_;
  std::span<std::uint8_t> message_;
  std::size_t header_len_;
  Lsn lsn_;
  DiskPointer pointer_;
  bool blob_rewrite_;
  bool completed_ = false;
};

}  // namespace kovra
