/*
 * Builds I/O errors and renders them as text. from_os() derives the kind and message from an errno
 * and keeps the code, while custom() and the two fixed errors built on it carry none. Whether a
 * code is present then picks the form that to_string() and debug_string() print.
 */
#include "kovra/io_error.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "debug_text.hpp"

namespace kovra {
namespace {

// Codes not listed become Other; from_os() still keeps the number.
IoErrorKind kind_of_errno(int code) {
  switch (code) {
    case ENOENT:
      return IoErrorKind::NotFound;
    case EACCES:
    case EPERM:
      return IoErrorKind::PermissionDenied;
    case EEXIST:
      return IoErrorKind::AlreadyExists;
    // On Linux EAGAIN has this same value, so a second case for it would not compile.
    case EWOULDBLOCK:
      return IoErrorKind::WouldBlock;
    case EINTR:
      return IoErrorKind::Interrupted;
    case EINVAL:
      return IoErrorKind::InvalidInput;
    case ENOSPC:
    case EDQUOT:
      return IoErrorKind::StorageFull;
    default:
      return IoErrorKind::Other;
  }
}

std::string os_text(int code) {
  char buf[256];
  // The GNU strerror_r returns the text, which may or may not live in buf.
  const char* text = ::strerror_r(code, buf, sizeof buf);
  // Copied into the returned string before buf goes out of scope, as text may point into it.
  return text;
}

}  // namespace

IoError IoError::from_os(int code) {
  return IoError(kind_of_errno(code), code, os_text(code));
}

IoError IoError::custom(IoErrorKind kind, std::string text) {
  return IoError(kind, std::nullopt, std::move(text));
}

IoError IoError::unexpected_eof() {
  return custom(IoErrorKind::UnexpectedEof, "failed to fill whole buffer");
}

IoError IoError::write_zero() {
  return custom(IoErrorKind::WriteZero, "failed to write whole buffer");
}

std::string IoError::to_string() const {
  if (os_code_) return fmt::format("{} (os error {})", text_, *os_code_);
  return text_;
}

std::string IoError::debug_string() const {
  if (os_code_) {
    // Doubled braces print as single ones: ENOSPC starts with Os { code: 28, kind: StorageFull.
    return fmt::format("Os {{ code: {}, kind: {}, message: {} }}", *os_code_,
                       io_error_kind_name(kind_), quote_text(text_));
  }
  return fmt::format("Custom {{ kind: {}, error: {} }}", io_error_kind_name(kind_),
                     quote_text(text_));
}

const char* io_error_kind_name(IoErrorKind kind) {
  switch (kind) {
    case IoErrorKind::NotFound:
      return "NotFound";
    case IoErrorKind::PermissionDenied:
      return "PermissionDenied";
    case IoErrorKind::AlreadyExists:
      return "AlreadyExists";
    case IoErrorKind::WouldBlock:
      return "WouldBlock";
    case IoErrorKind::Interrupted:
      return "Interrupted";
    case IoErrorKind::InvalidInput:
      return "InvalidInput";
    case IoErrorKind::UnexpectedEof:
      return "UnexpectedEof";
    case IoErrorKind::WriteZero:
      return "WriteZero";
    case IoErrorKind::StorageFull:
      return "StorageFull";
    case IoErrorKind::Other:
      return "Other";
  }
  // Reached for a value no case matches; with no default above, a compiler can warn about an
  // enumerator left out.
  return "Other";
}

}  // namespace kovra
