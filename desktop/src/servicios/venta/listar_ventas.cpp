#include "servicios/venta/listar_ventas.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "db/arboles.hpp"
#include "models/propagar.hpp"
#include "servicios/comun/conversiones_error.hpp"
#include "servicios/venta/textos_ventas.hpp"
#include "servicios/venta/ticket.hpp"

namespace velmora {
namespace {

constexpr std::uint64_t kVentasListadas = 2000;

Resultado<std::vector<TicketDto>> tickets(BaseDatos& base_datos) {
  std::vector<Venta> ventas;
  {
    auto acceso = base_datos.bloquear();
    VELMORA_LEER(leidas, mapear_error(acceso->cargar_ventas(kVentasListadas)));
    ventas = std::move(leidas);
  }
  std::vector<TicketDto> salida;
  salida.reserve(ventas.size());
  std::span<const Venta> restantes(ventas);
  while (true) {
    VELMORA_LEER(t, siguiente_ticket(restantes));
    if (!t) break;
    salida.push_back(std::move(*t));
  }
  return salida;
}

// The sales list from the kept tickets (textos_ventas.hpp): the newest
// `kVentasListadas` sales as `cargar_ventas` takes them, open accounts left
// out as `siguiente_ticket` leaves them; none when the rows were behind the
// tree.
Resultado<std::optional<std::string>> tickets_guardados(BaseDatos& base_datos) {
  std::uint64_t vistas = 0;
  return arreglo_de_textos(
      base_datos, ListaVentas::Recientes,
      [&](const VentaResumida& v) {
        if (vistas++ >= kVentasListadas) return TomaLista::Parar;
        return v.es_cuenta_abierta() ? TomaLista::Saltar : TomaLista::Tomar;
      },
      [](const Venta& v) -> Resultado<std::string> {
        VELMORA_LEER(t, construir_ticket(v, v.monto_recibido_bs, v.vuelto_bs));
        return serializar_ticket(t);
      });
}

}  // namespace

Resultado<std::string> listar_ventas(BaseDatos& base_datos) {
  return arreglo_guardado_o_leido([&] { return tickets_guardados(base_datos); },
                                  [&] { return tickets(base_datos); }, serializar_ticket_dto);
}

}  // namespace velmora
