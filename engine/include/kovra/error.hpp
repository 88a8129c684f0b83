#pragma once
// Error: the one error type of every fallible engine operation.
//
// Five kinds exist:
//   CollectionNotFound  a named tree that does not exist (carries the name)
//   Unsupported         a refused configuration or store folder (carries a text)
//   ReportableBug       an internal state reported instead of ending the process
//   Io                  a failed file operation (carries an IoError)
//   Corruption          data that fails its checks or does not decode (carries
//                       the location of the bad data when it is known)
// Every condition that file contents or the operating system can cause is one
// of these; conditions the engine treats as impossible end the process instead
// (see fatal.hpp inside the engine).
//
// Thread safety: an immutable value; copies may be used from any thread.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kovra/disk_pointer.hpp"
#include "kovra/io_error.hpp"

namespace kovra {

class Error {
 public:
  struct CollectionNotFound {
    std::string name;  // the tree name's bytes
    friend bool operator==(const CollectionNotFound&, const CollectionNotFound&) = default;
  };
  struct Unsupported {
    std::string text;
    friend bool operator==(const Unsupported&, const Unsupported&) = default;
  };
  struct ReportableBug {
    std::string text;
    friend bool operator==(const ReportableBug&, const ReportableBug&) = default;
  };
  struct Io {
    IoError error;
    friend bool operator==(const Io&, const Io&) = default;
  };
  struct Corruption {
    std::optional<DiskPointer> at;  // where the bad data lies, when known
    friend bool operator==(const Corruption&, const Corruption&) = default;
  };
  using Variant = std::variant<CollectionNotFound, Unsupported, ReportableBug, Io, Corruption>;

  // Implicit: a failed file operation is an engine error as it is.
  Error(IoError io) : v_(Io{std::move(io)}) {}  // NOLINT(google-explicit-constructor)
  explicit Error(Variant v) : v_(std::move(v)) {}

  [[nodiscard]] static Error collection_not_found(std::string_view name) {
    return Error(CollectionNotFound{std::string(name)});
  }
  [[nodiscard]] static Error unsupported(std::string text) {
    return Error(Unsupported{std::move(text)});
  }
  [[nodiscard]] static Error reportable_bug(std::string text) {
    return Error(ReportableBug{std::move(text)});
  }
  [[nodiscard]] static Error corruption(std::optional<DiskPointer> at = std::nullopt) {
    return Error(Corruption{at});
  }

  const Variant& variant() const { return v_; }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(v_);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&v_);
  }

  // Display text, e.g. "IO error: No such file or directory (os error 2)" or
  // "Read corrupted data at file offset Some(Blob(0, 7)) backtrace ()".
  std::string to_string() const;
  // Debug text, e.g. Unsupported("...") or Corruption { at: None, bt: () }.
  std::string debug_string() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Variant v_;
};

// The result of a fallible engine operation.
template <class T>
using Result = std::expected<T, Error>;

}  // namespace kovra
