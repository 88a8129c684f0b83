#include "servicios/cuentas/cerrar_cuenta.hpp"

#include <utility>

#include "models/centimos.hpp"
#include "models/propagar.hpp"
#include "models/tiempo_unix.hpp"
#include "servicios/comun/conversiones_error.hpp"
#include "servicios/comun/precondiciones.hpp"
#include "servicios/cuentas/cuenta.hpp"
#include "servicios/cuentas/cuentas_almacenadas.hpp"
#include "servicios/negocio/operadores_jornada.hpp"
#include "servicios/venta/cobro.hpp"
#include "servicios/venta/pagos_venta.hpp"
#include "servicios/venta/registrar_redondeo.hpp"
#include "servicios/venta/suma_pagos.hpp"

namespace velmora {
namespace {

// Who works the open shift, named as its sales, roundings and part payments
// name it (its active operators joined, else its current one), else its
// first operator; none when the shift cannot be read, there is none or it
// names nobody. A settlement is a sale of the shift: the per-cashier
// breakdowns credit it to the same cashiers as the shift's other sales.
std::optional<std::string> operador_de_turno(BaseDatos& base_datos) {
  auto acceso = base_datos.bloquear();
  std::optional<Jornada> j = ok_jornada(acceso->cargar_jornada_abierta());
  if (!j) return std::nullopt;
  if (auto operadores = operadores_de_jornada(*j)) return operadores;
  if (!j->operadorInicial.empty()) return j->operadorInicial;
  return std::nullopt;
}

struct Cierre {
  Decimal monto_recibido_bs;
  Decimal tasa;
  std::optional<std::string> operador;
  std::optional<std::vector<PagoTicketDto>> pagos;
  std::optional<ResolucionVueltoDto> resolucion;
};

Resultado<TicketDto> liquidar(const Ledger& ledger, const std::string& venta_id, Cierre cierre) {
  VELMORA_LEER(cuenta, cuenta_abierta(ledger, venta_id));
  VELMORA_LEER(saldo, saldo_cuenta(cuenta, cierre.tasa));
  // Dollars still due cannot be turned into bolivars at no rate.
  if (saldo.debido_usd.signo() > 0 && cierre.tasa.signo() <= 0) {
    return std::unexpected(error_sin_tasa_vigente());
  }
  VELMORA_LEER(vuelto, mapear_error(vuelto_de(cierre.monto_recibido_bs, saldo.debido_bs)));
  auto pagos = pagos_del_negocio(ledger, std::move(cierre.pagos));
  if (!pagos) return err_de_db(DbError(DbError::Io{std::move(pagos.error().message)}));
  // No amount received (0) takes what is due as paid exactly.
  const Decimal recibido = cierre.monto_recibido_bs.signo() > 0
                               ? cierre.monto_recibido_bs
                               : al_centimo_mas_cercano(saldo.debido_bs);
  VELMORA_PROBAR(exigir_pagos_del_recibido(*pagos, recibido, cierre.tasa));

  cuenta.estado = EstadoVenta::Cerrada;
  cuenta.tasa_del_dia = cierre.tasa;
  cuenta.total_usd = saldo.debido_usd;
  cuenta.total_bs = saldo.debido_bs;
  cuenta.monto_recibido_bs = cierre.monto_recibido_bs;
  cuenta.pagos = std::move(*pagos);
  VELMORA_PROBAR(asentar_vuelto(cuenta, vuelto, cierre.resolucion));
  cuenta.fecha_unix = ahora_unix();
  if (cierre.operador) cuenta.cliente = std::move(cierre.operador);
  std::optional<Venta> a_favor;
  if (saldo.a_favor_usd.signo() > 0) {
    VELMORA_LEER(v, venta_saldo_a_favor(cuenta, saldo.a_favor_usd, cierre.tasa));
    a_favor = std::move(v);
  }

  // The settled account, its rounding, the credit balance and the shift's
  // totals, written whole.
  Tanda tanda;
  VELMORA_LEER(cerrada, mapear_error(ledger.guardar_venta(std::move(cuenta), tanda)));
  VELMORA_PROBAR(mapear_error(registrar_redondeos_del_cobro(ledger, tanda, cerrada)));
  if (a_favor) VELMORA_PROBAR(mapear_error(ledger.guardar_venta(std::move(*a_favor), tanda)));
  VELMORA_PROBAR(mapear_error(sumar_a_jornada(ledger, tanda, cerrada)));
  VELMORA_PROBAR(mapear_error(ledger.asentar(std::move(tanda))));
  return construir_ticket(cerrada, cerrada.monto_recibido_bs, cerrada.vuelto_bs);
}

}  // namespace

Resultado<TicketDto> cerrar_cuenta(BaseDatos& base_datos, const std::string& venta_id,
                                   const Decimal& monto_recibido_bs, const Decimal& tasa,
                                   std::optional<std::vector<PagoTicketDto>> pagos,
                                   std::optional<ResolucionVueltoDto> resolucion) {
  Cierre c{monto_recibido_bs, tasa, operador_de_turno(base_datos), std::move(pagos),
           std::move(resolucion)};
  auto acceso = base_datos.bloquear();
  return liquidar(*acceso, venta_id, std::move(c));
}

}  // namespace velmora
