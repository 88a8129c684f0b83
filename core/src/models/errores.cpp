/*
 * Turns the store's errors into the text shown to people, and recognises a full disk among file
 * errors. Each writer visits the error's variant with one lambda per kind, so a new kind without
 * its lambda does not compile. A business error inside a DbError is written by texto_error_negocio
 * first and then prefixed.
 */
#include "models/errores.hpp"
#include "models/falta_de_espacio.hpp"

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "models/cita_breve.hpp"

namespace velmora {
namespace {

// Joins several lambdas into one object whose call operator is overloaded by argument type, which
// is what std::visit needs to choose the branch.
template <class... F>
struct Casos : F... {
  using F::operator()...;
};
template <class... F>
Casos(F...) -> Casos<F...>;

}  // namespace

std::string texto_error_negocio(const ErrorNegocio& error) {
  using E = ErrorNegocio;
  return std::visit(
      Casos{
          [](const E::ProductoInexistente&) -> std::string {
            // The return type is spelled out because a bare literal would return const char*, and
            // std::visit requires the same type from each branch.
            return "producto inexistente en el catalogo";
          },
          [](const E::StockInsuficiente& e) {
            return fmt::format("stock insuficiente: disponible {}, solicitado {}",
                               texto_decimal(e.disponible), texto_decimal(e.solicitado));
          },
          [](const E::CantidadInvalida& e) {
            return fmt::format("cantidad invalida para producto de venta unitaria: {}",
                               texto_decimal(e.cantidad));
          },
          [](const E::LoteVencido& e) {
            return fmt::format("lote vencido: caduco en unix {}", e.caduco_unix);
          },
          [](const E::SkuDuplicado& e) {
            return fmt::format("sku duplicado en el catalogo: {}", cita_breve(e.sku));
          },
          [](const E::CapacidadNoActiva& e) {
            // The width of ten includes the "0b", leaving eight digits: bits 5 gives 0b00000101.
            // Values above 255 simply run longer.
            return fmt::format(
                "capacidad no activa en la configuracion del negocio: bits solicitados {:#010b}",
                e.bits);
          },
          [](const E::NegocioYaInicializado&) -> std::string {
            return "el negocio ya esta inicializado";
          },
          [](const E::NegocioNoInicializado&) -> std::string {
            return "el negocio no ha sido inicializado";
          },
          [](const E::CuentaInexistente& e) {
            return fmt::format("cuenta abierta inexistente o ya cerrada: {}", cita_breve(e.id));
          },
          [](const E::PagoInsuficiente& e) {
            return fmt::format("pago insuficiente: requerido {}, recibido {}",
                               texto_decimal(e.requerido), texto_decimal(e.recibido));
          },
          [](const E::FueraDeTurno&) -> std::string {
            return "operacion no permitida fuera del turno abierto";
          },
      },
      error.tipo);
}

// Io keeps only text, so the error is recognised by comparing it with the system's own message for
// a full disk or an exhausted quota. Text with a path or prefix added would not match.
bool es_io_sin_espacio(const DbError& error) {
  const auto* io = std::get_if<DbError::Io>(&error.tipo);
  if (io == nullptr) return false;
  for (int err : {ENOSPC, EDQUOT}) {
    if (io->texto == std::error_code(err, std::system_category()).message()) return true;
  }
  return false;
}

std::string texto_db_error(const DbError& error) {
  return std::visit(
      Casos{
          [](const DbError::Almacenamiento& e) {
            return fmt::format("fallo del almacenamiento embebido: {}", e.texto);
          },
          [](const DbError::Serializacion& e) {
            return fmt::format("fallo de serializacion binaria: {}", e.error.texto);
          },
          [](const DbError::Negocio& e) {
            return fmt::format("violacion de negocio: {}", texto_error_negocio(e.error));
          },
          [](const DbError::Io& e) { return fmt::format("error de E/S: {}", e.texto); },
      },
      error.tipo);
}

}  // namespace velmora
