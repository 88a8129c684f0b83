#include "comandos/cuentas.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "servicios/comun/identificadores.hpp"
#include "servicios/comun/pasos.hpp"
#include "models/ajustes.hpp"
#include "models/centimos.hpp"
#include "models/movimiento_stock.hpp"
#include "models/producto.hpp"
#include "models/propagar.hpp"
#include "models/recortar.hpp"
#include "models/reglas.hpp"
#include "servicios/negocio/capacidades.hpp"
#include "servicios/venta/cobro.hpp"
#include "servicios/comun/conversiones_error.hpp"
#include "servicios/cuentas/abonar_cuenta.hpp"
#include "servicios/cuentas/cerrar_cuenta.hpp"
#include "servicios/cuentas/cuenta.hpp"
#include "servicios/cuentas/cuentas_almacenadas.hpp"
#include "servicios/comun/error_calculo.hpp"
#include "servicios/venta/lineas_venta.hpp"
#include "servicios/comun/montos.hpp"
#include "servicios/negocio/operadores_jornada.hpp"
#include "servicios/venta/pagos_venta.hpp"
#include "servicios/comun/precondiciones.hpp"
#include "tasa_bcv/tasa_vigente.hpp"
#include "servicios/productos/productos_almacenados.hpp"
#include "servicios/venta/registrar_redondeo.hpp"
#include "servicios/venta/suma_pagos.hpp"
#include "servicios/comun/textos.hpp"
#include "servicios/venta/textos_ventas.hpp"
#include "json/json_escritor.hpp"
#include "db/arboles.hpp"
#include "servicios/venta/ticket.hpp"
#include "servicios/venta/totales_cobro.hpp"

