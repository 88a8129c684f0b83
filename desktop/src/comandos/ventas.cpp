#include "comandos/ventas.hpp"

#include <algorithm>
#include <expected>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "servicios/identificadores.hpp"
#include "servicios/pasos.hpp"
#include "db/arboles.hpp"
#include "db/firmas.hpp"
#include "json/campos.hpp"
#include "json/json_escritor.hpp"
#include "models/anulacion.hpp"
#include "models/centimos.hpp"
#include "models/cita_breve.hpp"
#include "models/movimiento_stock.hpp"
#include "models/producto.hpp"
#include "models/propagar.hpp"
#include "models/redondeo.hpp"
#include "models/tiempo_unix.hpp"
#include "models/uuid.hpp"
#include "servicios/cobro.hpp"
#include "servicios/conversiones_error.hpp"
#include "servicios/error_calculo.hpp"
#include "servicios/lineas_venta.hpp"
#include "servicios/montos.hpp"
#include "servicios/operadores_jornada.hpp"
#include "servicios/pagos_venta.hpp"
#include "servicios/precondiciones.hpp"
#include "tasa_bcv/tasa_vigente.hpp"
#include "servicios/productos_almacenados.hpp"
#include "servicios/registrar_redondeo.hpp"
#include "servicios/suma_pagos.hpp"
#include "servicios/ticket.hpp"
#include "servicios/textos_ventas.hpp"
#include "servicios/totales_cobro.hpp"

namespace velmora::comandos {
namespace {

constexpr std::int64_t kVentanaIdempotencia = 300;
constexpr std::uint64_t kVentasListadas = 2000;
constexpr std::uint64_t kAnulacionesPorDefecto = 200;
constexpr std::uint64_t kRedondeosPorDefecto = 500;
constexpr std::string_view kCanalVenta = "venta";
constexpr std::string_view kMotivoAnulacion = "ERROR OPERATIVO";
constexpr std::string_view kMetodoAnulacion = "ANULACION";

// `total` - `monto` exactly: a void takes out of its shift what its charge
// put in, whatever else the shift holds (a correction may have taken a total
// below zero).
Resultado<Decimal> restar_de_jornada(const Decimal& total, const Decimal& monto) {
  auto r = total.restar(monto);
  if (!r || supera(*r, kMontoMaximo)) {
    return err_de_db(DbError(ErrorCodificacion{"total de la jornada fuera de rango"}));
  }
  return *r;
}

// The longest idempotency key taken, in characters: the page's keys are a
// few dozen, and each one is kept in memory for five minutes.
constexpr std::size_t kLargoClaveIdempotencia = 128;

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

// --- the ticket rate ---------------------------------------------------------

// The till's locked rate when it reads above 0, else the current rate; the
// current rate must exist in both cases.
Resultado<Decimal> tasa_del_ticket(const AppState& estado,
                                   const std::optional<std::string>& tasa_cobro) {
  const std::optional<Decimal> fijada = decimal_positivo_de(tasa_cobro);
  VELMORA_LEER(vigente, exigir_tasa_vigente(*estado.servicio_tasa));
  return fijada.value_or(vigente);
}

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

Resultado<TicketDto> cobrar(AppState& estado, const std::vector<ItemVentaDto>& items,
                            const std::string& monto_texto,
                            const std::optional<std::string>& tasa_cobro,
                            std::optional<std::vector<PagoTicketDto>> pagos,
                            std::optional<ResolucionVueltoDto> resolucion,
                            const std::optional<std::string>& clave) {
  if (items.empty()) return std::unexpected(UIError("venta vacia", "Agregue productos al carrito"));
  VELMORA_PROBAR(exigir_clave_idempotencia(clave));
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  VELMORA_PROBAR(exigir_turno_abierto(estado));
  VELMORA_LEER(tasa, tasa_del_ticket(estado, tasa_cobro));
  VELMORA_LEER(monto, monto_recibido_de(monto_texto));
  Cobro cobro{monto, tasa, std::move(pagos), std::move(resolucion)};

  if (!clave) {
    auto acceso = estado.base_datos->bloquear();
    return registrar(*acceso, items, std::move(cobro)).ticket;
  }

  Idempotencia& idem = *estado.idempotencia;
  std::lock_guard<std::mutex> guardia(idem.mutex);
  const std::int64_t ahora = ahora_unix();
  std::erase_if(idem.claves,
                [ahora](const auto& e) { return ahora - e.second.first >= kVentanaIdempotencia; });
  if (auto conocida = idem.claves.find(*clave); conocida != idem.claves.end()) {
    auto acceso = estado.base_datos->bloquear();
    return ticket_repetido(*acceso, conocida->second.second);
  }
  Registro hecho = [&] {
    auto acceso = estado.base_datos->bloquear();
    return registrar(*acceso, items, std::move(cobro));
  }();
  if (hecho.venta_id) idem.claves[*clave] = {ahora_unix(), std::move(*hecho.venta_id)};
  return std::move(hecho.ticket);
}

Resultado<TotalesCobroDto> previsualizar(AppState& estado, const std::vector<ItemVentaDto>& items,
                                         const std::optional<std::string>& tasa_cobro) {
  if (items.empty()) return std::unexpected(UIError("venta vacia", "Agregue productos al carrito"));
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  VELMORA_LEER(tasa, tasa_del_ticket(estado, tasa_cobro));
  auto acceso = estado.base_datos->bloquear();
  VELMORA_LEER(c, carrito(*acceso, items, tasa));
  return TotalesCobroDto{c.total_usd, c.total_bs, tasa};
}

// --- the lists ----------------------------------------------------------------

Resultado<std::vector<TicketDto>> tickets(AppState& estado) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  std::vector<Venta> ventas;
  {
    auto acceso = estado.base_datos->bloquear();
    VELMORA_LEER(leidas, mapear_error(acceso->cargar_ventas(kVentasListadas)));
    ventas = std::move(leidas);
  }
  std::vector<TicketDto> salida;
  salida.reserve(ventas.size());
  std::span<const Venta> restantes(ventas);
  while (true) {
    VELMORA_LEER(t, siguiente_ticket(restantes));
    if (!t) break;
    salida.push_back(std::move(*t));
  }
  return salida;
}

// The sales list from the kept tickets (textos_ventas.hpp): the newest
// `kVentasListadas` sales as `cargar_ventas` takes them, open accounts left
// out as `siguiente_ticket` leaves them; none when the rows were behind the
// tree.
Resultado<std::optional<std::string>> tickets_guardados(AppState& estado) {
  std::uint64_t vistas = 0;
  return arreglo_de_textos(
      *estado.base_datos, ListaVentas::Recientes,
      [&](const VentaResumida& v) {
        if (vistas++ >= kVentasListadas) return TomaLista::Parar;
        return v.es_cuenta_abierta() ? TomaLista::Saltar : TomaLista::Tomar;
      },
      [](const Venta& v) -> Resultado<std::string> {
        VELMORA_LEER(t, construir_ticket(v, v.monto_recibido_bs, v.vuelto_bs));
        return serializar_ticket(t);
      });
}

Resultado<std::string> tickets_json(AppState& estado) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  return arreglo_guardado_o_leido([&] { return tickets_guardados(estado); },
                                  [&] { return tickets(estado); }, serializar_ticket_dto);
}

