#pragma once
// Customer accounts (open tabs and debts) and their settlement. An account is
// a `Venta` with `es_cuenta` set, open until it is settled; its consumptions
// are its lines, named "consumo-{i}" by position, and its totals are always
// computed from them. Every command that changes an account answers its
// `CuentaDto`; every one that names an account refuses one that is missing,
// is a sale or is settled with "cuenta abierta inexistente o ya cerrada".
//
// - `abrir_cuenta`: needs the customer-accounts capability; the label is
//   trimmed and required; the type ("activa" by default), customer and note
//   are stored as sent.
// - `listar_cuentas`: the open accounts, newest id first; each account's text
//   is kept by the store beside its row, written with its record
//   (servicios/textos_ventas.hpp).
// - `agregar_consumo`: at the current rate; the same product in the same mode
//   adds to its line (keeping that line's price and rate); the stock is taken
//   out now, not at settlement (a product kept without stock is neither
//   checked nor taken out).
// - `eliminar_consumo`: the whole line, or part of it; the stock goes back
//   (a product gone from the catalogue, or kept without stock, gets nothing
//   back) and a perishable product's units go back to one of its batches.
// - `editar_cuenta`, `convertir_cuenta_a_deuda`: label, customer, note; the
//   second makes the account a debt ("deuda").
// - `abonar_cuenta`, `editar_abono_cuenta`: the payments on account, two running
//   sums (dollars and bolivars) that only lower what is due at settlement.
//   The page records a payment on account in dollars only; one recorded in both
//   sums would lower what is due twice. Each part payment is money of the
//   shift in which it is taken: besides the account's sums it is a record of
//   its own ("abono", models/venta.hpp) with its payments ("pagos", as the
//   till sends them; without them one in the first method of its currency),
//   added to the open shift's totals but not counted as a ticket. A
//   correction of the dollar sum is such a record of the difference. The
//   settlement charges what is still due, so an account's part payments and
//   its settlement make its lines.
// - `previsualizar_cierre_cuenta`: what is still due at a rate, nothing
//   written.
// - `cerrar_cuenta`: the settlement. Every check (account, rate, money,
//   payments) and every new id come before the first write; then the settled
//   account, a kept change as a rounding, the credit balance when the dollar
//   payments on account exceed the lines, and the open shift's totals. Answers
//   the ticket.
//
// Each command's writes (the account, its stock, movements and batches, a part
// payment's record, the rounding, the credit balance, the shift) are written
// as one batch with one flush: all of them or none, also after a crash.
//
// Thread safety: run by the frame on the main thread; each guard takes the
// store mutex by itself, then a body takes it for one step at a time, and
// the rate service's lock is never taken while the store mutex is held.
#include <optional>
#include <string>
#include <vector>

#include "servicios/app_state.hpp"
#include "servicios/comun/argumentos.hpp"
#include "servicios/comun/respuesta.hpp"

namespace velmora::comandos {

[[nodiscard]] Respuesta abrir_cuenta(AppState& estado, std::string etiqueta,
                                     std::optional<std::string> tipo,
                                     std::optional<std::string> cliente,
                                     std::optional<std::string> nota);
[[nodiscard]] Respuesta listar_cuentas(AppState& estado);
[[nodiscard]] Respuesta agregar_consumo(AppState& estado, std::string venta_id, std::string sku,
                                        std::string cantidad,
                                        std::optional<std::string> modo_venta);
[[nodiscard]] Respuesta cerrar_cuenta(AppState& estado, std::string venta_id,
                                      std::string monto_recibido_bs,
                                      std::optional<std::string> tasa_cobro,
                                      std::optional<std::vector<PagoTicketDto>> pagos,
                                      std::optional<ResolucionVueltoDto> resolucion_vuelto);
[[nodiscard]] Respuesta previsualizar_cierre_cuenta(AppState& estado, std::string venta_id,
                                                    std::optional<std::string> tasa_cobro);
[[nodiscard]] Respuesta eliminar_consumo(AppState& estado, std::string venta_id,
                                         std::string consumo_id,
                                         std::optional<std::string> cantidad);
[[nodiscard]] Respuesta abonar_cuenta(AppState& estado, std::string venta_id,
                                      std::optional<double> monto_usd,
                                      std::optional<double> monto_bs,
                                      std::optional<std::vector<PagoTicketDto>> pagos);
[[nodiscard]] Respuesta editar_abono_cuenta(AppState& estado, std::string venta_id,
                                            double nuevo_abono_usd);
[[nodiscard]] Respuesta editar_cuenta(AppState& estado, std::string venta_id,
                                      std::optional<std::string> etiqueta,
                                      std::optional<std::string> cliente,
                                      std::optional<std::string> nota);
[[nodiscard]] Respuesta convertir_cuenta_a_deuda(AppState& estado, std::string venta_id,
                                                 std::string cliente,
                                                 std::optional<std::string> nota);

}  // namespace velmora::comandos
