/*
 * Joins the arithmetic error's own text, as the message, to one fixed diagnosis.
 */
#include "servicios/comun/error_calculo.hpp"

#include <fmt/format.h>

namespace velmora {

UIError error_de_calculo(ErrorDecimal error) {
  return UIError(fmt::format("calculo fuera de rango: {}", describir(error)),
                 "Los montos exceden el rango decimal");
}

}  // namespace velmora
