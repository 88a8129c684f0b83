/*
 * Builds the debt search's rows from sales and picks those that match a filter. Names are
 * normalised once, when the row is built, so filtering is plain substring and number comparison.
 * Both walkers shorten the caller's span as they go, so calling again with the same span continues
 * after the last result.
 */
#include "servicios/cuentas/filas_deuda.hpp"

#include "servicios/comun/busqueda.hpp"
#include "servicios/comun/error_calculo.hpp"

namespace velmora {
namespace {

// The conditions add up: a row must pass the text, the state and the period. The text may appear
// in either the debt's name or the customer's.
bool pasa_filtro(const FilaDeuda& fila, const FiltroDeudas& filtro) {
  if (!filtro.texto.empty() && fila.nombre_normalizado.find(filtro.texto) == std::string::npos &&
      fila.cliente_normalizado.find(filtro.texto) == std::string::npos) {
    return false;
  }
  if (filtro.situacion == "abierta" && !fila.abierta) return false;
  if (filtro.situacion == "liquidada" && fila.abierta) return false;
  const std::int64_t t = fila.tiempos[filtro.indice_tiempo == 1 ? 1 : 0];
  if (filtro.periodo.desde && t < *filtro.periodo.desde) return false;
  // A time of 0 means not settled; without this test such a row would count as earlier than the
  // upper limit and slip in.
  if (filtro.periodo.hasta && (t == 0 || t > *filtro.periodo.hasta)) return false;
  return true;
}

}  // namespace

std::expected<std::optional<FilaDeuda>, UIError> fila_deuda(const VentaResumida& venta) {
  // An empty optional means "not a debt" and is a success, distinct from the error.
  if (venta.canal != "deuda") return std::optional<FilaDeuda>();
  FilaDeuda fila;
  fila.abierta = venta.es_cuenta_abierta();
  fila.abonos = venta.abonos_usd.value_or(Decimal());
  if (fila.abierta) {
    auto total = venta.lineas.total_usd();
    if (!total) return std::unexpected(error_de_calculo(total.error()));
    fila.total = *total;
    auto saldo = fila.total.restar(fila.abonos);
    if (!saldo) return std::unexpected(error_de_calculo(saldo.error()));
    if (saldo->signo() > 0) fila.saldo = *saldo;
  } else {
    fila.total = venta.total_usd;
  }
  fila.id = std::string(venta.id);
  fila.nombre = std::string(venta.etiqueta);
  fila.nombre_normalizado = normalizar_busqueda(venta.etiqueta);
  fila.cliente_normalizado = normalizar_busqueda(venta.cliente.value_or(std::string_view()));
  fila.tiempos = {venta.fecha_apertura_unix, venta.fecha_unix};
  return fila;
}

std::expected<std::optional<FilaDeuda>, UIError> siguiente_fila_deuda(
    std::span<const Venta>& restantes) {
  std::vector<PagoResumido> pagos;
  while (!restantes.empty()) {
    const Venta& venta = restantes.front();
    // Stepping on before the row is built means a failing sale is not met again on the next call.
    restantes = restantes.subspan(1);
    auto fila = fila_deuda(resumir_venta(venta, pagos));
    // Stops on an error or on a row; only sales that are not debts go round again.
    if (!fila || *fila) return fila;
  }
  return std::optional<FilaDeuda>();
}

// The pointer refers to the caller's list and lasts only as long as that list does.
const FilaDeuda* siguiente_deuda_filtrada(std::span<const FilaDeuda>& restantes,
                                          const FiltroDeudas& filtro) {
  while (!restantes.empty()) {
    const FilaDeuda* fila = &restantes.front();
    restantes = restantes.subspan(1);
    if (pasa_filtro(*fila, filtro)) return fila;
  }
  return nullptr;
}

}  // namespace velmora
