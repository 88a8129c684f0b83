#pragma once
// The replacement of the store's trees by a verified backup, all or nothing:
// the current contents of the fifteen trees are read and kept first; then each
// section's tree is emptied and refilled in file order, and the store flushed.
// When an engine step fails midway, every tree touched so far is emptied and
// refilled with what it held before, and the first failure is returned: a
// restore never leaves a mix of two stores.
//
// The engine steps go through `ArbolesRestauracion` so that a test can make
// one of them fail at a chosen point; the program uses `ArbolesMotor`.
//
// Thread safety: an `ArbolesMotor` is used by one thread at a time; callers
// hold the store mutex for the whole replacement.
#include <expected>
#include <string_view>
#include <vector>

#include <kovra/kovra.hpp>

#include "db/respaldo_escritor.hpp"
#include "db/respaldo_lector.hpp"
#include "models/errores.hpp"

namespace velmora {

class ArbolesRestauracion {
 public:
  virtual ~ArbolesRestauracion() = default;
  // Every entry of the tree in ascending key order; an entry that cannot be
  // read is an error (nothing may be left out of what a rollback puts back).
  [[nodiscard]] virtual std::expected<std::vector<EntradaRespaldo>, DbError> leer(
      std::string_view arbol) = 0;
  [[nodiscard]] virtual std::expected<void, DbError> vaciar(std::string_view arbol) = 0;
  [[nodiscard]] virtual std::expected<void, DbError> insertar(std::string_view arbol,
                                                              const EntradaRespaldo& entrada) = 0;
  [[nodiscard]] virtual std::expected<void, DbError> flush() = 0;
};

// The steps on the engine's trees; failures are `Almacenamiento`.
class ArbolesMotor final : public ArbolesRestauracion {
 public:
  explicit ArbolesMotor(kovra::Db db) : db_(std::move(db)) {}
  [[nodiscard]] std::expected<std::vector<EntradaRespaldo>, DbError> leer(
      std::string_view arbol) override;
  [[nodiscard]] std::expected<void, DbError> vaciar(std::string_view arbol) override;
  [[nodiscard]] std::expected<void, DbError> insertar(std::string_view arbol,
                                                      const EntradaRespaldo& entrada) override;
  [[nodiscard]] std::expected<void, DbError> flush() override;

 private:
  kovra::Db db_;
};

// `contenido` must name each of the fifteen trees once (as every content that
// `leer_respaldo` accepts does); anything else is a fault of the caller and ends
// the process.
[[nodiscard]] std::expected<void, DbError> reemplazar_arboles(ArbolesRestauracion& arboles,
                                                              const ContenidoRespaldo& contenido);

}  // namespace velmora
