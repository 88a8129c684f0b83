#pragma once
// Test helper: the tree `ventas` computed the plain way, every value decoded
// whole in key order, for the tests that check what is kept in memory over it
// against it; and one text per `VentaResumida`, so that two readings of a
// sale compare field by field.
//
// Thread safety: one test thread.
#include <algorithm>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "db/arboles.hpp"
#include "db/ledger.hpp"
#include "db/resumen_ventas.hpp"
#include "models/fallo_interno.hpp"
#include "models/venta.hpp"
#include "models/venta_resumida.hpp"

namespace velmora::prueba {

// Every field of the short reading, as text (the lines' totals of an open
// account, or "error" when they leave the decimal range).
inline std::string volcar_resumida(const VentaResumida& v) {
  std::string s = std::string(v.id) + "|" + std::string(v.etiqueta) + "|" +
                  (v.es_cuenta ? "cuenta" : "-") + "|" + std::string(texto_estado_venta(v.estado)) +
                  "|" + texto_decimal(v.total_usd) + "|" + texto_decimal(v.total_bs) + "|" +
                  std::to_string(v.fecha_apertura_unix) + "|" + std::to_string(v.fecha_unix) + "|" +
                  std::string(v.canal) + "|" + (v.cliente ? "+" + std::string(*v.cliente) : "(sin)") +
                  "|" + (v.abonos_usd ? texto_decimal(*v.abonos_usd) : "(sin)") + "|";
  for (const PagoResumido& p : v.pagos) s += std::string(p.metodo) + ",";
  if (v.es_cuenta_abierta()) {
    const auto usd = v.lineas.total_usd();
    const auto bs = v.lineas.total_bs();
    s += "|" + (usd ? texto_decimal(*usd) : "error") + "|" + (bs ? texto_decimal(*bs) : "error");
  }
  return s;
}

struct EntradaVenta {
  std::string clave;
  std::expected<Venta, ErrorCodificacion> venta;
};

// Every entry of `ventas` in key order, each value decoded whole.
inline std::vector<EntradaVenta> ventas_enteras(const Ledger& ledger) {
  auto t = ledger.arbol(Arbol::Ventas);
  if (!t) fallo_interno("ventas_enteras: no se abrio el arbol");
  std::vector<EntradaVenta> r;
  kovra::Iter it = t->iter();
  while (auto e = it.next()) {
    if (!e->has_value()) fallo_interno("ventas_enteras: error del motor");
    r.push_back({(*e)->first.to_string(), decodificar_venta((*e)->second.as_bytes())});
  }
  return r;
}

// The decoded ones in the lists' order: `fecha_unix` descending, id descending
// (bytes), equal ones in key order.
inline std::vector<const EntradaVenta*> en_orden_de_listas(const std::vector<EntradaVenta>& e) {
  std::vector<const EntradaVenta*> r;
  for (const EntradaVenta& x : e) {
    if (x.venta) r.push_back(&x);
  }
  std::stable_sort(r.begin(), r.end(), [](const EntradaVenta* a, const EntradaVenta* b) {
    if (a->venta->fecha_unix != b->venta->fecha_unix) {
      return a->venta->fecha_unix > b->venta->fecha_unix;
    }
    return a->venta->id > b->venta->id;
  });
  return r;
}

// The error of the first entry, in key order, that does not decode.
inline const ErrorCodificacion* primer_danado(const std::vector<EntradaVenta>& e) {
  for (const EntradaVenta& x : e) {
    if (!x.venta) return &x.venta.error();
  }
  return nullptr;
}

// What a summary holds, as text: each row in key order (key and fields),
// then the keys in the lists' order, then each damaged entry's key and
// error in its stored form; two summaries that hold the same give the same
// texts (their stamps aside).
inline std::vector<std::string> volcar_resumen(const ResumenVentas& r) {
  std::vector<std::string> s;
  const auto texto = [](std::span<const std::uint8_t> b) {
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
  };
  r.recorrer_por_clave([&](std::span<const std::uint8_t> clave, const VentaResumida& v) {
    s.push_back(texto(clave) + " " + volcar_resumida(v));
    return true;
  });
  s.push_back("--");
  r.recorrer_recientes([&](std::span<const std::uint8_t> clave, const VentaResumida&) {
    s.push_back(texto(clave));
    return true;
  });
  s.push_back("--");
  r.recorrer_guardadas_desde(std::nullopt, [&](std::span<const std::uint8_t> clave, Bytes fila) {
    // A damaged entry's row starts with its kind, 1.
    if (!fila.empty() && fila[0] == 1) s.push_back(texto(clave) + " " + texto(fila));
    return true;
  });
  return s;
}

}  // namespace velmora::prueba
