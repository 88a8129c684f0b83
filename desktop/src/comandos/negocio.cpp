#include "comandos/negocio.hpp"

#include <array>
#include <atomic>
#include <expected>
#include <string_view>
#include <utility>

#include "servicios/comun/pasos.hpp"
#include "models/ajustes.hpp"
#include "models/config_negocio.hpp"
#include "models/nombre.hpp"
#include "models/propagar.hpp"
#include "models/recortar.hpp"
#include "models/tiempo_unix.hpp"
#include "servicios/negocio/config_dto.hpp"
#include "servicios/comun/conversiones_error.hpp"
#include "servicios/comun/precondiciones.hpp"
#include "servicios/comun/textos.hpp"
#include "servicios/negocio/verificador_pin.hpp"

namespace velmora {

namespace comandos {
namespace {

// The payment methods every business starts with, in the order they are
// written.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kMetodosIniciales{{
    {"PUNTOD.VENTA", "BS"},
    {"BIOPAGO", "BS"},
    {"PAGO MOVIL", "BS"},
    {"TRANSF.BS.", "BS"},
    {"BS.EFEC.", "BS"},
    {"DOL.CASH", "USD"},
    {"ZELLE", "USD"},
    {"BINAN.USDT", "USD"},
}};

// --- checks ---------------------------------------------------------------

Resultado<void> exigir_rubros(std::uint8_t rubros) {
  if (rubros < 1 || rubros > 15) {
    return std::unexpected(
        UIError("seleccion de rubros invalida",
                "Active al menos un rubro conocido (abasto, panaderia, licoreria)"));
  }
  return {};
}

Resultado<Nombre> nombre_de_negocio(std::string_view nombre) {
  auto n = Nombre::nuevo(nombre);
  if (!n) return std::unexpected(UIError("nombre invalido", std::move(n).error()));
  // Shown on every ticket and screen title: a name of blanks is no name.
  VELMORA_PROBAR(exigir_nombre(nombre, "El nombre", "nombre invalido"));
  return std::move(*n);
}

// The verifier to store for `pin`: the empty text (no PIN) when it is blank;
// refused when its trimmed text is shorter than six bytes, and when it is
// not 6 to 12 ASCII digits (blanks around them included: the PIN is hashed
// as received, and one set with a blank would not open with the digits).
Resultado<std::string> verificador_de(std::string_view pin) {
  const std::string_view recortado = recortar(pin);
  if (recortado.empty()) return std::string();
  if (recortado.size() < kDigitosPinMinimo) {
    return std::unexpected(UIError("pin muy corto", "El PIN debe tener al menos 6 dígitos"));
  }
  if (!pin_valido(pin)) {
    return std::unexpected(UIError("pin invalido", "El PIN debe tener de 6 a 12 dígitos (0-9)"));
  }
  return crear_verificador_pin(pin);
}

Resultado<void> exigir_pin_anterior(const ConfigNegocio& config, std::string_view pin_anterior) {
  if (!config.pin_dueno.empty() && !verificar_pin(pin_anterior, config.pin_dueno)) {
    return std::unexpected(UIError("pin incorrecto", "La clave anterior no coincide"));
  }
  return {};
}

// --- store steps ----------------------------------------------------------

Resultado<std::optional<ConfigNegocio>> leer_config(AppState& estado) {
  auto acceso = estado.base_datos->bloquear();
  return mapear_error(acceso->cargar_config_negocio());
}

Resultado<ConfigNegocio> config_existente(AppState& estado) {
  VELMORA_LEER(config, leer_config(estado));
  if (!config) return std::unexpected(UIError("negocio sin inicializar", "Ejecute el asistente"));
  return std::move(*config);
}

// The record and the default payment methods under one hold of the store
// mutex, so no other set-up can come between the check and the write, and in
// one tanda: the business is set up with its methods or not at all.
Resultado<void> guardar_negocio_nuevo(AppState& estado, const ConfigNegocio& config) {
  auto acceso = estado.base_datos->bloquear();
  Tanda tanda;
  VELMORA_PROBAR(mapear_error(acceso->inicializar_config_negocio(config, tanda)));
  for (const auto& [nombre, moneda] : kMetodosIniciales) {
    VELMORA_PROBAR(
        mapear_error(acceso->guardar_metodo_pago({std::string(nombre), std::string(moneda)}, tanda)));
  }
  return mapear_error(acceso->asentar(std::move(tanda)));
}

// The new verifier over the record as it is now. The PIN was checked against
// `verificado` outside the store mutex (the hashing takes a while, on a
// worker): when the stored verifier is no longer that one (another change of
// PIN, a restore came between), the old PIN was checked against a record that
// is gone, and nothing is written.
Resultado<void> reescribir_pin(AppState& estado, const std::string& verificado,
                               std::string verificador) {
  auto acceso = estado.base_datos->bloquear();
  VELMORA_LEER(actual, mapear_error(acceso->cargar_config_negocio()));
  if (!actual) return std::unexpected(UIError("negocio sin inicializar", "Ejecute el asistente"));
  if (actual->pin_dueno != verificado) {
    return std::unexpected(UIError("pin incorrecto", "La clave anterior no coincide"));
  }
  actual->pin_dueno = std::move(verificador);
  // Flushed before it is answered: after a crash the owner's new PIN opens
  // the shop, never the one just replaced.
  VELMORA_PROBAR(mapear_error(acceso->actualizar_config_negocio(*actual)));
  return mapear_error(acceso->flush());
}

// --- the commands' steps --------------------------------------------------

Resultado<std::optional<ConfigDto>> config_actual(AppState& estado) {
  VELMORA_LEER(config, leer_config(estado));
  if (!config) return std::optional<ConfigDto>();
  return std::optional<ConfigDto>(config_dto_de(*config));
}

Resultado<void> inicializar(AppState& estado, std::string_view nombre, std::uint8_t rubros,
                            const std::optional<std::string>& pin_dueno,
                            std::optional<bool> privacidad_inventario) {
  VELMORA_PROBAR(exigir_rubros(rubros));
  VELMORA_LEER(nombre_valido, nombre_de_negocio(nombre));
  VELMORA_LEER(verificador, verificador_de(pin_dueno.value_or("")));
  const ConfigNegocio config{std::move(nombre_valido), rubros, std::move(verificador),
                             privacidad_inventario.value_or(false)};
  return guardar_negocio_nuevo(estado, config);
}

Resultado<bool> validar_pin(AppState& estado, std::string_view pin) {
  VELMORA_LEER(config, exigir_negocio_inicializado(estado));
  if (config.pin_dueno.empty()) return false;
  return verificar_pin(pin, config.pin_dueno);
}

Resultado<bool> cambiar_pin(AppState& estado, std::string_view pin_anterior,
                            std::string_view pin_nuevo) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  VELMORA_LEER(config, config_existente(estado));
  VELMORA_PROBAR(exigir_pin_anterior(config, pin_anterior));
  VELMORA_LEER(verificador, verificador_de(pin_nuevo));
  VELMORA_PROBAR(reescribir_pin(estado, config.pin_dueno, std::move(verificador)));
  return true;
}

}  // namespace

