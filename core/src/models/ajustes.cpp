/*
 * Turns the small settings records into their stored bytes and back. Each encoder hands
 * `codificar_exacto` a lambda that writes the fields one after another, and each decoder reads
 * them with a `Lector` in that same order. Nothing in the bytes names a field, so the two halves
 * of a pair must change together, and changing either makes values already stored unreadable or
 * read wrongly.
 */
#include "models/ajustes.hpp"
#include "models/propagar.hpp"

#include <utility>

namespace velmora {

Bytes codificar_operador(const Operador& operador) {
  // The lambda is generic in `s`, so the field order is written once whatever kind of output it is
  // given.
  return codificar_exacto(operador, [](auto& s, const Operador& o) {
    s.escribir_texto(o.id);
    s.escribir_texto(o.nombre);
    s.escribir_bool(o.activo);
    s.escribir_i64(o.creadoUnix);
  });
}

Decodificado<Operador> decodificar_operador(std::span<const std::uint8_t> datos) {
  Lector l(datos);
  VELMORA_LEER(id, l.leer_texto());
  VELMORA_LEER(nombre, l.leer_texto());
  VELMORA_LEER(activo, l.leer_bool());
  VELMORA_LEER(creado, l.leer_i64());
  // Filled by position: `id` and `nombre` are both texts, so swapping them would compile and
  // exchange the values.
  return Operador{std::move(id), std::move(nombre), activo, creado};
}

Bytes codificar_categoria(const Categoria& categoria) {
  return codificar_exacto(categoria, [](auto& s, const Categoria& c) {
    s.escribir_texto(c.id);
    s.escribir_texto(c.nombre);
  });
}

Decodificado<Categoria> decodificar_categoria(std::span<const std::uint8_t> datos) {
  Lector l(datos);
  VELMORA_LEER(id, l.leer_texto());
  VELMORA_LEER(nombre, l.leer_texto());
  return Categoria{std::move(id), std::move(nombre)};
}

Bytes codificar_tasa_impuesto(const TasaImpuesto& tasa) {
  return codificar_exacto(tasa, [](auto& s, const TasaImpuesto& t) {
    s.escribir_texto(t.id);
    s.escribir_texto(t.nombre);
    s.escribir_decimal(t.porcentaje);
  });
}

Decodificado<TasaImpuesto> decodificar_tasa_impuesto(std::span<const std::uint8_t> datos) {
  Lector l(datos);
  VELMORA_LEER(id, l.leer_texto());
  VELMORA_LEER(nombre, l.leer_texto());
  VELMORA_LEER(porcentaje, l.leer_decimal());
  return TasaImpuesto{std::move(id), std::move(nombre), porcentaje};
}

Bytes codificar_metodo_pago(const MetodoPagoConfig& metodo) {
  return codificar_exacto(metodo, [](auto& s, const MetodoPagoConfig& m) {
    s.escribir_texto(m.nombre);
    s.escribir_texto(m.moneda);
  });
}

Decodificado<MetodoPagoConfig> decodificar_metodo_pago(std::span<const std::uint8_t> datos) {
  Lector l(datos);
  VELMORA_LEER(nombre, l.leer_texto());
  VELMORA_LEER(moneda, l.leer_texto());
  return MetodoPagoConfig{std::move(nombre), std::move(moneda)};
}

Bytes codificar_semaforo_stock(const SemaforoStock& semaforo) {
  return codificar_exacto(semaforo, [](auto& s, const SemaforoStock& m) {
    s.escribir_u32(m.rojo_max);
    s.escribir_u32(m.amarillo_max);
  });
}

// The red limit comes first. Limits of 5 and 15 are the bytes 05 00 00 00 0F 00 00 00; reading
// them in the other order would succeed and swap the limits.
Decodificado<SemaforoStock> decodificar_semaforo_stock(std::span<const std::uint8_t> datos) {
  Lector l(datos);
  VELMORA_LEER(rojo, l.leer_u32());
  VELMORA_LEER(amarillo, l.leer_u32());
  return SemaforoStock{rojo, amarillo};
}

}  // namespace velmora
