// libFuzzer target over the JSON reader and the record readers built on it:
// any text is a value or a refusal, never a crash, a hang or a read out of
// bounds; an accepted value never nests deeper than the reader's limit, and
// reading it again from the same text gives the same value.
//
// Every record reader is given the whole value, each element of an array and
// each member of an object, so that fuzzed shapes reach their fields.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json_valor.hpp"
#include "models/fallo_interno.hpp"
#include "servicios/comun/argumentos.hpp"
#include "servicios/productos/producto_json.hpp"
#include "tasa_bcv/cache_tasa.hpp"

namespace {

using velmora::JsonValor;

std::size_t profundidad(const JsonValor& raiz) {
  std::size_t maxima = 0;
  std::vector<std::pair<const JsonValor*, std::size_t>> pila{{&raiz, 0}};
  while (!pila.empty()) {
    auto [v, nivel] = pila.back();
    pila.pop_back();
    if (v->tipo() == JsonValor::Tipo::Arreglo) {
      maxima = std::max(maxima, nivel + 1);
      for (const JsonValor& e : v->elementos()) pila.emplace_back(&e, nivel + 1);
    } else if (v->tipo() == JsonValor::Tipo::Objeto) {
      maxima = std::max(maxima, nivel + 1);
      for (const auto& m : v->miembros()) pila.emplace_back(&m.valor, nivel + 1);
    }
  }
  return maxima;
}

void leer_como_registros(const JsonValor& v) {
  (void)velmora::leer_presentacion_dto(v);
  (void)velmora::leer_producto_input(v);
  (void)velmora::leer_item_venta(v);
  (void)velmora::leer_pago_ticket(v);
  (void)velmora::leer_resolucion_vuelto(v);
  (void)velmora::leer_backup_ruta(v);
  (void)velmora::deserializar_items_venta(v);
  (void)velmora::deserializar_pagos(v);
  (void)velmora::deserializar_resolucion_vuelto(v);
  (void)velmora::deserializar_producto_input(v);
  (void)velmora::deserializar_backup_ruta(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  const std::string_view texto(reinterpret_cast<const char*>(datos), largo);
  (void)velmora::deserializar_producto_json(std::span<const std::uint8_t>(datos, largo));
  (void)velmora::leer_cache_tasa_json(texto);

  auto valor = velmora::leer_json(texto);
  if (!valor) return 0;
  if (profundidad(*valor) > JsonValor::kProfundidadMaxima) velmora::fallo_interno("fuzz: profundidad");
  auto otra_vez = velmora::leer_json(texto);
  if (!otra_vez || !(*otra_vez == *valor)) velmora::fallo_interno("fuzz: lectura inestable");
  // A shallower limit refuses exactly the values that pass it.
  if (auto corto = velmora::leer_json(texto, 2); corto.has_value() != (profundidad(*valor) <= 2)) {
    velmora::fallo_interno("fuzz: limite de profundidad");
  }

  leer_como_registros(*valor);
  if (valor->tipo() == JsonValor::Tipo::Arreglo) {
    for (const JsonValor& e : valor->elementos()) leer_como_registros(e);
  } else if (valor->tipo() == JsonValor::Tipo::Objeto) {
    for (const auto& m : valor->miembros()) leer_como_registros(m.valor);
  }
  return 0;
}