namespace velmora::comandos {
namespace {

constexpr std::string_view kCanalActiva = "activa";
constexpr std::string_view kCanalDeuda = "deuda";
constexpr std::string_view kModoUnidad = "unidad";
constexpr std::string_view kPrefijoConsumo = "consumo-";

std::string_view modo_de(const LineasVenta& l, std::size_t i) {
  return i < l.modos_venta.size() ? std::string_view(l.modos_venta[i]) : kModoUnidad;
}

// --- checks -----------------------------------------------------------------

// A part-payment amount sent as a JSON number.
Resultado<Decimal> abono_de(double valor, std::string_view no_finito, std::string_view no_valido) {
  if (!std::isfinite(valor)) return std::unexpected(UIError("monto invalido", std::string(no_finito)));
  auto d = Decimal::desde_f64(valor);
  if (!d || supera(*d, kMontoMaximo)) {
    return std::unexpected(UIError("monto invalido", std::string(no_valido)));
  }
  return *d;
}

UIError abono_negativo() { return UIError("monto invalido", "El abono no puede ser negativo"); }

// An account's texts as the page sent them, those given: the label, the type
// and the customer are names, the note a free text (textos.hpp).
Resultado<void> exigir_textos_cuenta(std::optional<std::string_view> etiqueta,
                                     std::optional<std::string_view> tipo,
                                     std::optional<std::string_view> cliente,
                                     std::optional<std::string_view> nota) {
  if (etiqueta) VELMORA_PROBAR(exigir_nombre_libre(*etiqueta, "La etiqueta"));
  if (tipo) VELMORA_PROBAR(exigir_nombre_libre(*tipo, "El tipo de cuenta"));
  if (cliente) VELMORA_PROBAR(exigir_nombre_libre(*cliente, "El cliente"));
  if (nota) VELMORA_PROBAR(exigir_texto_libre(*nota, "La nota"));
  return {};
}

// A given text as it is stored when it is stored trimmed.
std::optional<std::string_view> recortado(const std::optional<std::string>& texto) {
  if (!texto) return std::nullopt;
  return recortar(*texto);
}

// The line index of "consumo-{i}": exactly that prefix and decimal digits. An
// index too large for the machine names no line (the missing-account rule
// later), like any other index past the end.
Resultado<std::size_t> indice_consumo(std::string_view id) {
  const auto invalido = [] {
    return std::unexpected(UIError("consumo invalido", "El ID del consumo no es valido"));
  };
  if (!id.starts_with(kPrefijoConsumo)) return invalido();
  const std::string_view cifras = id.substr(kPrefijoConsumo.size());
  if (cifras.empty()) return invalido();
  for (char c : cifras) {
    if (c < '0' || c > '9') return invalido();
  }
  std::size_t indice = 0;
  const auto [fin, ec] = std::from_chars(cifras.data(), cifras.data() + cifras.size(), indice);
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<std::size_t>::max();
  return indice;
}

// --- store steps --------------------------------------------------------------

// Reads the open account, lets `cambiar` change it, saves it: one hold of the
// store.
template <class F>
Resultado<CuentaDto> cambiar_cuenta(AppState& estado, const std::string& id, F&& cambiar) {
  auto acceso = estado.base_datos->bloquear();
  VELMORA_LEER(cuenta, cuenta_abierta(*acceso, id));
  VELMORA_PROBAR(cambiar(cuenta));
  return guardar_cuenta(*acceso, std::move(cuenta));
}

// The stock steps of the store read the binary form only: a product still
// in the older JSON form (`en_json`, as read) is rewritten before its stock
// moves, in the same tanda.
void en_forma_binaria(Tanda& tanda, const std::vector<Producto>& en_json, std::string_view sku) {
  for (const Producto& p : en_json) {
    if (p.sku.como_texto() == sku) pasar_a_binario(tanda, p);
  }
}

// --- the accounts --------------------------------------------------------------

Resultado<CuentaDto> abrir(AppState& estado, const std::string& etiqueta,
                           const std::optional<std::string>& tipo,
                           const std::optional<std::string>& cliente,
                           const std::optional<std::string>& nota) {
  VELMORA_LEER(config, exigir_negocio_inicializado(estado));
  VELMORA_PROBAR(exigir_turno_abierto(estado));
  if ((capacidades_de_rubros(config.rubros) & kCapacidadCuentas) == 0) {
    return std::unexpected(error_de_negocio({ErrorNegocio::CapacidadNoActiva{kCapacidadCuentas}}));
  }
  const std::string_view recortada = recortar(etiqueta);
  if (recortada.empty()) {
    return std::unexpected(UIError("etiqueta requerida", "Identifique mesa o cliente"));
  }
  VELMORA_PROBAR(exigir_textos_cuenta(recortada, tipo, cliente, nota));
  VELMORA_LEER(cuenta, cuenta_nueva(std::string(recortada),
                                    tipo.value_or(std::string(kCanalActiva)), cliente, nota));
  auto acceso = estado.base_datos->bloquear();
  return guardar_cuenta(*acceso, std::move(cuenta));
}

Resultado<std::vector<CuentaDto>> cuentas(AppState& estado) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  std::vector<Venta> abiertas;
  {
    auto acceso = estado.base_datos->bloquear();
    VELMORA_LEER(leidas, mapear_error(acceso->cargar_cuentas_abiertas()));
    abiertas = std::move(leidas);
  }
  std::vector<CuentaDto> lista;
  lista.reserve(abiertas.size());
  for (const Venta& v : abiertas) {
    VELMORA_LEER(dto, construir_cuenta(v));
    lista.push_back(std::move(dto));
  }
  return lista;
}

// The accounts list from the kept accounts (textos_ventas.hpp): the open
// accounts in the order of `cargar_cuentas_abiertas`; none when the rows
// were behind the tree.
Resultado<std::optional<std::string>> cuentas_guardadas(AppState& estado) {
  return arreglo_de_textos(
      *estado.base_datos, ListaVentas::CuentasAbiertas,
      [](const VentaResumida&) { return TomaLista::Tomar; },
      [](const Venta& v) -> Resultado<std::string> {
        VELMORA_LEER(c, construir_cuenta(v));
        return serializar_cuenta(c);
      });
}

Resultado<std::string> cuentas_json(AppState& estado) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  return arreglo_guardado_o_leido([&] { return cuentas_guardadas(estado); },
                                  [&] { return cuentas(estado); }, serializar_cuenta_dto);
}

