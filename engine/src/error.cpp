/*
 * Renders an Error as text in two forms: to_string for messages and debug_string for a structural
 * view with quoted, escaped strings. Both visit the variant v_ and handle each alternative with
 * its own lambda, sharing the helpers for byte lists and disk locations. The exact wording is
 * pinned by tests.
 */
#include "kovra/error.hpp"

#include <fmt/format.h>

#include "debug_text.hpp"

namespace kovra {
namespace {

// Inherits the call operators of all the lambdas, so std::visit picks one by the alternative's
// type. An alternative that no lambda accepts fails to compile.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
// Spelled out for compilers without deduction for aggregates (clang before 17).
template <class... F>
Overload(F...) -> Overload<F...>;

std::string location(const std::optional<DiskPointer>& at) {
  return at ? fmt::format("Some({})", at->to_string()) : std::string("None");
}

}  // namespace

std::string Error::to_string() const {
  return std::visit(
      Overload{
          [](const CollectionNotFound& e) {
            // The name may hold arbitrary bytes, so it is printed as numbers: "ta" gives [116,
            // 97].
            return fmt::format("Collection {} does not exist", byte_list(e.name));
          },
          [](const Unsupported& e) { return fmt::format("Unsupported: {}", e.text); },
          [](const ReportableBug& e) {
            return fmt::format("Unexpected bug has happened: {}. PLEASE REPORT THIS BUG!", e.text);
          },
          [](const Io& e) { return fmt::format("IO error: {}", e.error.to_string()); },
          [](const Corruption& e) {
            return fmt::format("Read corrupted data at file offset {} backtrace ()",
                               location(e.at));
          },
      },
      v_);
}

std::string Error::debug_string() const {
  return std::visit(
      Overload{
          [](const CollectionNotFound& e) {
            return fmt::format("CollectionNotFound({})", byte_list(e.name));
          },
          [](const Unsupported& e) { return fmt::format("Unsupported({})", quote_text(e.text)); },
          [](const ReportableBug& e) {
            return fmt::format("ReportableBug({})", quote_text(e.text));
          },
          [](const Io& e) { return fmt::format("Io({})", e.error.debug_string()); },
          [](const Corruption& e) {
            // Doubled braces are fmt's escape for literal ones; the backtrace is always printed as
            // ().
            return fmt::format("Corruption {{ at: {}, bt: () }}", location(e.at));
          },
      },
      v_);
}

}  // namespace kovra
