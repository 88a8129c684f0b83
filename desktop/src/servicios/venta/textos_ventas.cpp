#include "servicios/venta/textos_ventas.hpp"

#include <array>
#include <atomic>
#include <span>
#include <vector>

#include "servicios/cuentas/cuenta.hpp"
#include "servicios/comun/conversiones_error.hpp"
#include "servicios/venta/ticket.hpp"

namespace velmora {
namespace {

// What the ticket and account writers write. Raise it with every change of
// a text either writes for some record (a member, its order, a number's
// form): stores completed with another version fill their texts again.
constexpr std::uint32_t kVersionTextos = 1;

std::optional<std::string> texto_ticket(const Venta& v) {
  auto t = construir_ticket(v, v.monto_recibido_bs, v.vuelto_bs);
  if (!t) return std::nullopt;
  return serializar_ticket(*t);
}

std::optional<std::string> texto_cuenta(const Venta& v) {
  auto c = construir_cuenta(v);
  if (!c) return std::nullopt;
  return serializar_cuenta(*c);
}

// A row of the answer without a kept text: where its text goes in the
// answer, its sale's key, and the text once written.
struct Hueco {
  std::size_t donde = 0;
  Bytes clave;
  std::string texto;
};

}  // namespace

std::shared_ptr<const EscritoresTextos> escritores_textos_listas() {
  static const std::shared_ptr<const EscritoresTextos> escritores =
      std::make_shared<const EscritoresTextos>(
          EscritoresTextos{kVersionTextos, texto_ticket, texto_cuenta});
  return escritores;
}

std::shared_ptr<BaseDatos> base_datos_del_programa(Ledger ledger) {
  ledger.usar_textos(escritores_textos_listas());
  return std::make_shared<BaseDatos>(std::move(ledger));
}

std::expected<std::optional<std::string>, UIError> arreglo_de_textos(
    BaseDatos& base_datos, ListaVentas lista,
    const std::function<TomaLista(const VentaResumida&)>& tomar, const EscribirVenta& escribir) {
  auto acceso = base_datos.bloquear();
  // The kept texts go straight into the answer; a row without one leaves
  // its place there (an offset) and its sale's key.
  // Room for about the last answer of this list at once: growing a string of
  // megabytes step by step costs more than the texts' own copy.
  static std::array<std::atomic<std::size_t>, 3> ultimo_largo{};
  std::atomic<std::size_t>& largo = ultimo_largo[static_cast<std::size_t>(lista) % 3];
  std::string salida;
  salida.reserve(largo.load(std::memory_order_relaxed) / 8 * 9 + 64);
  salida.push_back('[');
  std::vector<Hueco> huecos;
  std::size_t tomados = 0;
  VELMORA_PROBAR(mapear_error(acceso->recorrer_lista_con_textos(
      lista, [&](std::span<const std::uint8_t> clave, const VentaResumida& v,
                 std::optional<std::string_view> texto) {
        switch (tomar(v)) {
          case TomaLista::Parar:
            return false;
          case TomaLista::Saltar:
            return true;
          case TomaLista::Tomar:
            break;
        }
        if (tomados++ > 0) salida.push_back(',');
        if (texto) {
          salida.append(*texto);
        } else {
          huecos.push_back(Hueco{salida.size(), Bytes(clave.begin(), clave.end()), {}});
        }
        return true;
      })));
  salida.push_back(']');
  largo.store(salida.size(), std::memory_order_relaxed);
  if (huecos.empty()) return std::optional<std::string>(std::move(salida));
  // The rows without a text, in the list's order: the first that the tree
  // does not hold as the rows said, or that its writer refuses, decides.
  std::size_t bytes = salida.size();
  for (Hueco& h : huecos) {
    VELMORA_LEER(venta, mapear_error(acceso->venta_de_lista(h.clave)));
    if (!venta) return std::optional<std::string>();
    VELMORA_LEER(json, escribir(*venta));
    bytes += json.size();
    h.texto = std::move(json);
  }
  std::string completa;
  completa.reserve(bytes);
  std::size_t desde = 0;
  for (const Hueco& h : huecos) {
    completa.append(salida, desde, h.donde - desde);
    completa.append(h.texto);
    desde = h.donde;
  }
  completa.append(salida, desde);
  return std::optional<std::string>(std::move(completa));
}

}  // namespace velmora
