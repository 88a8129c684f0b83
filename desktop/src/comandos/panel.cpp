#include "comandos/panel.hpp"

#include <expected>
#include <utility>
#include <vector>

#include "servicios/pasos.hpp"
#include "models/propagar.hpp"
#include "models/tiempo_unix.hpp"
#include "servicios/conversiones_error.hpp"
#include "servicios/panel.hpp"
#include "servicios/periodo.hpp"
#include "servicios/precondiciones.hpp"
#include "tasa_bcv/tasa_vigente.hpp"

namespace velmora::comandos {
namespace {

// What the dashboard reads, all under one hold of the store mutex.
struct Lecturas {
  Catalogo catalogo;
  std::int64_t ahora = 0;
  std::vector<Venta> ventas;
  CuentasPanel cuentas;
  std::vector<Categoria> categorias;
};

// The open accounts as the sales summary holds them (none is read), summed.
// One sale that does not decode fails the dashboard, as a read of every sale
// would.
Resultado<CuentasPanel> cuentas_abiertas(const Ledger& ledger) {
  VELMORA_LEER(resumen, mapear_error(ledger.resumen_ventas_integro()));
  std::vector<VentaResumida> abiertas;
  resumen->recorrer_cuentas_abiertas([&](std::span<const std::uint8_t>, const VentaResumida& v) {
    abiertas.push_back(v);
    return true;
  });
  return resumir_cuentas_abiertas(abiertas);
}

Resultado<Lecturas> leer_almacen(AppState& estado) {
  auto acceso = estado.base_datos->bloquear();
  Lecturas l;
  VELMORA_LEER(catalogo, mapear_error(acceso->cargar_catalogo()));
  l.catalogo = std::move(catalogo);
  l.ahora = ahora_unix();
  // Of the newest 2,000 sales only those of the last 24 hours count.
  VELMORA_LEER(ventas, mapear_error(acceso->cargar_ventas_desde(
                           kPanelVentasLeidas, sumar_saturado(l.ahora, -kPanelVentana))));
  l.ventas = std::move(ventas);
  VELMORA_LEER(cuentas, cuentas_abiertas(*acceso));
  l.cuentas = cuentas;
  VELMORA_LEER(categorias, mapear_error(acceso->cargar_categorias()));
  l.categorias = std::move(categorias);
  return l;
}

Resultado<PanelDto> panel(AppState& estado) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  VELMORA_LEER(tasa, exigir_tasa_vigente(*estado.servicio_tasa));
  VELMORA_LEER(l, leer_almacen(estado));
  return construir_panel(LecturasPanel{
      .catalogo = &l.catalogo,
      .ventas = l.ventas,
      .cuentas = l.cuentas,
      .categorias = &l.categorias,
      .ahora = l.ahora,
      .tasa = tasa,
  });
}

}  // namespace

Respuesta datos_panel(AppState& estado) {
  return responder(convertir_resultado(panel(estado)), escribir_panel);
}

}  // namespace velmora::comandos
