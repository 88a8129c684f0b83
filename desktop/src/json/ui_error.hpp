#pragma once
// `UIError`: the error record of every command that fails after its arguments
// were read, and of the application set-up. Two texts: `message`, what failed
// (Spanish, lower case: "negocio sin inicializar"), and `diagnosis`, why or
// what to do (may be empty).
//
// Forms:
// - JSON (`serializar_uierror`, the reply value of a failed command): an object
//   with exactly "message" then "diagnosis", both strings, never omitted:
//   {"message":"sin turno abierto","diagnosis":"Abra un turno antes de ..."}.
// - text (`mostrar_uierror`, where the record is shown as plain text, such as a
//   failed start-up): the message, one blank, the diagnosis in parentheses.
// - debug (`depurar_uierror`, for logs and test output): UIError { message:
//   "...", diagnosis: "..." } with both texts quoted and escaped.
//
// Thread safety: a plain value.
#include <ostream>
#include <string>
#include <string_view>

namespace velmora {

struct UIError {
  std::string message;
  std::string diagnosis;

  UIError() = default;
  UIError(std::string_view message_, std::string_view diagnosis_)
      : message(message_), diagnosis(diagnosis_) {}

  friend bool operator==(const UIError&, const UIError&) = default;
};

// The JSON text of the record; the record is consumed.
[[nodiscard]] std::string serializar_uierror(UIError error);

// "message (diagnosis)".
[[nodiscard]] std::string mostrar_uierror(const UIError& error);

// UIError { message: "...", diagnosis: "..." }.
[[nodiscard]] std::string depurar_uierror(const UIError& error);

// Streams the debug form (what test failures print).
std::ostream& operator<<(std::ostream& os, const UIError& error);

}  // namespace velmora
