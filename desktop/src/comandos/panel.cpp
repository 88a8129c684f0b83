#include "comandos/panel.hpp"

#include <expected>
#include <utility>
#include <vector>

#include "servicios/pasos.hpp"
#include "models/propagar.hpp"
#include "models/tiempo_unix.hpp"
#include "servicios/conversiones_error.hpp"
#include "servicios/panel.hpp"
#include "servicios/precondiciones.hpp"
#include "tasa_bcv/tasa_vigente.hpp"

namespace velmora::comandos {
namespace {

// What the dashboard reads, all under one hold of the store mutex.
struct Lecturas {
  Catalogo catalogo;
  std::int64_t ahora = 0;
  std::vector<Venta> ventas;
  std::vector<Venta> abiertas;
  std::vector<Categoria> categorias;
};

Resultado<Lecturas> leer_almacen(AppState& estado) {
  auto acceso = estado.base_datos->bloquear();
  Lecturas l;
  VELMORA_LEER(catalogo, mapear_error(acceso->cargar_catalogo()));
  l.catalogo = std::move(catalogo);
  l.ahora = ahora_unix();
  VELMORA_LEER(ventas, mapear_error(acceso->cargar_ventas(kPanelVentasLeidas)));
  l.ventas = std::move(ventas);
  VELMORA_LEER(abiertas, mapear_error(acceso->cargar_cuentas_abiertas()));
  l.abiertas = std::move(abiertas);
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
      .abiertas = l.abiertas,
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
