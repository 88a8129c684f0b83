/*
 * Turns debt rows into one page of the search answer, and a stored sale into its detail. For the
 * search, rows are gathered by normalised name, each group is sorted and summed, then the groups
 * are sorted and only the requested page is moved out. The detail works from the full sale and
 * applies the same rule as the rows: an open debt is valued from its lines, a settled one from its
 * stored total. A decimal failure in either path ends it with an error, never a partial answer.
 */
#include "servicios/cuentas/deudas_dto.hpp"

#include <algorithm>
#include <map>
#include <string_view>
#include <utility>

#include "json/descripcion_dto.hpp"
#include "models/propagar.hpp"
#include "servicios/comun/error_calculo.hpp"
#include "servicios/venta/ticket.hpp"

namespace velmora {
namespace {

std::expected<Decimal, UIError> sumar(const Decimal& a, const Decimal& b) {
  auto r = a.sumar(b);
  if (!r) return std::unexpected(error_de_calculo(r.error()));
  return *r;
}

// A row's last time: when it was settled, else when it was opened.
std::int64_t ultima(const FilaDeuda& f) { return f.tiempos[1] > 0 ? f.tiempos[1] : f.tiempos[0]; }

// A settlement time below 1 becomes an absent `cierre_unix`.
DeudaItemDto item_de(const FilaDeuda& f) {
  return DeudaItemDto{
      .id = f.id,
      .nombre = f.nombre,
      .abierta = f.abierta,
      .apertura_unix = f.tiempos[0],
      .cierre_unix = f.tiempos[1] >= 1 ? std::optional<std::int64_t>(f.tiempos[1]) : std::nullopt,
      .total_usd = f.total,
      .abonos_usd = f.abonos,
      .saldo_usd = f.saldo,
  };
}

// Needs at least one row, because the group's name is read from the first.
std::expected<DeudorGrupoDto, UIError> grupo_de(std::vector<const FilaDeuda*> filas) {
  // Open debts of times 100 and 200 and a settled one of 300 come out as 200, 100, 300. Rows that
  // tie keep the order they came in.
  std::stable_sort(filas.begin(), filas.end(), [](const FilaDeuda* a, const FilaDeuda* b) {
    if (a->abierta != b->abierta) return a->abierta;
    return ultima(*a) > ultima(*b);
  });
  DeudorGrupoDto g;
  // Taken after the sort: when several spellings share a normalised name, the leading debt's is
  // shown.
  g.nombre = filas.front()->nombre;
  g.total_deudas = static_cast<std::uint32_t>(filas.size());
  for (const FilaDeuda* f : filas) {
    // Settled debts add to the history only. An open debt of 30 with 10 paid and a settled one of
    // 20 give a balance of 20 and a history of 50.
    if (f->abierta) {
      ++g.abiertas;
      VELMORA_LEER(saldo, sumar(g.saldo_usd, f->saldo));
      g.saldo_usd = saldo;
    }
    VELMORA_LEER(historico, sumar(g.historico_usd, f->total));
    g.historico_usd = historico;
    g.ultima_unix = std::max(g.ultima_unix, ultima(*f));
    g.deudas.push_back(item_de(*f));
  }
  return g;
}

}  // namespace

std::expected<BusquedaDeudasDto, UIError> agrupar_deudas(std::span<const FilaDeuda* const> filas,
                                                         std::uint32_t pagina) {
  // The keys are views into the rows' own strings, so the rows must outlive this map.
  std::map<std::string_view, std::vector<const FilaDeuda*>> por_nombre;
  for (const FilaDeuda* f : filas) por_nombre[f->nombre_normalizado].push_back(f);

  std::vector<DeudorGrupoDto> grupos;
  grupos.reserve(por_nombre.size());
  for (auto& [clave, miembros] : por_nombre) {
    VELMORA_LEER(g, grupo_de(std::move(miembros)));
    grupos.push_back(std::move(g));
  }
  std::stable_sort(grupos.begin(), grupos.end(), [](const DeudorGrupoDto& a, const DeudorGrupoDto& b) {
    if (a.abiertas != b.abiertas) return a.abiertas > b.abiertas;
    if (a.ultima_unix != b.ultima_unix) return a.ultima_unix > b.ultima_unix;
    return a.nombre < b.nombre;
  });

  BusquedaDeudasDto b;
  // Counted before paging, so both totals cover the whole search and not just the page.
  b.total_grupos = static_cast<std::uint32_t>(grupos.size());
  b.total_deudas = static_cast<std::uint32_t>(filas.size());
  // Page 0 must become 1 first, or the unsigned subtraction below would wrap round.
  b.pagina = pagina == 0 ? 1 : pagina;
  // 64-bit: the last page number times 50 does not fit 32 bits.
  const std::uint64_t inicio = (static_cast<std::uint64_t>(b.pagina) - 1) * kDeudoresPorPagina;
  // With 120 groups, page 3 starts at 100 and takes the last 20; page 4 starts at 150 and comes
  // back with no groups but the same totals.
  for (std::uint64_t i = inicio; i < grupos.size() && i < inicio + kDeudoresPorPagina; ++i) {
    b.grupos.push_back(std::move(grupos[i]));
  }
  return b;
}

std::expected<DeudaDetalleDto, UIError> detalle_de_venta(const Venta& venta) {
  DeudaDetalleDto d;
  d.id = venta.id;
  d.nombre = venta.etiqueta;
  d.abierta = venta.es_cuenta && venta.estado == EstadoVenta::Abierta;
  d.apertura_unix = venta.fecha_apertura_unix;
  if (venta.fecha_unix >= 1) d.cierre_unix = venta.fecha_unix;
  // The stored total is not read while the account is open.
  if (d.abierta) {
    auto total = venta.lineas.total_usd();
    if (!total) return std::unexpected(error_de_calculo(total.error()));
    d.total_usd = *total;
  } else {
    d.total_usd = venta.total_usd;
  }
  d.abonos_usd = venta.abonos_usd.value_or(Decimal());
  d.abonos_bs = venta.abonos_bs.value_or(Decimal());
  if (d.abierta) {
    auto saldo = d.total_usd.restar(d.abonos_usd);
    if (!saldo) return std::unexpected(error_de_calculo(saldo.error()));
    // An overpaid debt, say 30 with 35 paid, keeps the default balance of zero instead of showing
    // -5.
    if (saldo->signo() > 0) d.saldo_usd = *saldo;
  }
  d.nota = venta.nota;
  const LineasVenta& l = venta.lineas;
  // Stops at the shortest of the four lists read below, so uneven lists cannot be indexed past
  // their end.
  const std::size_t n =
      std::min({l.skus.size(), l.nombres.size(), l.cantidades.size(), l.precios_usd.size()});
  for (std::size_t i = 0; i < n; ++i) {
    auto subtotal = l.cantidades[i].multiplicar(l.precios_usd[i]);
    if (!subtotal) return std::unexpected(error_de_calculo(subtotal.error()));
    d.lineas.push_back({std::string(l.skus[i].como_texto()), std::string(l.nombres[i].como_texto()),
                        l.cantidades[i], l.precios_usd[i], *subtotal});
  }
  d.pagos = pagos_ticket_de(venta.pagos);
  d.estado_vuelto = venta.estado_vuelto;
  return d;
}

void escribir_busqueda_deudas(EscritorJson& e, const BusquedaDeudasDto& busqueda) {
  escribir_dto(e, busqueda);
}

void escribir_deuda_detalle(EscritorJson& e, const DeudaDetalleDto& detalle) {
  escribir_dto(e, detalle);
}

}  // namespace velmora