Resultado<std::vector<Anulacion>> anulaciones(AppState& estado, std::uint64_t limite) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  std::vector<Anulacion> lista;
  if (limite == 0) return lista;
  auto acceso = estado.base_datos->bloquear();
  VELMORA_LEER(t, mapear_error(acceso->arbol(Arbol::Anulaciones)));
  kovra::Iter it = t.iter();
  std::uint64_t restantes = limite;
  while (auto entrada = it.next_back_counted(restantes)) {
    if (!entrada->has_value()) return err_de_db(error_almacenamiento(entrada->error()));
    auto a = decodificar_anulacion((*entrada)->second.as_bytes());
    if (!a) return err_de_db(DbError(std::move(a).error()));
    lista.push_back(std::move(*a));
  }
  return lista;
}

Resultado<std::vector<Redondeo>> redondeos(AppState& estado, std::uint64_t limite) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  auto acceso = estado.base_datos->bloquear();
  return mapear_error(acceso->cargar_redondeos(limite));
}

// `AnulacionDto`.
void escribir_anulacion(EscritorJson& e, const Anulacion& a) {
  e.abrir_objeto();
  serializar_campo_texto(e, "id", a.id);
  serializar_campo_texto(e, "ventaId", a.venta.id);
  serializar_campo_texto(e, "etiqueta", a.venta.etiqueta);
  serializar_campo_decimal(e, "totalUsd", a.venta.total_usd);
  serializar_campo_decimal(e, "totalBs", a.venta.total_bs);
  serializar_campo_i64(e, "fechaAnulacionUnix", a.fecha_anulacion_unix);
  serializar_campo_texto_opcional(e, "jornadaId", a.jornada_id);
  serializar_campo_texto_opcional(e, "operador", a.operador);
  serializar_campo_texto_opcional(e, "motivo", a.motivo);
  serializar_campo_texto(e, "firmaSha256", a.firma_sha256);
  e.cerrar_objeto();
}