// The consumption added to its line: the first line of the same product in
// the same mode grows (its price and rate stay those of its creation), else
// a new line at `precio` and `tasa`.
Resultado<void> sumar_consumo(LineasVenta& l, const Catalogo& catalogo, std::size_t fila,
                              const Decimal& cantidad, const Decimal& precio, const Decimal& tasa,
                              std::string_view modo) {
  const std::string_view sku = catalogo.sku_texto(fila);
  for (std::size_t i = 0; i < l.skus.size(); ++i) {
    if (l.skus[i].como_texto() == sku && modo_de(l, i) == modo) {
      VELMORA_LEER(suma, calculo(l.cantidades[i].sumar(cantidad)));
      l.cantidades[i] = suma;
      return {};
    }
  }
  if (l.skus.size() >= kLineasMaximas) return std::unexpected(error_demasiadas_lineas());
  l.agregar(catalogo.sku(fila), catalogo.nombre(fila), cantidad, precio, tasa, std::string(modo));
  return {};
}

Resultado<CuentaDto> consumo_agregado(AppState& estado, const std::string& venta_id,
                                      std::string_view sku_texto, std::string_view cantidad_texto,
                                      const std::optional<std::string>& modo_venta) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  VELMORA_PROBAR(exigir_turno_abierto(estado));
  VELMORA_LEER(tasa, exigir_tasa_vigente(*estado.servicio_tasa));
  VELMORA_LEER(cantidad, cantidad_de(cantidad_texto));
  if (modo_venta) VELMORA_PROBAR(exigir_texto_libre(*modo_venta, "El modo de venta"));
  const std::string modo = modo_venta.value_or(std::string(kModoUnidad));

  auto acceso = estado.base_datos->bloquear();
  const Ledger& ledger = *acceso;
  VELMORA_LEER(cuenta, cuenta_abierta(ledger, venta_id));
  const std::string sku = normalizar_sku(sku_texto);
  VELMORA_LEER(almacenado,
               mapear_error(cargar_catalogo_almacenado(ledger, std::span<const std::string>(&sku, 1))));
  const Catalogo& catalogo = almacenado.catalogo;
  const auto fila = catalogo.buscar_sku(sku);
  if (!fila) return regla(ErrorNegocio::ProductoInexistente{});
  VELMORA_PROBAR(exigir_modo_venta(catalogo, *fila, modo));
  VELMORA_LEER(precio, resolver_precio_presentacion(catalogo, *fila, modo));
  VELMORA_LEER(base, calculo(cantidad.multiplicar(Decimal::desde_entero(precio.factor))));
  // A product kept without stock is checked for its quantity only.
  const bool sin_stock = catalogo.sin_stock[*fila];
  if (auto r = validar_cantidad_venta(catalogo.capacidades(*fila), base,
                                      sin_stock ? base : catalogo.stock(*fila));
      !r) {
    return regla(std::move(r.error().tipo));
  }
  VELMORA_PROBAR(sumar_consumo(cuenta.lineas, catalogo, *fila, cantidad, precio.precio_usd, tasa, modo));
  VELMORA_PROBAR(exigir_totales_acotados(cuenta.lineas));
  Tanda tanda;
  if (!sin_stock) {
    en_forma_binaria(tanda, almacenado.en_json, catalogo.sku_texto(*fila));
    VELMORA_PROBAR(mapear_error(
        ledger.descontar_stock_linea(catalogo, *fila, cantidad, cuenta.id, modo, tanda)));
  }
  return guardar_cuenta(ledger, std::move(tanda), std::move(cuenta));
}

// What is given back of line `i` when `parcial` of it is removed: all of it
// unless `parcial` is above zero and below the line's quantity. The line
// is lowered or, when nothing remains, taken out of all six lists.
Resultado<Decimal> quitar_de_linea(LineasVenta& l, std::size_t i,
                                   const std::optional<Decimal>& parcial) {
  const Decimal linea = l.cantidades[i];
  if (parcial && parcial->signo() > 0 && *parcial < linea) {
    VELMORA_LEER(resto, calculo(linea.restar(*parcial)));
    l.cantidades[i] = resto;
    return *parcial;
  }
  const auto quitar = [i](auto& lista) { lista.erase(lista.begin() + static_cast<std::ptrdiff_t>(i)); };
  quitar(l.skus);
  quitar(l.nombres);
  quitar(l.cantidades);
  quitar(l.precios_usd);
  quitar(l.tasas_bloqueadas);
  if (i < l.modos_venta.size()) quitar(l.modos_venta);
  return linea;
}

