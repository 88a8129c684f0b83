#pragma once
// `TextosVentas`: the JSON text of each element of one list over sales (a
// ticket of the sales list, an account of the accounts list), kept between
// calls for the record it was written from, so that a list answers by
// joining texts and reads and writes only the records that changed.
//
// Chosen by the figures of bench/tienda at 100,000 sales: the sales list
// decoded 2,000 whole sales and wrote about 4.5 MB of tickets on every call
// (p50 70–79 ms, p99 up to 1.4 s, the allocation of it all), the accounts
// list decoded every open account. Kept in memory rather than in a tree of
// the store: each text is a pure function of one record, which the sales
// summary already follows batch by batch, and writing the texts to disk
// would cost every charge a second write for what a start makes again in
// one list's time.
//
// What must hold: a text is used only for the key and the summary's stamp
// (`VentaResumida::sello`) it was written for. A stamp names one reading of
// one record and is never given twice in the process, so a record rewritten,
// removed, read again after a write around the store layer, or a store
// opened again never meets a text of its former bytes. After each list only
// the texts that list used are kept (at most one list's worth of memory).
//
// Thread safety: none of its own; used only while the caller holds the
// store mutex (the stamps and the tree must be those of one moment).
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include <kovra/kovra.hpp>

#include "json/json_escritor.hpp"
#include "json/ui_error.hpp"
#include "models/propagar.hpp"
#include "models/venta.hpp"

namespace velmora {

class TextosVentas {
 public:
  // One element of the list: the record's key and its row's stamp.
  struct Elemento {
    std::span<const std::uint8_t> clave;
    std::uint64_t sello = 0;
  };
  using Escribir = std::function<std::expected<std::string, UIError>(const Venta&)>;

  // The JSON array of the elements in their order: each element's kept text
  // when it was written at its stamp, else `escribir` of the record read from
  // `ventas` (kept for the next list). The first refusal of `escribir`, in
  // the list's order, is the result. None when `ventas` does not hold, as a
  // decodable value, a record the summary named (the summary was behind):
  // the caller then reads the list as it would without kept texts.
  [[nodiscard]] std::expected<std::optional<std::string>, UIError> arreglo(
      const kovra::Tree& ventas, std::span<const Elemento> elementos, const Escribir& escribir);

  // How many texts were written (not found kept) since it was made.
  [[nodiscard]] std::uint64_t escritos() const { return escritos_; }

 private:
  struct Texto {
    std::uint64_t sello = 0;
    std::string json;
  };
  struct HashTexto {
    using is_transparent = void;
    std::size_t operator()(std::string_view t) const { return std::hash<std::string_view>{}(t); }
  };
  using Mapa = std::unordered_map<std::string, Texto, HashTexto, std::equal_to<>>;

  Mapa textos_;
  std::uint64_t escritos_ = 0;
};

// A list command's JSON array: the one its kept texts give (`guardado()`,
// an optional text, see `TextosVentas::arreglo`), else every element of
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