// `RedondeoDto`.
void escribir_redondeo(EscritorJson& e, const Redondeo& r) {
  e.abrir_objeto();
  serializar_campo_texto(e, "id", r.id);
  serializar_campo_texto(e, "ventaId", r.venta_id);
  serializar_campo_decimal(e, "montoBs", r.monto_bs);
  serializar_campo_decimal_opcional(e, "montoUsd", r.monto_usd);
  serializar_campo_decimal(e, "tasa", r.tasa);
  serializar_campo_i64(e, "fechaUnix", r.fecha_unix);
  serializar_campo_texto_opcional(e, "jornadaId", r.jornada_id);
  serializar_campo_texto_opcional(e, "operador", r.operador);
  serializar_campo_texto_opcional(e, "metodo", r.metodo);
  serializar_campo_texto(e, "firmaSha256", r.firma_sha256);
  e.cerrar_objeto();
}

// --- voiding (the caller holds the store) --------------------------------------

// One line's stock to give back, checked.
struct Devolucion {
  ProductoLeido producto;
  MovimientoStock movimiento;
};

// The base units per unit of `modo`, as the charge took them out (a sold
// "unidad" is one unit whatever the product's presentations are called).
Resultado<std::uint32_t> factor_devolucion(const Producto& p, std::string_view modo) {
  const Catalogo uno = Catalogo::desde_productos({p});
  VELMORA_LEER(precio, resolver_precio_presentacion(uno, 0, modo));
  return precio.factor;
}

// Every line's product read (either form) and checked, and its movement
// built, before anything is written. Lines of one product see the stock the
// lines before them give back.
Resultado<std::vector<Devolucion>> devoluciones(const Ledger& ledger, const Venta& venta) {
  std::vector<Devolucion> salida;
  const LineasVenta& l = venta.lineas;
  const std::size_t n = std::min(l.skus.size(), l.cantidades.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string sku(l.skus[i].como_texto());
    VELMORA_LEER(leido, mapear_error(cargar_producto(ledger, sku)));
    if (!leido) return regla(ErrorNegocio::ProductoInexistente{});
    if (leido->producto.sin_stock) continue;
    const std::string_view modo = i < l.modos_venta.size() ? std::string_view(l.modos_venta[i]) : "unidad";
    VELMORA_LEER(factor, factor_devolucion(leido->producto, modo));
    VELMORA_LEER(unidades, calculo(l.cantidades[i].multiplicar(Decimal::desde_entero(factor))));
    // The stock as the earlier lines of this product leave it.
    Decimal stock = leido->producto.stock;
    for (const Devolucion& d : salida) {
      if (d.movimiento.sku == sku) stock = d.producto.producto.stock;
    }
    VELMORA_LEER(nuevo, calculo(stock.sumar(unidades)));
    if (nuevo.signo() < 0) return regla(ErrorNegocio::StockInsuficiente{stock, unidades.negado()});
    VELMORA_PROBAR(exigir_stock_acotado(nuevo, unidades, /*devolucion=*/true));
    auto m = MovimientoStock::nuevo(sku, unidades, TipoMovimiento::Ajuste, venta.id);
    if (!m) return err_de_db(DbError(DbError::Io{std::move(m).error()}));
    leido->producto.stock = nuevo;
    salida.push_back(Devolucion{std::move(*leido), std::move(*m)});
  }
  return salida;
}

// The counter-roundings of the sale's kept changes: the roundings are walked
// newest first until one is older than the sale (none of its own can be).
Resultado<std::vector<Redondeo>> contra_redondeos(const Ledger& ledger, const Venta& venta,
                                                  const Jornada& jornada,
                                                  const std::optional<std::string>& operador) {
  std::vector<Redondeo> salida;
  VELMORA_LEER(t, mapear_error(ledger.arbol(Arbol::Redondeos)));
  kovra::Iter it = t.iter();
  while (auto entrada = it.next_back()) {
    if (!entrada->has_value()) return err_de_db(error_almacenamiento(entrada->error()));
    auto r = decodificar_redondeo((*entrada)->second.as_bytes());
    if (!r) return err_de_db(DbError(std::move(r).error()));
    if (r->fecha_unix < venta.fecha_unix) break;
    // A sale's own roundings are its cent rounding (either sign) and its
    // kept change; a counter-rounding is never one of them.
    if (r->venta_id != venta.id || r->monto_bs.es_cero() || r->metodo == kMetodoAnulacion) continue;
    VELMORA_LEER(id, uuid_nuevo());
    Redondeo contra;
    contra.id = std::move(id);
    contra.venta_id = venta.id;
    contra.monto_bs = r->monto_bs.negado();
    if (r->monto_usd) contra.monto_usd = r->monto_usd->negado();
    contra.tasa = r->tasa;
    contra.fecha_unix = ahora_unix();
    contra.jornada_id = jornada.id;
    contra.operador = operador;
    contra.metodo = std::string(kMetodoAnulacion);
    salida.push_back(std::move(contra));
  }
  return salida;
}

