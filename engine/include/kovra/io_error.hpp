#pragma once
// IoError: the error of one failed file operation, as the engine reports it
// inside Error::Io.
//
// Two sources exist. An error from the operating system carries its errno
// value and shows the system's text followed by " (os error N)". An error the
// engine raises itself (a short read or write, a refused lock) carries a kind
// and shows only its own text. Copies keep kind, code and text, so a copy
// handed to a later caller shows exactly what the original showed.
//
// Thread safety: an immutable value; copies may be used from any thread.
#include <optional>
#include <string>

namespace kovra {

// The broad class of an I/O failure, for callers that must tell a missing file
// from other failures (a missing blob file is a dangling reference, not an
// error) or a busy lock from a broken file.
enum class IoErrorKind {
  NotFound,
  PermissionDenied,
  AlreadyExists,
  WouldBlock,
  Interrupted,
  InvalidInput,
  UnexpectedEof,  // a read ended before the bytes asked for
  WriteZero,      // a write accepted no bytes
  StorageFull,
  Other,
};

class IoError {
 public:
  // An error reported by the operating system through errno value `code`.
  [[nodiscard]] static IoError from_os(int code);
  // An error of the engine's own, shown as `text` alone.
  [[nodiscard]] static IoError custom(IoErrorKind kind, std::string text);
  // "failed to fill whole buffer": the file ended before a read was complete.
  [[nodiscard]] static IoError unexpected_eof();
  // "failed to write whole buffer": a write accepted no bytes.
  [[nodiscard]] static IoError write_zero();

  IoErrorKind kind() const { return kind_; }
  // The errno value when the operating system reported the error.
  std::optional<int> os_code() const { return os_code_; }
  // The display text: "<system text> (os error N)" or the engine's own text.
  std::string to_string() const;
  // The debug text: Os { code: N, kind: K, message: "..." } or
  // Custom { kind: K, error: "..." }.
  std::string debug_string() const;

  friend bool operator==(const IoError&, const IoError&) = default;

 private:
  IoError(IoErrorKind kind, std::optional<int> os_code, std::string text)
      : kind_(kind), os_code_(os_code), text_(std::move(text)) {}

  IoErrorKind kind_;
  std::optional<int> os_code_;
  std::string text_;  // system text without the code, or the engine's own text
};

// The name of a kind as it appears in debug texts ("NotFound", ...).
const char* io_error_kind_name(IoErrorKind kind);

}  // namespace kovra
