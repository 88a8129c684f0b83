#pragma once
// The error record of a computation whose exact decimal result leaves the
// decimal type's range (about 7.9 x 10^28): such amounts can only come from
// damaged or hostile input, and the command refuses them instead of ending
// the process or showing a wrapped number.
//
// Thread safety: a pure function.
#include "json/ui_error.hpp"
#include "models/decimal.hpp"

namespace velmora {

// "calculo fuera de rango: {}" with the arithmetic error's text, and the
// diagnosis "Los montos exceden el rango decimal".
[[nodiscard]] UIError error_de_calculo(ErrorDecimal error);

}  // namespace velmora
