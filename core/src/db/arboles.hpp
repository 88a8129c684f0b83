#pragma once
// The fifteen named trees of the shop's store and the key of every record in
// them (the layouts are described in claves.md).
//
// The order of `kArboles` is fixed: it is the order of the trees in a backup
// file, so moving an entry changes the backup format.
//
// Invariant: the byte order of a `clave_cronologica` is the order of its time
// read as an unsigned number, then the order of its id bytes; a backward scan
// of a time-keyed tree therefore yields its newest record first.
//
// Thread safety: constants and free functions without state; callable from
// any thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "models/anulacion.hpp"
#include "models/codificacion.hpp"
#include "models/evento_tasa.hpp"
#include "models/movimiento_stock.hpp"
#include "models/producto.hpp"
#include "models/redondeo.hpp"

namespace velmora {

enum class Arbol : std::uint8_t {
  TasasBcv = 0,
  Productos,
  Ventas,
  Movimientos,
  Lotes,
  Config,
  Sesiones,
  Categorias,
  TasasImpuestos,
  MetodosPago,
  Operadores,
  Jornadas,
  SemaforoStock,
  Anulaciones,
  Redondeos,
};

inline constexpr std::size_t kNumArboles = 15;

// The tree names as the engine gets them (lower-case ASCII, no terminator), in
// their fixed order; `kArboles[i]` is the name of `Arbol(i)`.
inline constexpr std::array<std::string_view, kNumArboles> kArboles = {
    "tasas_bcv",  "productos", "ventas",         "movimientos",     "lotes",
    "config",     "sesiones",  "categorias",     "tasas_impuestos", "metodos_pago",
    "operadores", "jornadas",  "semaforo_stock", "anulaciones",     "redondeos",
};

[[nodiscard]] constexpr std::string_view nombre_arbol(Arbol arbol) {
  return kArboles[static_cast<std::size_t>(arbol)];
}

// The single key of the business configuration in `config`.
inline constexpr std::string_view kClaveConfig = "config";
// The single key of the stock traffic light in `semaforo_stock`.
inline constexpr std::string_view kClaveSemaforo = "semaforo";

// Bytes 0-7: `fecha_unix` reinterpreted as unsigned and written big-endian;
// then the bytes of `id` as they are (no separator, no length).
[[nodiscard]] Bytes clave_cronologica(std::int64_t fecha_unix, std::span<const std::uint8_t> id);
[[nodiscard]] Bytes clave_cronologica(std::int64_t fecha_unix, std::string_view id);

// Keys of the time-ordered trees. A rate event is keyed by its signature, so
// it must be signed first; two events with the same value, second and source
// share one key.
[[nodiscard]] Bytes clave_evento_tasa(const EventoTasaBcv& evento);
[[nodiscard]] Bytes clave_movimiento(const MovimientoStock& movimiento);
[[nodiscard]] Bytes clave_anulacion(const Anulacion& anulacion);
[[nodiscard]] Bytes clave_redondeo(const Redondeo& redondeo);

// A product lives under the bytes of its code.
[[nodiscard]] inline std::span<const std::uint8_t> clave_producto(const Producto& producto) {
  return producto.sku.como_bytes();
}

}  // namespace velmora
