#include "servicios/negocio/jornadas.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "db/arboles.hpp"
#include "models/propagar.hpp"
#include "models/tiempo_unix.hpp"
#include "models/venta.hpp"
#include "servicios/comun/conversiones_error.hpp"
#include "servicios/comun/identificadores.hpp"
#include "servicios/comun/textos.hpp"
#include "servicios/negocio/verificador_pin.hpp"

namespace velmora {
namespace {

// How many shifts the history shows.
constexpr std::uint64_t kHistoricoJornadas = 50;

// The most operators one shift names, active or in its relief list: more
// cashiers than a shop has tills, and each one is written on every ticket of
// the shift.
constexpr std::size_t kOperadoresPorJornada = 20;

UIError sin_jornada(std::string_view diagnostico = "No hay jornada abierta") {
  return UIError("sin jornada", std::string(diagnostico));
}

// The operators a shift names, each a name `crear_operador` would take
// (never blank), stored trimmed as that command stores them: a shift's
// operator is shown on every ticket of it.
Resultado<void> exigir_operadores(std::span<std::string> nombres) {
  for (std::string& nombre : nombres) {
    VELMORA_LEER(valido, nombre_de_operador(nombre));
    nombre = std::move(valido);
  }
  return {};
}

// A list of `n` operators for one shift, counted before any name is read.
Resultado<void> exigir_cupo(std::size_t n) {
  if (n <= kOperadoresPorJornada) return {};
  return std::unexpected(UIError(fmt::format("operadores fuera de rango: {}", n),
                                 fmt::format("Una jornada admite hasta {} operadores",
                                             kOperadoresPorJornada)));
}

// "JOR-{date}-{XXXXXX}": the UTC date of `inicio` (not the shop's local
// date) and the first six hex digits of a fresh random UUID, upper-cased.
Resultado<std::string> id_jornada(std::int64_t inicio) {
  VELMORA_LEER(seis, id_aleatorio("", 6));
  std::ranges::transform(seis, seis.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
  });
  const std::chrono::year_month_day dia{
      std::chrono::floor<std::chrono::days>(std::chrono::sys_seconds(std::chrono::seconds(inicio)))};
  return fmt::format("JOR-{:04}{:02}{:02}-{}", static_cast<int>(dia.year()),
                     static_cast<unsigned>(dia.month()), static_cast<unsigned>(dia.day()), seis);
}

// Appends each name of `nombres` that `relevo` does not hold yet.
void sumar_a_relevo(std::vector<std::string>& relevo, const std::vector<std::string>& nombres) {
  for (const std::string& nombre : nombres) {
    if (std::ranges::find(relevo, nombre) == relevo.end()) relevo.push_back(nombre);
  }
}

// --- store steps ----------------------------------------------------------

Resultado<std::optional<Jornada>> jornada_abierta(BaseDatos& base_datos) {
  auto acceso = base_datos.bloquear();
  return mapear_error(acceso->cargar_jornada_abierta());
}

Resultado<Jornada> exigir_jornada(BaseDatos& base_datos,
                                  std::string_view diagnostico = "No hay jornada abierta") {
  VELMORA_LEER(jornada, jornada_abierta(base_datos));
  if (!jornada) return std::unexpected(sin_jornada(diagnostico));
  return std::move(*jornada);
}

// Durable before it is answered, as a sale is (one flush): a shift answered
// as opened, staffed or closed is so after a crash or a power cut too.
Resultado<Jornada> guardar(BaseDatos& base_datos, Jornada jornada) {
  auto acceso = base_datos.bloquear();
  Tanda tanda;
  VELMORA_PROBAR(mapear_error(acceso->guardar_jornada(jornada, tanda)));
  VELMORA_PROBAR(mapear_error(acceso->asentar(std::move(tanda))));
  return jornada;
}

// The open customer accounts of the sales tree that still count against
// closing the shift, however many sales came after them: an account already
// turned into a debt does not. Read from the open accounts' totals the store
// keeps (one entry), else counted on their rows (no record is read); one
// sale that does not decode fails the count, as a read of every sale would.
Resultado<std::size_t> cuentas_pendientes(BaseDatos& base_datos) {
  auto acceso = base_datos.bloquear();
  VELMORA_LEER(totales, mapear_error(acceso->totales_cuentas()));
  if (totales) return static_cast<std::size_t>(totales->cuentas - totales->deudas);
  std::size_t n = 0;
  VELMORA_PROBAR(mapear_error(acceso->recorrer_lista(
      ListaVentas::CuentasAbiertas, [&](std::span<const std::uint8_t>, const VentaResumida& v) {
        if (v.canal != "deuda") ++n;
        return true;
      })));
  return n;
}

Resultado<std::vector<Jornada>> historico(BaseDatos& base_datos) {
  auto acceso = base_datos.bloquear();
  return mapear_error(acceso->cargar_jornadas(kHistoricoJornadas));
}

}  // namespace