Respuesta obtener_config(AppState& estado) {
  return responder(convertir_resultado(config_actual(estado)), escribir_config_opcional);
}

Respuesta inicializar_negocio(AppState& estado, std::string nombre, std::uint8_t rubros,
                              std::optional<std::string> pin_dueno,
                              std::optional<bool> privacidad_inventario) {
  return responder_unidad(
      convertir_resultado(inicializar(estado, nombre, rubros, pin_dueno, privacidad_inventario)));
}

Respuesta validar_pin_dueno(AppState& estado, std::string pin) {
  return responder_bool(convertir_resultado(validar_pin(estado, pin)));
}

Respuesta cambiar_pin_dueno(AppState& estado, std::string pin_anterior, std::string pin_nuevo) {
  return responder_bool(convertir_resultado(cambiar_pin(estado, pin_anterior, pin_nuevo)));
}

Respuesta latido(AppState& estado) {
  estado.ultimo->store(ahora_unix(), std::memory_order_relaxed);
  return Respuesta{true, "true"};
}

Respuesta estado_almacen(AppState& estado) {
  // Asking is also when a store left read-only by a full disk writes again,
  // once there is space.
  const bool solo_lectura = !estado.base_datos->bloquear()->reintentar_escritura();
  EscritorJson e;
  e.abrir_objeto();
  e.clave("soloLectura");
  e.booleano(solo_lectura);
  e.clave("aviso");
  if (solo_lectura) {
    e.texto(kAvisoDiscoLleno);
  } else {
    e.nulo();
  }
  e.cerrar_objeto();
  return Respuesta{true, std::move(e).terminar()};
}

}  // namespace comandos

}  // namespace velmora