// The shift with the sale taken out of its totals, each by what the sale
// added to it. A part payment was never counted as a ticket.
Resultado<Jornada> jornada_sin_venta(Jornada j, const Venta& v) {
  auto c = al_centimo(v);
  VELMORA_LEER(usd, restar_de_jornada(j.ventasTotalUsd, v.total_usd));
  VELMORA_LEER(bs, restar_de_jornada(j.ventasTotalBs, c ? c->cobrado_bs : v.total_bs));
  j.ventasTotalUsd = usd;
  j.ventasTotalBs = bs;
  if (j.ticketsEmitidos > 0 && v.canal != kCanalAbono) j.ticketsEmitidos -= 1;
  if (v.canal == "deuda") {
    VELMORA_LEER(deudas, restar_de_jornada(j.deudasLiquidadasUsd, v.total_usd));
    j.deudasLiquidadasUsd = deudas;
  }
  if (v.estado_vuelto == kVueltoPagado) {
    VELMORA_LEER(pagado, restar_de_jornada(j.vueltoPagadoBs, vuelto_de_jornada(v)));
    j.vueltoPagadoBs = pagado;
  } else if (v.estado_vuelto == kVueltoRetenido) {
    VELMORA_LEER(retenido, restar_de_jornada(j.vueltoRetenidoBs, vuelto_de_jornada(v)));
    j.vueltoRetenidoBs = retenido;
  }
  return j;
}

// Whether the account a part payment was taken on (its id in the note) is
// still open.
Resultado<bool> cuenta_del_abono_abierta(const Ledger& ledger, const Venta& abono) {
  if (!abono.nota) return false;
  VELMORA_LEER(cuenta, mapear_error(ledger.cargar_venta(*abono.nota)));
  return cuenta && cuenta->es_cuenta && cuenta->estado == EstadoVenta::Abierta;
}

// Everything a void writes, built and checked.
struct Anulado {
  Bytes clave_anulacion;
  Bytes anulacion;
  Venta venta;
  std::vector<Redondeo> contra;
  std::vector<Devolucion> devoluciones;
  Jornada jornada;
};

Resultado<Anulado> preparar_anulacion(const Ledger& ledger, const std::string& venta_id) {
  VELMORA_LEER(abierta, mapear_error(ledger.cargar_jornada_abierta()));
  if (!abierta) {
    return std::unexpected(UIError("sin turno abierto",
                                   "Abra un turno antes de cobrar, liquidar o registrar movimientos de caja"));
  }
  VELMORA_LEER(leida, mapear_error(ledger.cargar_venta(venta_id)));
  if (!leida) return err_de_db(DbError(DbError::Io{"Venta no encontrada"}));
  Venta venta = std::move(*leida);
  if (venta.fecha_unix < abierta->inicioUnix) return regla(ErrorNegocio::FueraDeTurno{});
  // A part payment stands in its account's sums too: while the account is
  // open it is corrected there, where the correction is recorded as money of
  // its own. Once the account is settled or voided nothing can correct it
  // there, and it is voided as any sale is.
  if (venta.canal == kCanalAbono) {
    VELMORA_LEER(abierta_aun, cuenta_del_abono_abierta(ledger, venta));
    if (abierta_aun) {
      return std::unexpected(UIError("abono no anulable",
                                     "Corrija el saldo abonado desde la cuenta del cliente"));
    }
  }

  const std::optional<std::string> operador = operadores_de_jornada(*abierta);
  VELMORA_LEER(id, uuid_nuevo());
  Anulacion a;
  a.id = std::move(id);
  a.venta = venta;
  a.fecha_anulacion_unix = ahora_unix();
  a.jornada_id = abierta->id;
  a.jornada_anulacion_id = abierta->id;
  a.operador = operador;
  a.motivo = std::string(kMotivoAnulacion);
  a.firma_sha256 = calcular_firma_anulacion(a);

  VELMORA_LEER(contra, contra_redondeos(ledger, venta, *abierta, operador));
  VELMORA_LEER(vuelven, devoluciones(ledger, venta));
  VELMORA_LEER(jornada, jornada_sin_venta(*abierta, venta));
  return Anulado{clave_anulacion(a), codificar_anulacion(a), std::move(venta), std::move(contra),
                 std::move(vuelven), std::move(jornada)};
}

