/*
 * Builds the records an account goes through and works out what is owed on it. An account starts
 * open with zero sums paid; saldo_cuenta then weighs its lines against those sums, and money paid
 * in part or in excess becomes a separate closed sale that refers back to the account's id. For
 * the page, construir_cuenta turns the stored record into a view with totals taken from the lines.
 * Nothing here writes to the store: callers save the returned values, and failed arithmetic comes
 * back as an error.
 */
#include "servicios/cuentas/cuenta.hpp"

#include <fmt/format.h>

#include "models/tiempo_unix.hpp"
#include "models/uuid.hpp"
#include "models/propagar.hpp"
#include "servicios/comun/identificadores.hpp"
#include "servicios/comun/pasos.hpp"
#include "servicios/comun/conversiones_error.hpp"
#include "servicios/comun/error_calculo.hpp"
#include "servicios/venta/ticket.hpp"

namespace velmora {
namespace {

// An absent or negative sum counts as nothing paid, so it cannot raise the debt.
Decimal positivo_o_cero(const std::optional<Decimal>& valor) {
  return valor && valor->signo() > 0 ? *valor : Decimal();
}

// A record under a fresh id, labelled `etiqueta`, of the kind and state
// given, opened now; the rest as a new `Venta` starts.
std::expected<Venta, UIError> venta_nueva(std::string etiqueta, bool es_cuenta,
                                          EstadoVenta estado) {
  // The id comes first because it can fail, and the error then returns before a record exists.
  VELMORA_LEER(id, uuid_nuevo());
  Venta v;
  v.id = std::move(id);
  v.etiqueta = std::move(etiqueta);
  v.es_cuenta = es_cuenta;
  v.estado = estado;
  v.fecha_apertura_unix = ahora_unix();
  return v;
}

// A closed sale of its own, not an account, under a fresh id, at the rate
// `tasa`, opened and closed now: the record a balance or a part payment on an
// account is kept as.
std::expected<Venta, UIError> venta_cerrada_aparte(std::string etiqueta, const Decimal& tasa) {
  VELMORA_LEER(v, venta_nueva(std::move(etiqueta), false, EstadoVenta::Cerrada));
  v.tasa_del_dia = tasa;
  v.fecha_unix = ahora_unix();
  return v;
}

}  // namespace

// Both sums are set to zero rather than left absent, so the page sees abonosUsd and abonosBs from
// the start.
std::expected<Venta, UIError> cuenta_nueva(std::string etiqueta, std::string canal,
                                           std::optional<std::string> cliente,
                                           std::optional<std::string> nota) {
  VELMORA_LEER(cuenta, venta_nueva(std::move(etiqueta), true, EstadoVenta::Abierta));
  cuenta.abonos_usd = Decimal();
  cuenta.abonos_bs = Decimal();
  cuenta.canal = std::move(canal);
  cuenta.cliente = std::move(cliente);
  cuenta.nota = std::move(nota);
  return cuenta;
}

// Dollars paid come off the lines first, the rest is converted at `tasa`, and only then do
// bolivars paid come off. Lines of 10 with 4 dollars and 100 Bs paid at 40 leave 6 dollars, 240 Bs
// before the bolivar payments and 140 Bs due.
std::expected<SaldoCuenta, UIError> saldo_cuenta(const Venta& cuenta, const Decimal& tasa) {
  auto lineas = cuenta.lineas.total_usd();
  if (!lineas) return std::unexpected(error_de_calculo(lineas.error()));
  const Decimal abonos_usd = positivo_o_cero(cuenta.abonos_usd);
  const Decimal abonos_bs = positivo_o_cero(cuenta.abonos_bs);
  SaldoCuenta s;
  s.lineas_usd = *lineas;
  // At most one of a_favor_usd and debido_usd is set: 12 paid on lines of 10 gives 2 in favor and
  // no debt, while an exact payment takes the other branch with a debt of 0.
  if (abonos_usd > s.lineas_usd) {
    auto a_favor = abonos_usd.restar(s.lineas_usd);
    if (!a_favor) return std::unexpected(error_de_calculo(a_favor.error()));
    s.a_favor_usd = *a_favor;
  } else {
    auto debido = s.lineas_usd.restar(abonos_usd);
    if (!debido) return std::unexpected(error_de_calculo(debido.error()));
    s.debido_usd = *debido;
  }
  // A rate of 0 makes the bolivar debt 0 even with dollars due, which is why the settlement
  // refuses such a rate when debido_usd is above 0.
  auto bruto = s.debido_usd.multiplicar(tasa);
  if (!bruto) return std::unexpected(error_de_calculo(bruto.error()));
  s.bruto_bs = *bruto;
  if (abonos_bs <= s.bruto_bs) {
    auto debido = s.bruto_bs.restar(abonos_bs);
    if (!debido) return std::unexpected(error_de_calculo(debido.error()));
    s.debido_bs = *debido;
  }
  return s;
}

// Expects the account as already settled, since its cliente, by then the shift's cashiers when
// known, is copied here. The credit is held in the payment and change fields; the totals are not
// set.
std::expected<Venta, UIError> venta_saldo_a_favor(const Venta& cerrada, const Decimal& saldo_usd,
                                                  const Decimal& tasa) {
  VELMORA_LEER(v, venta_cerrada_aparte(fmt::format("Saldo a favor de {}", cerrada.etiqueta), tasa));
  VELMORA_LEER(saldo_bs, calculo(saldo_usd.multiplicar(tasa)));
  // The payment ends with the settled account's id, tying the credit to its origin; 2 dollars at
  // 40 are recorded with 80 Bs.
  v.pagos.push_back(PagoVenta{std::string(kMetodoSaldoAFavor), "USD", saldo_usd, saldo_bs, tasa,
                              cerrada.id});
  v.estado_vuelto = std::string(kEstadoVueltoSaldoAFavor);
  v.monto_vuelto_usd = saldo_usd;
  v.tasa_vuelto = tasa;
  v.canal = std::string(kCanalSaldoAFavorRegistro);
  v.cliente = cerrada.cliente;
  v.nota = fmt::format("Saldo a favor de ${} generado al cerrar {}", saldo_usd.texto_truncado(2),
                       cerrada.id);
  return v;
}

// `usd` may be negative: correcting a sum paid from 5 to 3 records -2. The note is the bare
// account id, and the caller fills in cliente afterwards.
std::expected<Venta, UIError> venta_abono(const Venta& cuenta, const Decimal& usd,
                                          const Decimal& bs, std::vector<PagoVenta> pagos,
                                          const Decimal& tasa) {
  VELMORA_LEER(v, venta_cerrada_aparte(fmt::format("Abono a {}", cuenta.etiqueta), tasa));
  v.total_usd = usd;
  v.total_bs = bs;
  v.pagos = std::move(pagos);
  v.canal = std::string(kCanalAbono);
  v.nota = cuenta.id;
  return v;
}

std::expected<CuentaDto, UIError> construir_cuenta(const Venta& venta) {
  CuentaDto c;
  const LineasVenta& l = venta.lineas;
  // The loop indexes quantities, prices, skus and names by position, so n must not pass the
  // shortest of them.
  const std::size_t n = lineas_completas(l, /*con_tasas=*/false);
  c.consumos.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto subtotal = l.cantidades[i].multiplicar(l.precios_usd[i]);
    if (!subtotal) return std::unexpected(error_de_calculo(subtotal.error()));
    ConsumoCuentaDto consumo{
        .id = fmt::format("consumo-{}", i),
        .sku = std::string(l.skus[i].como_texto()),
        .nombre = std::string(l.nombres[i].como_texto()),
        .cantidad = l.cantidades[i],
        .precio_usd = l.precios_usd[i],
        .subtotal_usd = *subtotal,
        .modo_venta = std::nullopt,
    };
    // The sale modes are checked apart: a line beyond the end of that list is still shown, without
    // a mode.
    if (i < l.modos_venta.size()) consumo.modo_venta = l.modos_venta[i];
    c.consumos.push_back(std::move(consumo));
  }
  c.venta_id = venta.id;
  c.etiqueta = venta.etiqueta;
  c.lineas = n;
  // Taken from the lines, not from the stored totals of `venta`, and a sum that fails gives up the
  // whole view.
  auto usd = l.total_usd();
  if (!usd) return std::unexpected(error_de_calculo(usd.error()));
  auto bs = l.total_bs();
  if (!bs) return std::unexpected(error_de_calculo(bs.error()));
  c.total_parcial_usd = *usd;
  c.total_parcial_bs = *bs;
  // Copied as optionals, so an absent sum stays absent here, whereas saldo_cuenta reads it as
  // zero.
  c.abonos_usd = venta.abonos_usd;
  c.abonos_bs = venta.abonos_bs;
  c.tipo = venta.canal;
  c.cliente = venta.cliente;
  c.nota = venta.nota;
  c.fecha_apertura_unix = venta.fecha_apertura_unix;
  return c;
}

void serializar_cuenta_dto(EscritorJson& e, const CuentaDto& cuenta) {
  escribir_dto(e, cuenta);
}

std::string serializar_cuenta(const CuentaDto& cuenta) {
  return texto_dto(cuenta);
}

Respuesta responder_cuenta(std::expected<CuentaDto, ValorError> r) {
  return responder(std::move(r), escribir_dto<CuentaDto>);
}

}  // namespace velmora
