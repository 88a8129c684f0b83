/*
 * Sorts each write outcome of an open into one to pass on, one to swallow or one that turns the
 * open read-only.
 */
#include "open_writes.hpp"

namespace kovra {

bool is_storage_full(const Error& error) {
  const auto* io = error.get_if<Error::Io>();
  return io != nullptr && io->error.kind() == IoErrorKind::StorageFull;
}

Result<void> OpenWrites::settle(Result<void> outcome) {
  if (outcome) return outcome;
  // Tested before the error's kind, so the first shortage stays the recorded reason.
  if (shortage_) return {};
  if (read_only_allowed_ && is_storage_full(outcome.error())) {
    shortage_ = outcome.error();
    return {};
  }
  return outcome;
}

}  // namespace kovra
