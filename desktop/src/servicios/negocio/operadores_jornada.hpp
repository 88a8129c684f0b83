#pragma once
// Who works a shift, as the records written during it name them: its active
// operators joined with ", ", else its current operator, else nobody. Sales,
// roundings and voided sales carry this text.
//
// Thread safety: a pure function.
#include <optional>
#include <string>

#include "models/jornada.hpp"

namespace velmora {

// None when the shift has no active operator and an empty current one.
[[nodiscard]] std::optional<std::string> operadores_de_jornada(const Jornada& jornada);

}  // namespace velmora
