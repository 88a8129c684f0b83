#pragma once
// Business set-up, owner PIN and the page's heartbeat.
//
// - `obtener_config`: the business configuration as `ConfigDto`, or null
//   before the first-run wizard has run. No set-up guard.
// - `inicializar_negocio`: the one-time set-up. Every check runs before
//   anything is written: "rubros" 1 to 15 ("seleccion de rubros invalida"),
//   the name a valid `Nombre` taken as given ("nombre invalido" with the
//   name's own text), the PIN length rule below. Then, holding the store
//   mutex throughout, the configuration record (a stored one refuses the
//   set-up with the store's "el negocio ya esta inicializado") and the eight
//   default payment methods are written as one batch and flushed: the
//   business is set up with its methods, or not at all and the wizard may
//   retry. Answers null.
// - `validar_pin_dueno`: set-up guard; false when no PIN is set, else whether
//   "pin" (untrimmed) matches the stored verifier. A wrong PIN is an ordinary
//   false.
// - `cambiar_pin_dueno`: set-up guard; a stored PIN must match "pinAnterior"
//   ("pin incorrecto"); the new PIN follows the length rule; a blank one
//   removes the PIN. Answers true. The old PIN is checked and the new one
//   hashed outside the store mutex; the new verifier is written only when the
//   stored one is still the one checked (else "pin incorrecto").
// - `latido`: stores the present time in `AppState::ultimo` (one atomic store,
//   no lock) and answers true; the page watchdog reads it.
// - `estado_almacen`: whether the store is read-only because the disk refused
//   its writes (at its open, or since a write failed: `Ledger::solo_lectura`),
//   as {"soloLectura": bool, "aviso": text or null}: the notice the page
//   shows the owner while the store stays so. A read-only store is first
//   tried for writing again (`Ledger::reintentar_escritura`), so the answer
//   after space was freed is a store that writes. No set-up guard.
//
// PIN length rule: the trimmed text empty means no PIN; 1 to 5 bytes is
// refused ("pin muy corto" / "El PIN debe tener al menos 6 dígitos"). The
// verifier (servicios/negocio/verificador_pin.hpp) is made from, and checked
// against, the text exactly as received.
//
// No other write here is flushed: the engine's periodic flush makes it
// durable.
//
// Thread safety: each store step takes the store mutex for itself. The three
// commands that hash a PIN (`inicializar_negocio`, `validar_pin_dueno`,
// `cambiar_pin_dueno`: about a second each) run on a worker of the frame's
// runtime, so the window keeps answering meanwhile; the others on the main
// thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "servicios/app_state.hpp"
#include "servicios/comun/respuesta.hpp"

namespace velmora {

// The notice of a store opened read-only on a full disk.
inline constexpr std::string_view kAvisoDiscoLleno =
    "DISCO LLENO: no queda espacio para guardar. Los datos se muestran solo para consulta; no se "
    "pueden registrar ventas ni cambios hasta liberar espacio en el disco.";

namespace comandos {

[[nodiscard]] Respuesta obtener_config(AppState& estado);
[[nodiscard]] Respuesta inicializar_negocio(AppState& estado, std::string nombre,
                                            std::uint8_t rubros,
                                            std::optional<std::string> pin_dueno,
                                            std::optional<bool> privacidad_inventario);
[[nodiscard]] Respuesta validar_pin_dueno(AppState& estado, std::string pin);
[[nodiscard]] Respuesta cambiar_pin_dueno(AppState& estado, std::string pin_anterior,
                                          std::string pin_nuevo);
[[nodiscard]] Respuesta latido(AppState& estado);
[[nodiscard]] Respuesta estado_almacen(AppState& estado);

}  // namespace comandos

}  // namespace velmora
