#include "servicios/cuentas/abonar_cuenta.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/ajustes.hpp"
#include "models/propagar.hpp"
#include "models/reglas.hpp"
#include "servicios/comun/conversiones_error.hpp"
#include "servicios/cuentas/cuentas_almacenadas.hpp"
#include "servicios/negocio/operadores_jornada.hpp"
#include "servicios/venta/cobro.hpp"
#include "servicios/venta/pagos_venta.hpp"
#include "servicios/venta/registrar_redondeo.hpp"
#include "servicios/venta/suma_pagos.hpp"

namespace velmora {
namespace {

constexpr std::string_view kSinProductos = "No se puede abonar a una cuenta sin productos registrados";
// The method of a part payment sent without one when the shop keeps none.
constexpr std::string_view kMetodoSinConfigurar = "EFECTIVO";

// The payments a part payment took: those the page sent, else one in the
// first stored method of its currency (dollars unless it is bolivars alone;
// "EFECTIVO" when no method is stored) for `usd` dollars and `bs` bolivars.
Resultado<std::vector<PagoVenta>> pagos_del_abono(const Ledger& ledger,
                                                  std::optional<std::vector<PagoTicketDto>> dto,
                                                  const Decimal& usd, const Decimal& bs,
                                                  const Decimal& tasa) {
  if (dto && !dto->empty()) return pagos_del_negocio(ledger, std::move(dto));
  const std::string moneda = usd.es_cero() && bs.signo() > 0 ? "BS" : "USD";
  VELMORA_LEER(metodos, mapear_error(ledger.cargar_metodos_pago()));
  std::string metodo(kMetodoSinConfigurar);
  for (const MetodoPagoConfig& m : metodos) {
    if (m.moneda == moneda) {
      metodo = m.nombre;
      break;
    }
  }
  PagoVenta pago{std::move(metodo), moneda, usd, bs, std::nullopt, std::nullopt};
  if (moneda == "USD" && tasa.signo() > 0) pago.tasa_cambio = tasa;
  return std::vector<PagoVenta>{std::move(pago)};
}

Resultado<Decimal> bs_de_pagos(const std::vector<PagoVenta>& pagos) {
  Decimal suma;
  for (const PagoVenta& p : pagos) {
    VELMORA_LEER(s, calculo(suma.sumar(p.monto_bs)));
    suma = s;
  }
  return suma;
}

// The money of a part payment (or of a correction of the sum paid) as a
// record of its own beside `cuenta`, built and checked before anything is
// written. `usd` is what it changes the account's dollar sum by; its
// bolivars are those the page's payments took, else `usd` at `tasa` plus `bs`
// (the bolivar sum's part).
Resultado<Venta> registro_de_abono(const Ledger& ledger, const Venta& cuenta, const Decimal& usd,
                                   const Decimal& bs,
                                   std::optional<std::vector<PagoTicketDto>> dto,
                                   const Decimal& tasa) {
  const bool con_pagos = dto && !dto->empty();
  VELMORA_LEER(a_tasa, calculo(usd.multiplicar(tasa)));
  VELMORA_LEER(valor_bs, calculo(a_tasa.sumar(bs)));
  VELMORA_LEER(pagos, pagos_del_abono(ledger, std::move(dto), usd, valor_bs, tasa));
  if (con_pagos) {
    VELMORA_PROBAR(exigir_pagos_del_abono(pagos, usd, bs, tasa));
    VELMORA_LEER(tomado, bs_de_pagos(pagos));
    valor_bs = tomado;
  }
  VELMORA_LEER(registro, venta_abono(cuenta, usd, valor_bs, std::move(pagos), tasa));
  if (auto j = ok_jornada(ledger.cargar_jornada_abierta())) {
    registro.cliente = operadores_de_jornada(*j);
  }
  return registro;
}

// The account with its new sums, its part payment's record and the open
// shift's totals, written whole.
Resultado<CuentaDto> guardar_con_abono(const Ledger& ledger, const Venta& cuenta,
                                       std::optional<Venta> registro) {
  Tanda tanda;
  if (registro) {
    VELMORA_LEER(guardado, mapear_error(ledger.guardar_venta(std::move(*registro), tanda)));
    VELMORA_PROBAR(mapear_error(registrar_redondeos_del_cobro(ledger, tanda, guardado)));
    VELMORA_PROBAR(mapear_error(sumar_a_jornada(ledger, tanda, guardado)));
  }
  return guardar_cuenta(ledger, std::move(tanda), cuenta);
}

}  // namespace

Resultado<CuentaDto> abonar_cuenta(BaseDatos& base_datos, const std::string& venta_id,
                                   const Decimal& usd, const Decimal& bs,
                                   std::optional<std::vector<PagoTicketDto>> pagos,
                                   const Decimal& tasa) {
  auto acceso = base_datos.bloquear();
  const Ledger& ledger = *acceso;
  VELMORA_LEER(cuenta, cuenta_abierta(ledger, venta_id));
  if (cuenta.lineas.skus.empty() && cuenta.total_usd.signo() <= 0) {
    return regla(ErrorNegocio::CuentaInexistente{std::string(kSinProductos)});
  }
  VELMORA_LEER(suma_usd, calculo(cuenta.abonos_usd.value_or(Decimal()).sumar(usd)));
  VELMORA_LEER(suma_bs, calculo(cuenta.abonos_bs.value_or(Decimal()).sumar(bs)));
  VELMORA_LEER(registro, registro_de_abono(ledger, cuenta, usd, bs, std::move(pagos), tasa));
  cuenta.abonos_usd = suma_usd;
  cuenta.abonos_bs = suma_bs;
  return guardar_con_abono(ledger, cuenta, std::move(registro));
}

Resultado<CuentaDto> editar_abono_cuenta(BaseDatos& base_datos, const std::string& venta_id,
                                         const Decimal& abono, const Decimal& tasa) {
  auto acceso = base_datos.bloquear();
  const Ledger& ledger = *acceso;
  VELMORA_LEER(cuenta, cuenta_abierta(ledger, venta_id));
  VELMORA_LEER(diferencia, calculo(abono.restar(cuenta.abonos_usd.value_or(Decimal()))));
  std::optional<Venta> registro;
  if (!diferencia.es_cero()) {
    VELMORA_LEER(r, registro_de_abono(ledger, cuenta, diferencia, Decimal(), std::nullopt, tasa));
    registro = std::move(r);
  }
  cuenta.abonos_usd = abono;
  return guardar_con_abono(ledger, cuenta, std::move(registro));
}

}  // namespace velmora
