#include "comandos/deudas.hpp"

#include <atomic>
#include <expected>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "servicios/pasos.hpp"
#include "db/generacion_deudas.hpp"
#include "models/propagar.hpp"
#include "servicios/busqueda.hpp"
#include "servicios/conversiones_error.hpp"
#include "servicios/deudas_dto.hpp"
#include "servicios/filas_deuda.hpp"
#include "servicios/periodo.hpp"
#include "servicios/precondiciones.hpp"

namespace velmora::comandos {
namespace {

using Filas = std::shared_ptr<const std::vector<FilaDeuda>>;

// The cached rows when they are of generation `g`.
Filas filas_en_cache(CacheDeudasCompartida& cache, std::uint64_t g) {
  std::lock_guard lock(cache.mutex);
  if (cache.cache && cache.cache->generacion == g && cache.cache->filas) return cache.cache->filas;
  return nullptr;
}

void guardar_en_cache(CacheDeudasCompartida& cache, std::uint64_t g, Filas filas) {
  std::lock_guard lock(cache.mutex);
  cache.cache = CacheDeudas{g, std::move(filas)};
}

// Every debt row, from every sale newest first (the sales summary's rows:
// no record is read; one that does not decode fails the search, as a read of
// every sale would).
Resultado<Filas> construir_filas(AppState& estado) {
  auto filas = std::make_shared<std::vector<FilaDeuda>>();
  auto acceso = estado.base_datos->bloquear();
  VELMORA_LEER(resumen, mapear_error(acceso->resumen_ventas_integro()));
  Resultado<void> r;
  resumen->recorrer_recientes([&](std::span<const std::uint8_t>, const VentaResumida& v) {
    auto fila = fila_deuda(v);
    if (!fila) {
      r = std::unexpected(std::move(fila.error()));
      return false;
    }
    if (*fila) filas->push_back(std::move(**fila));
    return true;
  });
  VELMORA_PROBAR(r);
  return Filas(std::move(filas));
}

Resultado<Filas> filas_deuda(AppState& estado) {
  const std::uint64_t g = GENERACION_DEUDAS.load(std::memory_order_seq_cst);
  if (Filas hit = filas_en_cache(*estado.cache_deudas, g)) return hit;
  VELMORA_LEER(filas, construir_filas(estado));
  guardar_en_cache(*estado.cache_deudas, g, filas);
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
