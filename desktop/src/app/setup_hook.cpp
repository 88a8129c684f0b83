#include "app/setup_hook.hpp"

#include <array>
#include <chrono>
#include <functional>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/watchdog.hpp"
#include "app/despacho_comando.hpp"
#include "comandos/preparacion.hpp"
#include "db/arboles.hpp"
#include "models/ajustes.hpp"
#include "models/fallo_interno.hpp"
#include "models/utf8.hpp"
#include "servicios/comun/conversiones_error.hpp"
#include "servicios/venta/textos_ventas.hpp"
#include "servicios/respaldos/carpeta.hpp"
#include "servicios/respaldos/temporales.hpp"
#include "shell/hilo.hpp"
#include "tasa_bcv/cache_tasa.hpp"
#include "tasa_bcv/cliente_http.hpp"
#include "tasa_bcv/refresco_tasa.hpp"
#include "tasa_bcv/tasa_almacenada.hpp"

namespace velmora {
namespace {

constexpr std::string_view kCarpetaAlmacen = "velmora_db";
constexpr std::string_view kAlmacenDeReserva = "../velmora_db";

class ErrorArranqueUI final : public ErrorArranque {
 public:
  explicit ErrorArranqueUI(UIError error) : error_(std::move(error)) {}
  std::string mostrar() const override { return mostrar_uierror(error_); }

