#pragma once
// OpenWrites: what the open of a store may still write, and why it stopped.
//
// An open writes as it recovers: `conf` when the folder has none, the zeros
// past the log's last good message, the new snapshot and its syncs, the
// segments beyond the valid log, the deletion of blob files that no message
// names, the cut of the file's end and the zeros of segments that no page
// uses. Recovery works out the store's whole state in memory before the first
// of them, and each only brings the folder to what the next open would make of
// it anyway (each is repeated harmlessly by an open that follows a crash
// between them). So none of them is needed to read the store.
//
// When one of them fails for lack of space (ENOSPC, EDQUOT) and there is a
// store to read (its `db` was there before this open), the open records the
// error here, writes nothing more, and goes on: the store opens read-only,
// every write is refused with that error, and the next open with space does
// whatever this one left undone, ending with the store a normal open makes.
// Any other failure, or a lack of space with no store to read, still fails the
// open.
//
// Thread safety: a plain value of the opening thread.
#include <optional>
#include <utility>

#include "kovra/error.hpp"

namespace kovra {

// True for the file system's "no space left" (ENOSPC) and "quota exceeded"
// (EDQUOT).
[[nodiscard]] bool is_storage_full(const Error& error);

class OpenWrites {
 public:
  // Whether a lack of space may turn this open read-only: set once the open
  // knows there is a store to read.
  void allow_read_only(bool allowed) { read_only_allowed_ = allowed; }

  // Whether the open may still write.
  [[nodiscard]] bool allowed() const { return !shortage_; }

  // An open that must write nothing at all, from its first step: the store
  // opens read-only with `why` as the reason, as if its first write had met
  // it (`Config::open_read_only`).
  void refuse_all(IoError why) { shortage_ = Error(std::move(why)); }

  // The outcome of one of the open's writes. A lack of space, where the open
  // may go read-only, is kept (the first one) and becomes success; so is any
  // error once the open has stopped writing. Every other error is returned.
  [[nodiscard]] Result<void> settle(Result<void> outcome);

  // The error that stopped the open's writes, if any.
  [[nodiscard]] const std::optional<Error>& shortage() const { return shortage_; }

 private:
  bool read_only_allowed_ = false;
  std::optional<Error> shortage_;
};

}  // namespace kovra
