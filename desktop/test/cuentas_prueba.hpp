#pragma once
// An account written compactly for the command tests that read accounts and
// debts back. Test code only (a failing value ends the test binary).
//
// Thread safety: pure functions.
#include <cstdint>
#include <string>
#include <string_view>

#include "decimal_prueba.hpp"
#include "models/nombre.hpp"
#include "models/sku.hpp"
#include "models/venta.hpp"

namespace velmora::prueba {

// An account of `canal` labelled `etiqueta`, opened at `apertura` with one
// line of `usd` dollars at 36.5; settled at `cierre` with that total when
// `cierre` is above 0, open otherwise.
inline Venta cuenta(std::string id, std::string etiqueta, std::string canal,
                    std::int64_t apertura, std::string_view usd, std::int64_t cierre = 0) {
  Venta v;
  v.id = std::move(id);
  v.etiqueta = std::move(etiqueta);
  v.es_cuenta = true;
  v.estado = cierre > 0 ? EstadoVenta::Cerrada : EstadoVenta::Abierta;
  v.lineas.agregar(*Sku::nuevo("A1"), *Nombre::nuevo("Harina"), D("1"), D(usd), D("36.5"),
                   "unidad");
  v.fecha_apertura_unix = apertura;
  v.fecha_unix = cierre;
  if (cierre > 0) {
    v.total_usd = D(usd);
    v.total_bs = *D(usd).multiplicar(D("36.5"));
  }
  v.canal = std::move(canal);
  return v;
}

}  // namespace velmora::prueba