// The base units of `cantidad` of `producto` in `modo`: the factor is the one
// the consumption was taken out with.
Resultado<Decimal> unidades_de(const Producto& producto, std::string_view modo,
                               const Decimal& cantidad) {
  const Catalogo uno = Catalogo::desde_productos({producto});
  VELMORA_LEER(precio, resolver_precio_presentacion(uno, 0, modo));
  return calculo(cantidad.multiplicar(Decimal::desde_entero(precio.factor)));
}

// The units of `devuelto` in `modo` go back to the product's stock (an
// `Ajuste` movement referring to the account) and, for a perishable product,
// to one of its batches.
Resultado<void> devolver(const Ledger& ledger, Tanda& tanda, const Producto& producto,
                         std::string_view modo, const Decimal& devuelto,
                         const std::string& cuenta_id) {
  VELMORA_LEER(unidades, unidades_de(producto, modo, devuelto));
  const std::string sku(producto.sku.como_texto());
  VELMORA_LEER(actual, mapear_error(ledger.cargar_producto_binario(sku, tanda)));
  if (actual) {
    VELMORA_LEER(nuevo, calculo(actual->stock.sumar(unidades)));
    VELMORA_PROBAR(exigir_stock_acotado(nuevo, unidades, /*devolucion=*/true));
  }
  auto m = MovimientoStock::nuevo(sku, unidades, TipoMovimiento::Ajuste, cuenta_id);
  if (!m) return err_de_db(DbError(DbError::Io{std::move(m).error()}));
  VELMORA_PROBAR(mapear_error(ledger.aplicar_movimiento(std::move(*m), tanda)));
  return mapear_error(ledger.devolver_a_lote(sku, producto.capacidades, unidades, tanda));
}

Resultado<CuentaDto> consumo_eliminado(AppState& estado, const std::string& venta_id,
                                       std::string_view consumo_id,
                                       const std::optional<std::string>& cantidad_texto) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  VELMORA_PROBAR(exigir_turno_abierto(estado));
  VELMORA_LEER(indice, indice_consumo(consumo_id));
  std::optional<Decimal> parcial;
  if (cantidad_texto) {
    if (const std::string_view t = recortar(*cantidad_texto); !t.empty()) {
      VELMORA_LEER(leida, cantidad_de(t));
      parcial = leida;
    }
  }

  auto acceso = estado.base_datos->bloquear();
  const Ledger& ledger = *acceso;
  VELMORA_LEER(cuenta, cuenta_abierta(ledger, venta_id));
  LineasVenta& l = cuenta.lineas;
  if (indice >= l.skus.size()) return regla(ErrorNegocio::CuentaInexistente{venta_id});
  const std::string sku(l.skus[indice].como_texto());
  const std::string modo(modo_de(l, indice));
  VELMORA_LEER(leido, mapear_error(cargar_producto(ledger, sku)));
  std::optional<Producto> producto;
  std::vector<Producto> en_json;
  if (leido) {
    producto = leido->producto;
    if (leido->en_json) en_json.push_back(leido->producto);
  }
  // What is given back of a product sold by whole units must be whole units
  // too: a fraction would leave a stock that no sale could make. The units
  // count, not the quantity in the line's mode: a quarter of a box of 12 is
  // 3 units. A partial at or above the line removes it whole.
  if (producto && parcial && parcial->signo() > 0 && *parcial < l.cantidades[indice] &&
      (producto->capacidades & kCapacidadPesable) == 0) {
    VELMORA_LEER(unidades, unidades_de(*producto, modo, *parcial));
    if (!unidades.es_entero()) return regla(ErrorNegocio::CantidadInvalida{unidades});
  }
  VELMORA_LEER(devuelto, quitar_de_linea(l, indice, parcial));
  // A product gone from the catalogue, or kept without stock, gets nothing
  // back; the consumption still leaves the account.
  Tanda tanda;
  if (producto && !producto->sin_stock) {
    en_forma_binaria(tanda, en_json, sku);
    VELMORA_PROBAR(devolver(ledger, tanda, *producto, modo, devuelto, cuenta.id));
  }
  return guardar_cuenta(ledger, std::move(tanda), std::move(cuenta));
}

