#pragma once
// The JSON arrays of the lists over sales (the sales list's tickets, the
// accounts list's accounts) from the texts the store keeps beside the lists'
// rows (db/indices_ventas.hpp), and the writers of those texts that the
// program hands the store.
//
// Chosen by the figures of bench/tienda at 100,000 sales: a list that decoded
// its 2,000 sales and wrote about 4.5 MB of tickets cost 70–79 ms a call, and
// a texts kept in memory only made the first list after each start pay it
// again (225 ms p50, 891 ms p99, reading the sales cold). Written in the
// same batch as the sale they come from, a list's texts are read in one walk
// beside its rows, and no sale is decoded unless it has none.
//
// What must hold: a list joins exactly the texts its writer gives for the
// records it names, in its order, so the answer is byte for byte the one a
// read of those records gives; a row without a kept text (a sale the writer
// refused, one written by a store layer without these writers, the lists read
// from the summary) is read and written here, through the store layer.
//
// Thread safety: the functions take the store mutex for the walk; the writers
// are pure and shared by every copy of the store handle.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "db/base_datos.hpp"
#include "db/indices_ventas.hpp"
#include "db/ledger.hpp"
#include "json/json_escritor.hpp"
#include "json/ui_error.hpp"
#include "models/propagar.hpp"
#include "models/venta.hpp"

namespace velmora {

// The ticket and account writers of this program, for `Ledger::usar_textos`.
[[nodiscard]] std::shared_ptr<const EscritoresTextos> escritores_textos_listas();
// The store as the program uses it: `ledger` with this program's writers.
[[nodiscard]] std::shared_ptr<BaseDatos> base_datos_del_programa(Ledger ledger);

// What a list does with a row it meets.
enum class TomaLista { Tomar, Saltar, Parar };

// The JSON array of the rows of `lista` that `tomar` takes, in the lists'
// order, each the row's kept text or, without one, `escribir` of its sale;
// the first refusal of `escribir`, in the list's order, is the result. None
// when the tree does not hold, as a decodable value, a sale a row named (the
// rows were behind the tree): the caller then reads the list as it would
// without kept rows.
using EscribirVenta = std::function<std::expected<std::string, UIError>(const Venta&)>;
[[nodiscard]] std::expected<std::optional<std::string>, UIError> arreglo_de_textos(
    BaseDatos& base_datos, ListaVentas lista,
    const std::function<TomaLista(const VentaResumida&)>& tomar, const EscribirVenta& escribir);

// A list command's JSON array: the one its kept texts give (`guardado()`,
// an optional text, see `arreglo_de_textos`), else every element of
// `lista()` written by `escribir(escritor, elemento)`.
template <class Guardado, class Lista, class EscribirElemento>
std::expected<std::string, UIError> arreglo_guardado_o_leido(Guardado&& guardado, Lista&& lista,
                                                             EscribirElemento&& escribir) {
  VELMORA_LEER(texto, guardado());
  if (texto) return std::move(*texto);
  VELMORA_LEER(elementos, lista());
  EscritorJson e;
  e.abrir_arreglo();
  for (const auto& elemento : elementos) escribir(e, elemento);
  e.cerrar_arreglo();
  return std::move(e).terminar();
}

}  // namespace velmora
