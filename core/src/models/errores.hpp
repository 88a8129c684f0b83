#pragma once
// The errors of the store layer. `ErrorNegocio` is a business-rule violation
// (never stored, only carried and shown); `DbError` is the one error of every
// store operation, the backup writer and the restore, and may carry an
// `ErrorNegocio`. Their texts are what finally reaches the page.
//
// Thread safety: plain values that own what they carry; a const one may be
// read from many threads.
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include <kovra/kovra.hpp>

#include "models/codificacion.hpp"
#include "models/decimal.hpp"

namespace velmora {

struct ErrorNegocio {
  struct ProductoInexistente {};
  struct StockInsuficiente {
    Decimal disponible;
    Decimal solicitado;
  };
  struct CantidadInvalida {
    Decimal cantidad;
  };
  struct LoteVencido {
    std::int64_t caduco_unix = 0;
  };
  struct SkuDuplicado {
    std::string sku;
  };
  struct CapacidadNoActiva {
    std::uint16_t bits = 0;
  };
  struct NegocioYaInicializado {};
  struct NegocioNoInicializado {};
  struct CuentaInexistente {
    std::string id;
  };
  struct PagoInsuficiente {
    Decimal requerido;
    Decimal recibido;
  };
  struct FueraDeTurno {};

  using Tipo =
      std::variant<ProductoInexistente, StockInsuficiente, CantidadInvalida, LoteVencido,
                   SkuDuplicado, CapacidadNoActiva, NegocioYaInicializado, NegocioNoInicializado,
                   CuentaInexistente, PagoInsuficiente, FueraDeTurno>;
  Tipo tipo;

  template <class T>
  [[nodiscard]] bool es() const {
    return std::holds_alternative<T>(tipo);
  }
};

// Whether an engine error is the disk's lack of space (ENOSPC, or a quota
// reached): a write that found the disk full, or any write of a store that
// opened read-only for that reason.
[[nodiscard]] inline bool es_falta_de_espacio(const kovra::Error& error) {
  const auto* io = error.get_if<kovra::Error::Io>();
  return io != nullptr && io->error.kind() == kovra::IoErrorKind::StorageFull;
}

struct DbError {
  // An engine failure, kept as the engine error's display text (all that the
  // page and the logs ever show of it), and whether it was the disk's lack of
  // space (the page then tells the owner so in plain words).
  struct Almacenamiento {
    std::string texto;
    bool sin_espacio = false;
  };
  // A value that could not be decoded (or encoded).
  struct Serializacion {
    ErrorCodificacion error;
  };
  struct Negocio {
    ErrorNegocio error;
  };
  // A failed file operation, as the operating system's text (or a plain
  // message such as "Venta no encontrada").
  struct Io {
    std::string texto;
  };

  using Tipo = std::variant<Almacenamiento, Serializacion, Negocio, Io>;
  Tipo tipo;

  // Every kind, and the errors that the store wraps, convert implicitly so
  // that `return std::unexpected(DbError(e))` reads the same for all of them.
  DbError(Almacenamiento e) : tipo(std::move(e)) {}                        // NOLINT
  DbError(Serializacion e) : tipo(std::move(e)) {}                         // NOLINT
  DbError(Negocio e) : tipo(std::move(e)) {}                               // NOLINT
  DbError(Io e) : tipo(std::move(e)) {}                                    // NOLINT
  DbError(const kovra::Error& e)  // NOLINT
      : tipo(Almacenamiento{e.to_string(), es_falta_de_espacio(e)}) {}
  DbError(ErrorCodificacion e) : tipo(Serializacion{std::move(e)}) {}      // NOLINT
  DbError(ErrorNegocio e) : tipo(Negocio{std::move(e)}) {}                 // NOLINT

  template <class T>
  [[nodiscard]] bool es() const {
    return std::holds_alternative<T>(tipo);
  }
};

// "stock insuficiente: disponible 2.5, solicitado 3", ... (decimals in their
// text at their own scale, times in decimal digits, bits as "0b" and binary
// digits padded to ten characters).
[[nodiscard]] std::string texto_error_negocio(const ErrorNegocio& error);
// "fallo del almacenamiento embebido: {}", "fallo de serializacion binaria: {}",
// "violacion de negocio: {}" or "error de E/S: {}" with the carried text.
[[nodiscard]] std::string texto_db_error(const DbError& error);

}  // namespace velmora