Resultado<CuentaDto> cuenta_editada(AppState& estado, const std::string& venta_id,
                                    const std::optional<std::string>& etiqueta,
                                    const std::optional<std::string>& cliente,
                                    const std::optional<std::string>& nota) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  VELMORA_PROBAR(
      exigir_textos_cuenta(recortado(etiqueta), std::nullopt, recortado(cliente), recortado(nota)));
  // A given text replaces the field when it is not blank; a blank customer or
  // note clears it, a blank label is ignored (a label is never empty).
  const auto texto_o_nada = [](const std::string& t) -> std::optional<std::string> {
    const std::string_view r = recortar(t);
    if (r.empty()) return std::nullopt;
    return std::string(r);
  };
  return cambiar_cuenta(estado, venta_id, [&](Venta& cuenta) -> Resultado<void> {
    if (etiqueta) {
      if (auto e = texto_o_nada(*etiqueta)) cuenta.etiqueta = std::move(*e);
    }
    if (cliente) cuenta.cliente = texto_o_nada(*cliente);
    if (nota) cuenta.nota = texto_o_nada(*nota);
    return {};
  });
}

// --- part payments ----------------------------------------------------------------

Resultado<CuentaDto> abonado(AppState& estado, const std::string& venta_id,
                             std::optional<double> monto_usd, std::optional<double> monto_bs,
                             std::optional<std::vector<PagoTicketDto>> pagos) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  VELMORA_PROBAR(exigir_turno_abierto(estado));
  Decimal usd;
  Decimal bs;
  if (monto_usd) {
    VELMORA_LEER(d, abono_de(*monto_usd, "El monto en USD no es un numero finito",
                             "El monto en USD no es un decimal valido"));
    usd = d;
  }
  if (monto_bs) {
    VELMORA_LEER(d, abono_de(*monto_bs, "El monto en Bs no es un numero finito",
                             "El monto en Bs no es un decimal valido"));
    bs = d;
  }
  if (usd.signo() < 0 || bs.signo() < 0) return std::unexpected(abono_negativo());
  if (usd.es_cero() && bs.es_cero()) {
    return std::unexpected(UIError("monto invalido", "El abono debe ser mayor a cero"));
  }
  const Decimal tasa = info_tasa(*estado.servicio_tasa).valor;
  return velmora::abonar_cuenta(*estado.base_datos, venta_id, usd, bs, std::move(pagos), tasa);
}

Resultado<CuentaDto> abono_editado(AppState& estado, const std::string& venta_id, double nuevo) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  VELMORA_PROBAR(exigir_turno_abierto(estado));
  VELMORA_LEER(abono, abono_de(nuevo, "El nuevo abono no es un numero finito",
                               "El nuevo abono no es un decimal valido"));
  if (abono.signo() < 0) return std::unexpected(abono_negativo());
  const Decimal tasa = info_tasa(*estado.servicio_tasa).valor;
  return velmora::editar_abono_cuenta(*estado.base_datos, venta_id, abono, tasa);
}

// --- debt, preview -------------------------------------------------------------------

Resultado<CuentaDto> convertida(AppState& estado, const std::string& venta_id,
                                const std::string& cliente, const std::optional<std::string>& nota) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  VELMORA_PROBAR(
      exigir_textos_cuenta(std::nullopt, std::nullopt, recortar(cliente), recortado(nota)));
  return cambiar_cuenta(estado, venta_id, [&](Venta& cuenta) -> Resultado<void> {
    cuenta.canal = std::string(kCanalDeuda);
    if (const std::string_view c = recortar(cliente); !c.empty()) {
      cuenta.etiqueta = std::string(c);
      cuenta.cliente = std::string(c);
    }
    if (nota) cuenta.nota = std::string(recortar(*nota));
    return {};
  });
}

Resultado<TotalesCobroDto> cierre_previsto(AppState& estado, const std::string& venta_id,
                                           const std::optional<std::string>& tasa_cobro) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  const std::optional<Decimal> fijada = decimal_positivo_de(tasa_cobro);
  VELMORA_LEER(vigente, exigir_tasa_vigente(*estado.servicio_tasa));
  const Decimal tasa = fijada.value_or(vigente);
  auto acceso = estado.base_datos->bloquear();
  VELMORA_LEER(cuenta, cuenta_abierta(*acceso, venta_id));
  VELMORA_LEER(saldo, saldo_cuenta(cuenta, tasa));
  return TotalesCobroDto{saldo.debido_usd, saldo.debido_bs, tasa};
}

