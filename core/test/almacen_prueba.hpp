#pragma once
// Test helper: a real store in a fresh folder under the system temporary
// folder, opened through `Ledger::abrir` and removed, with everything in it,
// when the helper goes. Also dumps a whole tree as (key, value) byte pairs, so
// that a test can say a tree is exactly as it was.
//
// Thread safety: one test thread.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/ledger.hpp"
#include "db/restauracion.hpp"
#include "models/fallo_interno.hpp"
#include "models/lote.hpp"
#include "models/producto.hpp"
#include "producto_prueba.hpp"

namespace velmora::prueba {

using Pares = std::vector<std::pair<Bytes, Bytes>>;
using Volcado = std::array<Pares, kNumArboles>;

// Every (key, value) of the tree in key order, as bytes.
inline Pares volcar_arbol(const Ledger& ledger, Arbol arbol) {
  Pares pares;
  auto t = ledger.arbol(arbol);
  if (!t) fallo_interno("volcar_arbol: no se abrio el arbol");
  kovra::Iter it = t->iter();
  while (auto item = it.next()) {
    if (!item->has_value()) fallo_interno("volcar_arbol: error del motor");
    pares.emplace_back((*item)->first.to_vec(), (*item)->second.to_vec());
  }
  return pares;
}

// Every tree of the store, in the fixed order of the trees: two dumps are
// equal exactly when the store holds the same bytes.
inline Volcado volcar_almacen(const Ledger& ledger) {
  Volcado v;
  for (std::size_t i = 0; i < kNumArboles; ++i) v[i] = volcar_arbol(ledger, static_cast<Arbol>(i));
  return v;
}

class AlmacenTemporal {
 public:
  AlmacenTemporal() {
    std::string plantilla = (std::filesystem::temp_directory_path() / "velmora_almacen.XXXXXX");
    if (mkdtemp(plantilla.data()) == nullptr) fallo_interno("AlmacenTemporal: mkdtemp fallo");
    carpeta_ = plantilla;
    abrir();
  }
  ~AlmacenTemporal() {
    ledger_.reset();
    std::error_code ec;
    std::filesystem::remove_all(carpeta_, ec);
    std::filesystem::remove(ruta_previa_restauracion(carpeta_), ec);
  }
  AlmacenTemporal(const AlmacenTemporal&) = delete;
  AlmacenTemporal& operator=(const AlmacenTemporal&) = delete;

  Ledger& ledger() { return *ledger_; }
  const std::filesystem::path& carpeta() const { return carpeta_; }

  // The writers of the kept lists' texts, handed to this store and to every
  // later open of it (none: no texts).
  void usar_textos(std::shared_ptr<const EscritoresTextos> escritores) {
    escritores_ = std::move(escritores);
    if (ledger_) ledger_->usar_textos(escritores_);
  }

  // Closes the store (until `reabrir`), so that another process may open it.
  void cerrar() { ledger_.reset(); }

  // Closes the store and opens it again from its files.
  void reabrir() {
    ledger_.reset();
    abrir();
  }

  // Every (key, value) of the tree in key order.
  Pares volcar(Arbol arbol) { return volcar_arbol(*ledger_, arbol); }
  // Every tree, in the fixed order of the trees.
  Volcado volcar_todo() { return volcar_almacen(*ledger_); }

  // Stores a product under its code, as the product commands do.
  void guardar(const Producto& p) {
    auto t = ledger_->arbol(Arbol::Productos);
    if (!t || !t->insert(p.sku.como_bytes(), codificar_producto(p))) {
      fallo_interno("AlmacenTemporal::guardar: fallo el motor");
    }
  }
  void guardar(const Lote& l) {
    auto t = ledger_->arbol(Arbol::Lotes);
    if (!t || !t->insert(std::span(reinterpret_cast<const std::uint8_t*>(l.id.data()), l.id.size()),
                         codificar_lote(l))) {
      fallo_interno("AlmacenTemporal::guardar: fallo el motor");
    }
  }

  // Stores raw bytes under a key, bypassing every encoder.
  void poner(Arbol arbol, std::string_view clave, std::string_view valor) {
    auto t = ledger_->arbol(arbol);
    if (!t || !t->insert(clave, valor)) fallo_interno("AlmacenTemporal::poner: fallo el motor");
  }

 private:
  void abrir() {
    auto l = Ledger::abrir(carpeta_);
    if (!l) fallo_interno("AlmacenTemporal: no se abrio el almacen: " + texto_db_error(l.error()));
    ledger_.emplace(std::move(*l));
    if (escritores_) ledger_->usar_textos(escritores_);
  }

  std::filesystem::path carpeta_;
  std::shared_ptr<const EscritoresTextos> escritores_;
  std::optional<Ledger> ledger_;
};

}  // namespace velmora::prueba
