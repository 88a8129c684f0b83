#include "comandos/deudas.hpp"

#include <algorithm>
#include <atomic>
#include <expected>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "servicios/comun/pasos.hpp"
#include "db/generacion_deudas.hpp"
#include "models/fallo_interno.hpp"
#include "models/propagar.hpp"
#include "servicios/comun/busqueda.hpp"
#include "servicios/comun/conversiones_error.hpp"
#include "servicios/cuentas/deudas_dto.hpp"
#include "servicios/cuentas/filas_deuda.hpp"
#include "servicios/comun/periodo.hpp"
#include "servicios/comun/precondiciones.hpp"

namespace velmora::comandos {
namespace {

using Filas = std::shared_ptr<const std::vector<FilaDeuda>>;
using Sellos = std::shared_ptr<const std::vector<std::uint64_t>>;
using Lugares = std::shared_ptr<const std::vector<LugarDeuda>>;

// The lists' order: `fecha_unix` descending, then the id's bytes descending,
// then the key's ascending.
bool antes_en_lista(const LugarDeuda& a, const LugarDeuda& b) {
  if (a.fecha_unix != b.fecha_unix) return a.fecha_unix > b.fecha_unix;
  if (a.id != b.id) return a.id > b.id;
  return a.clave < b.clave;
}

LugarDeuda lugar_de(std::span<const std::uint8_t> clave, const VentaResumida& v) {
  return LugarDeuda{v.fecha_unix, std::string(v.id), Bytes(clave.begin(), clave.end())};
}

// The rows of `antes` moved along to what the lists hold now: the rows of the
// sales written since its mark taken out, and those sales' debt rows now put
// in at their places; the rest is taken as it stands. None when the store
// cannot say which sales were written since (then every row is read). The
// rows read fail as reading every row would: a sale that does not decode
// first, else the first row in the lists' order that gives no debt row.
Resultado<std::optional<CacheDeudas>> mover_filas(const Ledger& ledger, std::uint64_t g,
                                                  const CacheDeudas& antes) {
  if (!antes.marca || !antes.filas || !antes.sellos || !antes.lugares ||
      antes.filas->size() != antes.sellos->size() || antes.filas->size() != antes.lugares->size()) {
    return std::optional<CacheDeudas>();
  }
  const std::optional<std::vector<Bytes>> cambiadas = ledger.ventas_cambiadas_desde(*antes.marca);
  const std::optional<IndicesVentas::Marca> marca = ledger.marca_listas();
  if (!cambiadas || !marca) return std::optional<CacheDeudas>();
  struct Nueva {
    LugarDeuda lugar;
    std::uint64_t sello = 0;
    FilaDeuda fila;
  };
  std::vector<Nueva> nuevas;
  std::optional<std::pair<LugarDeuda, UIError>> fallo;
  VELMORA_PROBAR(mapear_error(ledger.recorrer_filas_de(
      ListaVentas::Deudas, *cambiadas, [&](std::span<const std::uint8_t> clave, const VentaResumida& v) {
        LugarDeuda lugar = lugar_de(clave, v);
        auto fila = fila_deuda(v);
        if (!fila) {
          if (!fallo || antes_en_lista(lugar, fallo->first)) {
            fallo.emplace(std::move(lugar), std::move(fila).error());
          }
          return true;
        }
        if (!*fila) fallo_interno("buscar_deudas: una deuda del resumen no da fila de deuda");
        nuevas.push_back(Nueva{std::move(lugar), v.sello, std::move(**fila)});
        return true;
      })));
  if (fallo) return std::unexpected(std::move(fallo->second));
  const auto cambiada = [&](const LugarDeuda& l) {
    return std::ranges::binary_search(*cambiadas, l.clave);
  };
  if (nuevas.empty() && std::ranges::none_of(*antes.lugares, cambiada)) {
    // No debt among the sales written: the rows stand as they are.
    return std::optional<CacheDeudas>(CacheDeudas{g, antes.filas, antes.sellos, marca, antes.lugares});
  }
  std::ranges::sort(nuevas, antes_en_lista, &Nueva::lugar);
  const std::size_t n = antes.filas->size() + nuevas.size();
  auto filas = std::make_shared<std::vector<FilaDeuda>>();
  auto sellos = std::make_shared<std::vector<std::uint64_t>>();
  auto lugares = std::make_shared<std::vector<LugarDeuda>>();
  filas->reserve(n);
  sellos->reserve(n);
  lugares->reserve(n);
  std::size_t j = 0;
  // The new rows that come before `hasta` (all that are left, for none).
  const auto poner_nuevas = [&](const LugarDeuda* hasta) {
    for (; j < nuevas.size() && (hasta == nullptr || antes_en_lista(nuevas[j].lugar, *hasta)); ++j) {
      filas->push_back(std::move(nuevas[j].fila));
      sellos->push_back(nuevas[j].sello);
      lugares->push_back(std::move(nuevas[j].lugar));
    }
  };
  for (std::size_t i = 0; i < antes.filas->size(); ++i) {
    const LugarDeuda& l = (*antes.lugares)[i];
    if (cambiada(l)) continue;
    poner_nuevas(&l);
    filas->push_back((*antes.filas)[i]);
    sellos->push_back((*antes.sellos)[i]);
    lugares->push_back(l);
  }
  poner_nuevas(nullptr);
  if (*sellos == *antes.sellos) {
    // Rewritten as they were: the list kept is answered, as after a full read.
    return std::optional<CacheDeudas>(CacheDeudas{g, antes.filas, antes.sellos, marca, antes.lugares});
  }
  return std::optional<CacheDeudas>(
      CacheDeudas{g, Filas(std::move(filas)), Sellos(std::move(sellos)), marca, Lugares(std::move(lugares))});
}

// What the cache holds, whatever its generation.
std::optional<CacheDeudas> leer_cache(CacheDeudasCompartida& cache) {
  std::lock_guard lock(cache.mutex);
  return cache.cache;
}

void guardar_en_cache(CacheDeudasCompartida& cache, CacheDeudas nueva) {
  std::lock_guard lock(cache.mutex);
  cache.cache = std::move(nueva);
}

// Every debt row, newest first in the lists' order: `antes` moved along by
// the sales written since, when the store can say which (`mover_filas`),
// else every debt's row read (no record is read; one sale that does not
// decode fails the search, as a read of every sale would). The rows of
// `antes` whose record is unchanged (the
// same stamp) are taken again instead of built, and when every row is,
// `antes`' own list is answered: after a change only the records it touched
// cost more than reading their row.
Resultado<CacheDeudas> construir_filas(AppState& estado, std::uint64_t g,
                                       const std::optional<CacheDeudas>& antes) {
  const bool con_antes = antes && antes->filas && antes->sellos &&
                         antes->filas->size() == antes->sellos->size();
  std::unordered_map<std::uint64_t, std::size_t> previas;
  if (con_antes) {
    previas.reserve(antes->sellos->size());
    for (std::size_t i = 0; i < antes->sellos->size(); ++i) previas.emplace((*antes->sellos)[i], i);
  }
  // Each row's place in `antes`, or none for a row built here (in `hechas`).
  constexpr std::size_t kHecha = static_cast<std::size_t>(-1);
  auto sellos = std::make_shared<std::vector<std::uint64_t>>();
  auto lugares = std::make_shared<std::vector<LugarDeuda>>();
  std::vector<std::size_t> origen;
  std::vector<FilaDeuda> hechas;
  std::optional<UIError> fallo;
  std::optional<IndicesVentas::Marca> marca;
  {
    auto acceso = estado.base_datos->bloquear();
    if (antes) {
      VELMORA_LEER(movidas, mover_filas(*acceso, g, *antes));
      if (movidas) return std::move(*movidas);
    }
    marca = acceso->marca_listas();
    VELMORA_PROBAR(mapear_error(acceso->recorrer_lista(
        ListaVentas::Deudas, [&](std::span<const std::uint8_t> clave, const VentaResumida& v) {
          sellos->push_back(v.sello);
          if (marca) lugares->push_back(lugar_de(clave, v));
          if (const auto p = previas.find(v.sello); p != previas.end()) {
            origen.push_back(p->second);
            return true;
          }
          auto fila = fila_deuda(v);
          if (!fila) {
            fallo = std::move(fila).error();
            return false;
          }
          if (!*fila) fallo_interno("buscar_deudas: una deuda del resumen no da fila de deuda");
          origen.push_back(kHecha);
          hechas.push_back(std::move(**fila));
          return true;
        })));
  }
  if (fallo) return std::unexpected(std::move(*fallo));
  if (!marca) lugares.reset();
  if (con_antes && *antes->sellos == *sellos) {
    return CacheDeudas{g, antes->filas, antes->sellos, marca, Lugares(std::move(lugares))};
  }
  auto filas = std::make_shared<std::vector<FilaDeuda>>();
  filas->reserve(origen.size());
  std::size_t siguiente = 0;
  for (const std::size_t i : origen) {
    filas->push_back(i == kHecha ? std::move(hechas[siguiente++]) : (*antes->filas)[i]);
  }
  return CacheDeudas{g, Filas(std::move(filas)), Sellos(std::move(sellos)), marca,
                     Lugares(std::move(lugares))};
}

Resultado<Filas> filas_deuda(AppState& estado) {
  const std::uint64_t g = GENERACION_DEUDAS.load(std::memory_order_seq_cst);
  std::optional<CacheDeudas> antes = leer_cache(estado.cuentas->deudas);
  if (antes && antes->generacion == g && antes->filas) return antes->filas;
  VELMORA_LEER(nueva, construir_filas(estado, g, antes));
  Filas filas = nueva.filas;
  guardar_en_cache(estado.cuentas->deudas, std::move(nueva));
  return filas;
}

Resultado<BusquedaDeudasDto> buscar(AppState& estado, const std::optional<std::string>& texto,
                                    const std::optional<std::string>& situacion,
                                    const std::optional<std::string>& campo_fecha,
                                    const std::optional<std::string>& preset,
                                    std::optional<std::int64_t> desde,
                                    std::optional<std::int64_t> hasta,
                                    std::optional<std::uint32_t> pagina) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  VELMORA_LEER(filas, filas_deuda(estado));
  const FiltroDeudas filtro{
      .texto = normalizar_busqueda(texto.value_or(std::string())),
      .situacion = situacion.value_or(std::string()),
      .indice_tiempo = campo_fecha == "liquidacion" ? 1u : 0u,
      .periodo = rango_periodo(preset ? std::optional<std::string_view>(*preset) : std::nullopt,
                               desde, hasta),
  };
  std::vector<const FilaDeuda*> pasan;
  std::span<const FilaDeuda> restantes(*filas);
  while (const FilaDeuda* f = siguiente_deuda_filtrada(restantes, filtro)) pasan.push_back(f);
  return agrupar_deudas(pasan, pagina.value_or(1));
}

Resultado<DeudaDetalleDto> detalle(AppState& estado, const std::string& venta_id) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  std::optional<Venta> venta;
  {
    auto acceso = estado.base_datos->bloquear();
    VELMORA_LEER(leida, mapear_error(acceso->cargar_venta(venta_id)));
    venta = std::move(leida);
  }
  if (!venta) return std::unexpected(UIError("registro inexistente", "No se encontro el registro"));
  return detalle_de_venta(*venta);
}

}  // namespace

Respuesta buscar_deudas(AppState& estado, std::optional<std::string> texto,
                        std::optional<std::string> situacion,
                        std::optional<std::string> campo_fecha, std::optional<std::string> preset,
                        std::optional<std::int64_t> desde_unix,
                        std::optional<std::int64_t> hasta_unix,
                        std::optional<std::uint32_t> pagina) {
  return responder(convertir_resultado(buscar(estado, texto, situacion, campo_fecha, preset,
                                              desde_unix, hasta_unix, pagina)),
                   escribir_busqueda_deudas);
}

Respuesta detalle_deuda(AppState& estado, std::string venta_id) {
  return responder(convertir_resultado(detalle(estado, venta_id)), escribir_deuda_detalle);
}

}  // namespace velmora::comandos