// --- the settlement ----------------------------------------------------------

// At the till's locked rate when it reads above 0, else the current rate (0
// when none is known: only dollars still due need one).
Resultado<TicketDto> cierre(AppState& estado, const std::string& venta_id,
                            std::string_view monto_texto,
                            const std::optional<std::string>& tasa_cobro,
                            std::optional<std::vector<PagoTicketDto>> pagos,
                            std::optional<ResolucionVueltoDto> resolucion) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  VELMORA_PROBAR(exigir_turno_abierto(estado));
  VELMORA_LEER(monto, monto_recibido_de(monto_texto));
  const Decimal tasa =
      decimal_positivo_de(tasa_cobro).value_or(info_tasa(*estado.servicio_tasa).valor);
  return velmora::cerrar_cuenta(*estado.base_datos, venta_id, monto, tasa, std::move(pagos),
                                std::move(resolucion));
}


}  // namespace

Respuesta abrir_cuenta(AppState& estado, std::string etiqueta, std::optional<std::string> tipo,
                       std::optional<std::string> cliente, std::optional<std::string> nota) {
  return responder_cuenta(convertir_resultado(abrir(estado, etiqueta, tipo, cliente, nota)));
}

Respuesta listar_cuentas(AppState& estado) {
  auto r = convertir_resultado(cuentas_json(estado));
  if (!r) return Respuesta{false, std::move(r.error().json)};
  return Respuesta{true, std::move(*r)};
}

Respuesta agregar_consumo(AppState& estado, std::string venta_id, std::string sku,
                          std::string cantidad, std::optional<std::string> modo_venta) {
  return responder_cuenta(
      convertir_resultado(consumo_agregado(estado, venta_id, sku, cantidad, modo_venta)));
}

Respuesta cerrar_cuenta(AppState& estado, std::string venta_id, std::string monto_recibido_bs,
                        std::optional<std::string> tasa_cobro,
                        std::optional<std::vector<PagoTicketDto>> pagos,
                        std::optional<ResolucionVueltoDto> resolucion_vuelto) {
  return responder_ticket(convertir_resultado(cierre(estado, venta_id, monto_recibido_bs,
                                                     tasa_cobro, std::move(pagos),
                                                     std::move(resolucion_vuelto))));
}

Respuesta previsualizar_cierre_cuenta(AppState& estado, std::string venta_id,
                                      std::optional<std::string> tasa_cobro) {
  return responder_totales_cobro(convertir_resultado(cierre_previsto(estado, venta_id, tasa_cobro)));
}

Respuesta eliminar_consumo(AppState& estado, std::string venta_id, std::string consumo_id,
                           std::optional<std::string> cantidad) {
  return responder_cuenta(
      convertir_resultado(consumo_eliminado(estado, venta_id, consumo_id, cantidad)));
}

Respuesta abonar_cuenta(AppState& estado, std::string venta_id, std::optional<double> monto_usd,
                        std::optional<double> monto_bs,
                        std::optional<std::vector<PagoTicketDto>> pagos) {
  return responder_cuenta(
      convertir_resultado(abonado(estado, venta_id, monto_usd, monto_bs, std::move(pagos))));
}

Respuesta editar_abono_cuenta(AppState& estado, std::string venta_id, double nuevo_abono_usd) {
  return responder_cuenta(convertir_resultado(abono_editado(estado, venta_id, nuevo_abono_usd)));
}

Respuesta editar_cuenta(AppState& estado, std::string venta_id,
                        std::optional<std::string> etiqueta, std::optional<std::string> cliente,
                        std::optional<std::string> nota) {
  return responder_cuenta(
      convertir_resultado(cuenta_editada(estado, venta_id, etiqueta, cliente, nota)));
}

Respuesta convertir_cuenta_a_deuda(AppState& estado, std::string venta_id, std::string cliente,
                                   std::optional<std::string> nota) {
  return responder_cuenta(convertir_resultado(convertida(estado, venta_id, cliente, nota)));
}

}  // namespace velmora::comandos