// The voided-sale record in, the sale out.
void mover_a_anulaciones(Tanda& tanda, Anulado& a) {
  tanda.escribir(Arbol::Anulaciones, a.clave_anulacion, std::move(a.anulacion));
  tanda.quitar(Arbol::Ventas, bytes_de(a.venta.id));
  if (a.venta.es_cuenta || a.venta.canal == "deuda") tanda.mover_deudas();
}

// Every line in the sale's order; a line of a product sees the stock the
// lines before it gave back.
Resultado<void> devolver_stock(const Ledger& ledger, Tanda& tanda,
                               std::vector<Devolucion>& vuelven) {
  for (Devolucion& d : vuelven) {
    if (d.producto.en_json) {
      Producto como_estaba = d.producto.producto;
      VELMORA_LEER(cantidad, calculo(como_estaba.stock.restar(d.movimiento.cantidad)));
      como_estaba.stock = cantidad;
      pasar_a_binario(tanda, como_estaba);
      d.producto.en_json = false;
    }
    const Decimal unidades = d.movimiento.cantidad;
    const std::string sku = d.movimiento.sku;
    VELMORA_PROBAR(mapear_error(ledger.aplicar_movimiento(std::move(d.movimiento), tanda)));
    VELMORA_PROBAR(mapear_error(
        ledger.devolver_a_lote(sku, d.producto.producto.capacidades, unidades, tanda)));
  }
  return {};
}

// Every write of the void (the voided-sale record, the sale out, the
// counter-roundings, the stock given back, the shift) goes into one tanda,
// written whole with one flush: a void is done entirely or not at all.
Resultado<bool> anular(AppState& estado, const std::string& venta_id) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  VELMORA_PROBAR(exigir_turno_abierto(estado));
  auto acceso = estado.base_datos->bloquear();
  const Ledger& ledger = *acceso;
  VELMORA_LEER(a, preparar_anulacion(ledger, venta_id));
  Tanda tanda;
  mover_a_anulaciones(tanda, a);
  for (const Redondeo& r : a.contra) VELMORA_PROBAR(mapear_error(ledger.guardar_redondeo(r, tanda)));
  VELMORA_PROBAR(devolver_stock(ledger, tanda, a.devoluciones));
  VELMORA_PROBAR(mapear_error(ledger.guardar_jornada(a.jornada, tanda)));
  VELMORA_PROBAR(mapear_error(ledger.asentar(std::move(tanda))));
  return true;
}

}  // namespace

Respuesta registrar_venta(AppState& estado, std::vector<ItemVentaDto> items,
                          std::string monto_recibido_bs, std::optional<std::string> tasa_cobro,
                          std::optional<std::vector<PagoTicketDto>> pagos,
                          std::optional<ResolucionVueltoDto> resolucion_vuelto,
                          std::optional<std::string> idempotency_key) {
  return responder_ticket(convertir_resultado(cobrar(estado, items, monto_recibido_bs, tasa_cobro,
                                                     std::move(pagos), std::move(resolucion_vuelto),
                                                     idempotency_key)));
}

Respuesta previsualizar_cobro(AppState& estado, std::vector<ItemVentaDto> items,
                              std::optional<std::string> tasa_cobro) {
  return responder_totales_cobro(convertir_resultado(previsualizar(estado, items, tasa_cobro)));
}

Respuesta listar_ventas(AppState& estado) {
  auto r = convertir_resultado(tickets_json(estado));
  if (!r) return Respuesta{false, std::move(r.error().json)};
  return Respuesta{true, std::move(*r)};
}

Respuesta listar_anulaciones(AppState& estado, std::optional<std::uint64_t> limite) {
  return responder_lista(
      convertir_resultado(anulaciones(estado, limite.value_or(kAnulacionesPorDefecto))),
      escribir_anulacion);
}

Respuesta listar_redondeos(AppState& estado, std::optional<std::uint64_t> limite) {
  return responder_lista(
      convertir_resultado(redondeos(estado, limite.value_or(kRedondeosPorDefecto))),
      escribir_redondeo);
}

Respuesta eliminar_venta(AppState& estado, std::string venta_id) {
  return responder_bool(convertir_resultado(anular(estado, venta_id)));
}

}  // namespace velmora::comandos
