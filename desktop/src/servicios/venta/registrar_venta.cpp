#include "servicios/venta/registrar_venta.hpp"

#include <algorithm>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "models/centimos.hpp"
#include "models/cita_breve.hpp"
#include "models/producto.hpp"
#include "models/propagar.hpp"
#include "models/tiempo_unix.hpp"
#include "models/uuid.hpp"
#include "servicios/comun/conversiones_error.hpp"
#include "servicios/comun/identificadores.hpp"
#include "servicios/comun/montos.hpp"
#include "servicios/negocio/operadores_jornada.hpp"
#include "servicios/productos/productos_almacenados.hpp"
#include "servicios/venta/cobro.hpp"
#include "servicios/venta/lineas_venta.hpp"
#include "servicios/venta/pagos_venta.hpp"
#include "servicios/venta/registrar_redondeo.hpp"
#include "servicios/venta/suma_pagos.hpp"

namespace velmora {
namespace {

constexpr std::int64_t kVentanaIdempotencia = 300;
constexpr std::string_view kCanalVenta = "venta";

// The longest idempotency key taken, in characters: the page's keys are a
// few dozen, and each one is kept in memory for five minutes.
constexpr std::size_t kLargoClaveIdempotencia = 128;

// --- the cart (the caller holds the store) ------------------------------------

struct Carrito {
  CatalogoAlmacenado catalogo;
  LineasConstruidas lineas;
  Decimal total_usd;
  Decimal total_bs;
};

Resultado<Carrito> carrito(const Ledger& ledger, const std::vector<ItemVentaDto>& items,
                           const Decimal& tasa) {
  // The cart's products only: a charge costs its lines, not the catalogue.
  std::vector<std::string> skus;
  skus.reserve(std::min(items.size(), kLineasMaximas + 1));
  for (const ItemVentaDto& item : items) {
    if (skus.size() > kLineasMaximas) break;  // refused whole below
    skus.push_back(normalizar_sku(item.sku));
  }
  VELMORA_LEER(catalogo, mapear_error(cargar_catalogo_almacenado(ledger, skus)));
  VELMORA_LEER(lineas, construir_lineas_venta(catalogo.catalogo, items, tasa,
                                              [&] { return ledger.cargar_lotes_de(skus, Tanda()); }));
  VELMORA_LEER(total_usd, calculo(lineas.lineas.total_usd()));
  VELMORA_LEER(total_bs, calculo(lineas.lineas.total_bs()));
  return Carrito{std::move(catalogo), std::move(lineas), total_usd, total_bs};
}

// --- the charge -----------------------------------------------------------

struct Cobro {
  Decimal monto_recibido_bs;
  Decimal tasa;
  std::optional<std::vector<PagoTicketDto>> pagos;
  std::optional<ResolucionVueltoDto> resolucion;
};

// The money check of the charge: the settlement's rule, answered with the
// till's own text.
Resultado<Decimal> vuelto_del_cobro(const Decimal& monto_recibido_bs, const Decimal& total_bs) {
  auto vuelto = vuelto_de(monto_recibido_bs, total_bs);
  if (!vuelto && vuelto.error().es<DbError::Negocio>()) {
    return std::unexpected(
        UIError("monto insuficiente", "El pago recibido no cubre el total en bolivares"));
  }
  return mapear_error(std::move(vuelto));
}

// The sale as the charge stores it, before its stock is taken out.
Resultado<Venta> venta_nueva(Carrito& c, const Cobro& cobro, const Decimal& vuelto,
                             std::vector<PagoVenta> pagos) {
  Venta v;
  VELMORA_LEER(id, uuid_nuevo());
  v.id = std::move(id);
  v.es_cuenta = false;
  v.estado = EstadoVenta::Cerrada;
  v.lineas = std::move(c.lineas.lineas);
  v.tasa_del_dia = cobro.tasa;
  v.total_usd = c.total_usd;
  v.total_bs = c.total_bs;
  v.monto_recibido_bs = cobro.monto_recibido_bs;
  v.vuelto_bs = vuelto;
  v.pagos = std::move(pagos);
  VELMORA_PROBAR(asentar_vuelto(v, vuelto, cobro.resolucion));
  v.canal = std::string(kCanalVenta);
  return v;
}

// Rewrites in the binary form the cart's products that are stored in the
// older one, so that the store's stock steps can read them.
void preparar_productos(Tanda& tanda, const Carrito& c) {
  for (const Producto& p : c.catalogo.en_json) {
    const auto fila = c.catalogo.catalogo.buscar_sku(p.sku.como_texto());
    bool en_carrito = false;
    for (const LineaStock& l : c.lineas.stock) en_carrito = en_carrito || (fila && l.indice == *fila);
    if (en_carrito) pasar_a_binario(tanda, p);
  }
}

// Every line in cart order; a line sees the stock and the batches that the
// lines before it left (two lines of one product draw on one stock).
Resultado<void> sacar_de_stock(const Ledger& ledger, Tanda& tanda, const Carrito& c,
                               std::string_view venta_id) {
  for (const LineaStock& l : c.lineas.stock) {
    VELMORA_PROBAR(mapear_error(ledger.descontar_stock_linea(c.catalogo.catalogo, l.indice,
                                                             l.cantidad, venta_id, l.modo, tanda)));
  }
  return {};
}

// What a charge left: the stored sale's id once it exists (the idempotency
// key is recorded for it whatever follows), and the answer.
struct Registro {
  std::optional<std::string> venta_id;
  Resultado<TicketDto> ticket;
};

// The charge's writes (each line's stock, movement and bakery batches, the
// sale, its rounding, the shift's totals) go into one tanda, written whole
// with one flush once every one of them is worked out: a charge is recorded
// entirely or not at all.
Registro registrar(const Ledger& ledger, const std::vector<ItemVentaDto>& items, Cobro cobro) {
  auto fallo = [](UIError e) { return Registro{std::nullopt, std::unexpected(std::move(e))}; };
  auto c = carrito(ledger, items, cobro.tasa);
  if (!c) return fallo(std::move(c.error()));
  auto vuelto = vuelto_del_cobro(cobro.monto_recibido_bs, c->total_bs);
  if (!vuelto) return fallo(std::move(vuelto.error()));
  auto pagos = pagos_del_negocio(ledger, std::move(cobro.pagos));
  if (!pagos) return fallo(std::move(pagos.error()));
  // No amount received (0) takes the ticket as paid exactly.
  const Decimal recibido = cobro.monto_recibido_bs.signo() > 0
                               ? cobro.monto_recibido_bs
                               : al_centimo_mas_cercano(c->total_bs);
  if (auto r = exigir_pagos_del_recibido(*pagos, recibido, cobro.tasa); !r) {
    return fallo(std::move(r.error()));
  }
  auto venta = venta_nueva(*c, cobro, *vuelto, std::move(*pagos));
  if (!venta) return fallo(std::move(venta.error()));

  Tanda tanda;
  preparar_productos(tanda, *c);
  if (auto r = sacar_de_stock(ledger, tanda, *c, venta->id); !r) return fallo(std::move(r.error()));
  if (auto j = ok_jornada(ledger.cargar_jornada_abierta(tanda))) {
    venta->cliente = operadores_de_jornada(*j);
  }
  venta->fecha_apertura_unix = ahora_unix();
  venta->fecha_unix = ahora_unix();
  auto guardada = ledger.guardar_venta(std::move(*venta), tanda);
  if (!guardada) return fallo(error_de_db(std::move(guardada.error())));
  if (auto r = registrar_redondeos_del_cobro(ledger, tanda, *guardada); !r) {
    return fallo(error_de_db(std::move(r.error())));
  }
  if (auto r = sumar_a_jornada(ledger, tanda, *guardada); !r) {
    return fallo(error_de_db(std::move(r.error())));
  }
  if (auto r = ledger.asentar(std::move(tanda)); !r) return fallo(error_de_db(std::move(r.error())));
  return Registro{guardada->id,
                  construir_ticket(*guardada, guardada->monto_recibido_bs, guardada->vuelto_bs)};
}

// The ticket of the sale a known key already recorded.
Resultado<TicketDto> ticket_repetido(const Ledger& ledger, const std::string& venta_id) {
  VELMORA_LEER(venta, mapear_error(ledger.cargar_venta(venta_id)));
  if (!venta) return regla(ErrorNegocio::ProductoInexistente{});
  return construir_ticket(*venta, venta->monto_recibido_bs, venta->vuelto_bs);
}

}  // namespace

Resultado<void> exigir_clave_idempotencia(const std::optional<std::string>& clave) {
  if (!clave) return {};
  // Characters of UTF-8: every byte but the continuation ones starts one.
  const auto largo = static_cast<std::size_t>(std::ranges::count_if(
      *clave, [](char b) { return (static_cast<unsigned char>(b) & 0xC0) != 0x80; }));
  if (largo <= kLargoClaveIdempotencia) return {};
  return std::unexpected(
      UIError(fmt::format("idempotencyKey fuera de rango: {}", cita_breve(*clave)),
              fmt::format("La clave de idempotencia admite hasta {} caracteres",
                          kLargoClaveIdempotencia)));
}

Resultado<TicketDto> registrar_venta(BaseDatos& base_datos, EstadoVentas& ventas,
                                     const std::vector<ItemVentaDto>& items,
                                     const Decimal& tasa, const std::string& monto_texto,
                                     std::optional<std::vector<PagoTicketDto>> pagos,
                                     std::optional<ResolucionVueltoDto> resolucion,
                                     const std::optional<std::string>& clave) {
  VELMORA_LEER(monto, monto_recibido_de(monto_texto));
  Cobro cobro{monto, tasa, std::move(pagos), std::move(resolucion)};

  if (!clave) {
    auto acceso = base_datos.bloquear();
    return registrar(*acceso, items, std::move(cobro)).ticket;
  }

  Idempotencia& idem = ventas.idempotencia;
  std::lock_guard<std::mutex> guardia(idem.mutex);
  const std::int64_t ahora = ahora_unix();
  std::erase_if(idem.claves,
                [ahora](const auto& e) { return ahora - e.second.first >= kVentanaIdempotencia; });
  if (auto conocida = idem.claves.find(*clave); conocida != idem.claves.end()) {
    auto acceso = base_datos.bloquear();
    return ticket_repetido(*acceso, conocida->second.second);
  }
  Registro hecho = [&] {
    auto acceso = base_datos.bloquear();
    return registrar(*acceso, items, std::move(cobro));
  }();
  if (hecho.venta_id) idem.claves[*clave] = {ahora_unix(), std::move(*hecho.venta_id)};
  return std::move(hecho.ticket);
}

Resultado<TotalesCobroDto> previsualizar_cobro(BaseDatos& base_datos,
                                               const std::vector<ItemVentaDto>& items,
                                               const Decimal& tasa) {
  auto acceso = base_datos.bloquear();
  VELMORA_LEER(c, carrito(*acceso, items, tasa));
  return TotalesCobroDto{c.total_usd, c.total_bs, tasa};
}

}  // namespace velmora
