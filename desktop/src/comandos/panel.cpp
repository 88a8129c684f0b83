#include "comandos/panel.hpp"

#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "servicios/comun/pasos.hpp"
#include "models/propagar.hpp"
#include "models/tiempo_unix.hpp"
#include "servicios/comun/conversiones_error.hpp"
#include "servicios/panel/panel.hpp"
#include "servicios/comun/periodo.hpp"
#include "servicios/comun/precondiciones.hpp"
#include "tasa_bcv/tasa_vigente.hpp"

namespace velmora::comandos {
namespace {

// The open accounts' totals kept by the store (one entry read), or, where it
// keeps none or cannot give the figure exactly, their rows summed (no record
// is read). One sale that does not decode fails the dashboard, as a read of
// every sale would.
Resultado<CuentasPanel> cuentas_abiertas(const Ledger& ledger) {
  VELMORA_LEER(totales, mapear_error(ledger.totales_cuentas()));
  if (totales) {
    if (std::optional<Decimal> calle = totales->en_la_calle()) {
      return CuentasPanel{totales->cuentas, totales->deudas, *calle};
    }
  }
  CuentasPanel c;
  std::optional<UIError> fallo;
  VELMORA_PROBAR(mapear_error(ledger.recorrer_lista(
      ListaVentas::CuentasAbiertas, [&](std::span<const std::uint8_t>, const VentaResumida& v) {
        auto sumada = sumar_cuenta_abierta(c, v);
        if (!sumada) fallo = std::move(sumada).error();
        return !fallo;
      })));
  if (fallo) return std::unexpected(std::move(*fallo));
  return c;
}

// Everything is read and summed under one hold of the store mutex: the
// store's kept catalogue is read in place, not copied (it is valid only
// while the mutex is held and no product is written).
Resultado<PanelDto> panel(AppState& estado) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  VELMORA_LEER(tasa, exigir_tasa_vigente(*estado.servicio_tasa));
  auto acceso = estado.base_datos->bloquear();
  VELMORA_LEER(catalogo, mapear_error(acceso->catalogo_en_memoria()));
  const std::int64_t ahora = ahora_unix();
  // Of the newest 2,000 sales only those of the last 24 hours count.
  VELMORA_LEER(ventas, mapear_error(acceso->cargar_ventas_desde(
                           kPanelVentasLeidas, sumar_saturado(ahora, -kPanelVentana))));
  VELMORA_LEER(cuentas, cuentas_abiertas(*acceso));
  VELMORA_LEER(categorias, mapear_error(acceso->cargar_categorias()));
  return construir_panel(LecturasPanel{
      .catalogo = catalogo,
      .ventas = ventas,
      .cuentas = cuentas,
      .categorias = &categorias,
      .ahora = ahora,
      .tasa = tasa,
  });
}

}  // namespace

Respuesta datos_panel(AppState& estado) {
  return responder(convertir_resultado(panel(estado)), escribir_panel);
}

}  // namespace velmora::comandos
