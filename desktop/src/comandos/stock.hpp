#pragma once
// Stock moved outside the till, the bakery batches and the stock traffic
// light. Every command runs the set-up guard first; none needs a shift.
//
// - `compra_stock`, `reducir_stock`, `registrar_merma`: the quantity (above
//   0) added to or taken from the product's stock by one signed movement of
//   the ledger ("Compra", "Ajuste", "Merma"), through the store's
//   `aplicar_movimiento`, which refuses a stock below 0 before any write;
//   the movement and the product are written as one batch and flushed once.
//   They answer the new stock as decimal text: the stock the movement
//   computed, read with the product under the same hold of the store, so a
//   catalogue that fails to load afterwards cannot turn a stock change
//   already made into an error.
// - `registrar_merma` with "loteId": the batch is read and checked (it exists,
//   it is a batch of this product, it holds the quantity) with the product
//   before anything is written; the lowered batch, the movement and the
//   stock are then written as one batch: all of them or none.
// - `crear_lote`: needs the perishable capability; a quantity above 0 and an
//   expiry after the present second; the product is read first, then the
//   batch, its movement and the stock are written as one batch. It answers
//   the new batch id.
// - `listar_lotes`: every batch, by id, expired and emptied ones included.
// - `obtener_semaforo_stock`, `guardar_semaforo_stock`: the two thresholds
//   (5 and 15 until the first save; red at least 1, yellow above red).
//
// Thread safety: run by the frame on the main thread; the store mutex is
// taken for each step and let go between steps.
#include <cstdint>
#include <optional>
#include <string>

#include "servicios/app_state.hpp"
#include "servicios/comun/respuesta.hpp"

namespace velmora::comandos {

[[nodiscard]] Respuesta compra_stock(AppState& estado, std::string sku, std::string cantidad);
[[nodiscard]] Respuesta reducir_stock(AppState& estado, std::string sku, std::string cantidad);
[[nodiscard]] Respuesta registrar_merma(AppState& estado, std::string sku, std::string cantidad,
                                        std::optional<std::string> lote_id);
[[nodiscard]] Respuesta crear_lote(AppState& estado, std::string sku, std::string cantidad,
                                   std::int64_t caduce_unix);
[[nodiscard]] Respuesta listar_lotes(AppState& estado);
[[nodiscard]] Respuesta obtener_semaforo_stock(AppState& estado);
[[nodiscard]] Respuesta guardar_semaforo_stock(AppState& estado, std::uint32_t rojo_max,
                                               std::uint32_t amarillo_max);

}  // namespace velmora::comandos
