/*
 * Writes a shift to its stored bytes and reads it back. The bytes carry no field names, so the
 * reads must follow the writes in the same order and with the same types. A change to one function
 * needs the same change in the other, and shifts already stored keep the old layout.
 */
#include "models/jornada.hpp"
#include "models/propagar.hpp"

#include <utility>

namespace velmora {

Bytes codificar_jornada(const Jornada& jornada) {
  return codificar_exacto(jornada, [](auto& s, const Jornada& j) {
    s.escribir_texto(j.id);
    s.escribir_texto(j.estado);
    s.escribir_i64(j.inicioUnix);
    // An optional field starts with a presence byte: 00 alone when absent, 01 and then the value
    // when present.
    s.escribir_i64_opcional(j.finUnix);
    s.escribir_texto(j.operadorInicial);
    s.escribir_texto(j.operadorActual);
    // A list is stored as its count and then its texts, so an empty list still takes up the count.
    s.escribir_lista_textos(j.operadoresActivos);
    s.escribir_lista_textos(j.operadoresRelevo);
    s.escribir_decimal(j.tasaInicio);
    s.escribir_decimal_opcional(j.tasaFin);
    s.escribir_decimal(j.ventasTotalUsd);
    s.escribir_decimal(j.ventasTotalBs);
    s.escribir_u32(j.ticketsEmitidos);
    s.escribir_decimal(j.vueltoPagadoBs);
    s.escribir_decimal(j.vueltoRetenidoBs);
    s.escribir_decimal(j.deudasLiquidadasUsd);
    s.escribir_u32(j.entradasStockReg);
    s.escribir_u32(j.mermasStockReg);
    s.escribir_u32(j.cambiosPrecioReg);
    s.escribir_texto_opcional(j.checksumSha256);
  });
}

Decodificado<Jornada> decodificar_jornada(std::span<const std::uint8_t> datos) {
  Lector l(datos);
  VELMORA_LEER(id, l.leer_texto());
  VELMORA_LEER(estado, l.leer_texto());
  VELMORA_LEER(inicio, l.leer_i64());
  VELMORA_LEER(fin, l.leer_i64_opcional());
  VELMORA_LEER(inicial, l.leer_texto());
  VELMORA_LEER(actual, l.leer_texto());
  // Both operator lists have the same form, so swapping these two reads would raise no error and
  // only exchange the lists; the same holds for neighbouring decimals and counters.
  VELMORA_LEER(activos, l.leer_lista_textos());
  VELMORA_LEER(relevo, l.leer_lista_textos());
  VELMORA_LEER(tasa_inicio, l.leer_decimal());
  VELMORA_LEER(tasa_fin, l.leer_decimal_opcional());
  VELMORA_LEER(ventas_usd, l.leer_decimal());
  VELMORA_LEER(ventas_bs, l.leer_decimal());
  VELMORA_LEER(tickets, l.leer_u32());
  VELMORA_LEER(vuelto_pagado, l.leer_decimal());
  VELMORA_LEER(vuelto_retenido, l.leer_decimal());
  VELMORA_LEER(deudas, l.leer_decimal());
  VELMORA_LEER(entradas, l.leer_u32());
  VELMORA_LEER(mermas, l.leer_u32());
  VELMORA_LEER(cambios, l.leer_u32());
  VELMORA_LEER(checksum, l.leer_texto_opcional());
  // Naming the fields ties each local to its place, where many share a type; the names must stay
  // in the order in which the struct declares them.
  return Jornada{
      .id = std::move(id),
      .estado = std::move(estado),
      .inicioUnix = inicio,
      .finUnix = fin,
      .operadorInicial = std::move(inicial),
      .operadorActual = std::move(actual),
      .operadoresActivos = std::move(activos),
      .operadoresRelevo = std::move(relevo),
      .tasaInicio = tasa_inicio,
      .tasaFin = tasa_fin,
      .ventasTotalUsd = ventas_usd,
      .ventasTotalBs = ventas_bs,
      .ticketsEmitidos = tickets,
      .vueltoPagadoBs = vuelto_pagado,
      .vueltoRetenidoBs = vuelto_retenido,
      .deudasLiquidadasUsd = deudas,
      .entradasStockReg = entradas,
      .mermasStockReg = mermas,
      .cambiosPrecioReg = cambios,
      .checksumSha256 = std::move(checksum),
  };
}

}  // namespace velmora