 private:
  UIError error_;
};

struct TasaPorDefecto {
  std::string_view id;
  std::string_view nombre;
  std::int64_t porcentaje;
};

constexpr std::array<TasaPorDefecto, 3> kTasasPorDefecto = {{
    {"IVA-0", "Exento", 0},
    {"IVA-16", "Regular (16%)", 16},
    {"IVA-8", "Bajo (8%)", 8},
}};

}  // namespace

RutasAlmacen elegir_rutas_almacen(const std::optional<std::filesystem::path>& carpeta_datos) {
  RutasAlmacen rutas;
  rutas.elegida =
      carpeta_datos ? *carpeta_datos / kCarpetaAlmacen : std::filesystem::path(kAlmacenDeReserva);
  rutas.motor = es_utf8_valido(rutas.elegida.native()) ? rutas.elegida
                                                       : std::filesystem::path(kAlmacenDeReserva);
  return rutas;
}

std::expected<void, UIError> sembrar_tasas_impuestos(const Ledger& ledger) {
  // Nothing can be written: the first start with space seeds them, as the
  // tree is still empty and the business still not set up then.
  if (ledger.solo_lectura()) return {};
  auto arbol = ledger.arbol(Arbol::TasasImpuestos);
  if (!arbol) return std::unexpected(error_de_db(std::move(arbol.error())));
  {
    auto iter = arbol->iter();
    auto primera = iter.next();
    // An entry, or an entry that cannot be read: not a first start.
    if (primera.has_value()) return {};
  }
  auto config = ledger.cargar_config_negocio();
  if (!config) return std::unexpected(error_de_db(std::move(config.error())));
  if (config->has_value()) return {};
  for (const TasaPorDefecto& d : kTasasPorDefecto) {
    const TasaImpuesto tasa{std::string(d.id), std::string(d.nombre),
                            Decimal::desde_entero(d.porcentaje)};
    const std::span<const std::uint8_t> clave(reinterpret_cast<const std::uint8_t*>(d.id.data()),
                                              d.id.size());
    auto insertado = arbol->insert(clave, codificar_tasa_impuesto(tasa));
    if (!insertado) return std::unexpected(error_de_db(error_almacenamiento(insertado.error())));
  }
  return {};
}

void quitar_temporales_de_respaldos(const std::optional<std::filesystem::path>& carpeta_datos) {
  // The folders the backup folder may be (carpeta.hpp), where they exist:
  // finding it would create it, and a start need not.
  BasesRespaldo bases = bases_del_proceso();
  if (carpeta_datos) bases.alternativa = *carpeta_datos;
  if (bases.ejecutable) quitar_temporales_de_otras_corridas(*bases.ejecutable / kCarpetaRespaldos);
  quitar_temporales_de_otras_corridas(bases.alternativa / kCarpetaRespaldos);
}

std::expected<std::shared_ptr<AppState>, UIError> preparar_estado(Aplicacion& aplicacion) {
  const RutasAlmacen rutas = elegir_rutas_almacen(aplicacion.carpeta_datos());
  if (aplicacion.carpeta_datos()) {
    // A folder that cannot be made is reported by the engine below, if it matters.
    std::error_code ignorado;
    std::filesystem::create_directories(*aplicacion.carpeta_datos(), ignorado);
  }
  auto ledger = Ledger::abrir(rutas.motor);
  if (!ledger) return std::unexpected(error_de_db(std::move(ledger.error())));
  if (auto sembrado = sembrar_tasas_impuestos(*ledger); !sembrado) {
    return std::unexpected(std::move(sembrado.error()));
  }
  auto base_datos = base_datos_del_programa(std::move(*ledger));
  quitar_temporales_de_respaldos(aplicacion.carpeta_datos());

  // Beside the chosen path even when the engine got the fallback.
  std::filesystem::path ruta_cache = ruta_cache_tasa(rutas.elegida);

  auto cliente = ClienteHttp::construir();
  if (!cliente) return std::unexpected(error_de_red(cliente.error()));
  auto cliente_http = std::make_shared<ClienteHttp>(std::move(*cliente));

  std::optional<TasaActual> inicial;
  if (auto cache = leer_cache_tasa(ruta_cache)) {
    inicial = tasa_de_cache(std::move(*cache));
  } else {
    inicial = tasa_de_ultimo_evento(*base_datos);
  }
  auto servicio_tasa = std::make_shared<ServicioTasa>(
      std::move(ruta_cache), std::move(cliente_http), base_datos, std::move(inicial));

  // The process ends without closing the store: one flush when the window
  // closes keeps every write that was acknowledged to the page. Its failure
  // has no one left to tell.
  aplicacion.al_terminar([base_datos] {
    const BaseDatos::Acceso acceso = base_datos->bloquear();
    (void)acceso->flush();
  });

  auto estado = std::make_shared<AppState>();
  estado->base_datos = std::move(base_datos);
  estado->servicio_tasa = std::move(servicio_tasa);
  aplicacion.estado().gestionar(estado);
  return estado;
}

void iniciar_refresco(Aplicacion& aplicacion, std::shared_ptr<ServicioTasa> servicio) {
  // The task runs inside the runtime, which outlives it (a runtime that goes
  // away first ends every sleep and waits for its tasks).
  RuntimeAsincrono* runtime = &aplicacion.runtime();
  iniciar_refresco_tasa(
      std::move(servicio), consulta_tasa_de(aplicacion),
      [runtime](std::chrono::seconds pausa) { return runtime->dormir(pausa); },
      [runtime](std::function<void()> tarea) { runtime->lanzar(std::move(tarea)); });
}

std::expected<void, std::unique_ptr<ErrorArranque>> setup_hook(
    const std::shared_ptr<Aplicacion>& aplicacion) {
  auto estado = preparar_estado(*aplicacion);
  if (!estado) return std::unexpected(error_de_arranque(std::move(estado.error())));

  iniciar_refresco(*aplicacion, (*estado)->servicio_tasa);

  // The state the first lists and searches need is made off the window's
  // thread while the page loads, so that they do not read every sale.
  if (!lanzar_hilo_suelto(
          [compartido = *estado] { comandos::preparar_consultas(*compartido); })) {
    fallo_interno("failed to spawn thread");
  }

  if (!lanzar_hilo_suelto(
          [aplicacion, ultimo = (*estado)->ultimo] { heartbeat_watchdog(aplicacion, ultimo); })) {
    fallo_interno("failed to spawn thread");
  }
  return {};
}

std::unique_ptr<ErrorArranque> error_de_arranque(UIError error) {
  return std::make_unique<ErrorArranqueUI>(std::move(error));
}

}  // namespace velmora