Resultado<std::optional<Jornada>> obtener_jornada_actual(BaseDatos& base_datos) {
  return jornada_abierta(base_datos);
}

Resultado<std::vector<Jornada>> listar_historico_jornadas(BaseDatos& base_datos) {
  return historico(base_datos);
}

Resultado<Jornada> abrir_jornada(BaseDatos& base_datos, std::string operador,
                                 std::vector<std::string> operadores, const Decimal& tasa) {
  VELMORA_PROBAR(exigir_cupo(operadores.size()));
  VELMORA_PROBAR(exigir_operadores(std::span(&operador, 1)));
  VELMORA_PROBAR(exigir_operadores(operadores));
  VELMORA_LEER(abierta, jornada_abierta(base_datos));
  if (abierta) {
    return std::unexpected(UIError("jornada abierta", "Ya existe una jornada laboral abierta"));
  }
  Jornada j;
  j.inicioUnix = ahora_unix();
  VELMORA_LEER(id, id_jornada(j.inicioUnix));
  j.id = std::move(id);
  j.estado = "abierta";
  j.operadorInicial = operador;
  j.operadorActual = std::move(operador);
  j.operadoresActivos = operadores;
  j.operadoresRelevo = std::move(operadores);
  j.tasaInicio = tasa;
  return guardar(base_datos, std::move(j));
}

Resultado<Jornada> asignar_operadores_turno(BaseDatos& base_datos,
                                            std::vector<std::string> operadores) {
  VELMORA_PROBAR(exigir_cupo(operadores.size()));
  VELMORA_PROBAR(exigir_operadores(operadores));
  VELMORA_LEER(j, exigir_jornada(base_datos));
  sumar_a_relevo(j.operadoresRelevo, operadores);
  VELMORA_PROBAR(exigir_cupo(j.operadoresRelevo.size()));
  j.operadoresActivos = std::move(operadores);
  return guardar(base_datos, std::move(j));
}

Resultado<Jornada> relevar_operador_jornada(BaseDatos& base_datos, std::string operador) {
  VELMORA_PROBAR(exigir_operadores(std::span(&operador, 1)));
  VELMORA_LEER(j, exigir_jornada(base_datos));
  j.operadoresActivos = {operador};
  sumar_a_relevo(j.operadoresRelevo, j.operadoresActivos);
  VELMORA_PROBAR(exigir_cupo(j.operadoresRelevo.size()));
  j.operadorActual = std::move(operador);
  return guardar(base_datos, std::move(j));
}

Resultado<Jornada> cerrar_jornada(BaseDatos& base_datos, const Decimal& tasa) {
  VELMORA_LEER(pendientes, cuentas_pendientes(base_datos));
  if (pendientes > 0) {
    return std::unexpected(
        UIError(fmt::format("{} cuentas activas abiertas", pendientes),
                "Pase las cuentas a deuda (o liquide) antes de cerrar la jornada"));
  }
  VELMORA_LEER(j, exigir_jornada(base_datos, "No hay jornada abierta para cerrar"));
  j.estado = "cerrada";
  j.finUnix = ahora_unix();
  j.tasaFin = tasa;
  j.checksumSha256 = sha256_hex(j.id);
  return guardar(base_datos, std::move(j));
}

}  // namespace velmora
