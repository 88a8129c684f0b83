#pragma once
// `Venta`: a sale, a customer account (tab), a debt, a credit balance or a
// part payment on an account, under its `id` in the tree of sales; with its
// lines (`LineasVenta`) and payments (`PagoVenta`). The stored form is the
// fields below in this order (see registros.md); the order is the format.
//
// Invariants of a decoded `Venta`: the five line lists `skus`, `nombres`,
// `cantidades`, `precios_usd` and `tasas_bloqueadas` have one length, and
// `modos_venta` is not longer (older records may hold fewer modes; a line past
// its end has no mode). A stored value that breaks them is refused as damaged.
//
// Thread safety: plain values; a const one may be read from many threads.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "models/codificacion.hpp"
#include "models/decimal.hpp"
#include "models/nombre.hpp"
#include "models/sku.hpp"

namespace velmora {

// Whether a customer account is still open. Stored as its index.
enum class EstadoVenta : std::uint32_t {
  Abierta = 0,
  Cerrada = 1,
};
inline constexpr std::uint32_t kVariantesEstadoVenta = 2;

// "Abierta" or "Cerrada": the text that enters the sale's signature.
[[nodiscard]] std::string_view texto_estado_venta(EstadoVenta estado);

// The lines of a sale as six parallel lists; line i is the i-th element of
// each.
struct LineasVenta {
  std::vector<Sku> skus;
  std::vector<Nombre> nombres;
  std::vector<Decimal> cantidades;        // in the unit of the line's sale mode
  std::vector<Decimal> precios_usd;       // unit price of that mode
  std::vector<Decimal> tasas_bloqueadas;  // Bs per dollar locked for the line
  std::vector<std::string> modos_venta;   // "unidad", "paquete" or a presentation

  struct Totales {
    Decimal total_usd;
    Decimal total_bs;
    std::size_t lineas = 0;
  };

  // Appends one line to each of the six lists.
  void agregar(const Sku& sku, const Nombre& nombre, const Decimal& cantidad,
               const Decimal& precio_usd, const Decimal& tasa_bloqueada, std::string modo);

  // Sum of quantity x price over the lines both lists hold; exact, zero when
  // empty. Fails only when the sum does not fit a decimal.
  [[nodiscard]] std::expected<Decimal, ErrorDecimal> total_usd() const;
  // Sum of quantity x price x the line's own locked rate, over the lines all
  // three lists hold; exact.
  [[nodiscard]] std::expected<Decimal, ErrorDecimal> total_bs() const;
  // Both totals and the number of lines (the length of `skus`) in one call.
  [[nodiscard]] std::expected<Totales, ErrorDecimal> totales() const;
};

// One payment of a sale.
struct PagoVenta {
  std::string metodo;
  std::string moneda;  // "BS" or "USD"
  Decimal monto_usd;
  Decimal monto_bs;
  std::optional<Decimal> tasa_cambio;
  std::optional<std::string> referencia;
};

struct Venta {
  std::string id;  // a version-4 UUID text
  std::string etiqueta;
  bool es_cuenta = false;
  EstadoVenta estado = EstadoVenta::Abierta;
  LineasVenta lineas;
  Decimal tasa_del_dia;
  Decimal total_usd;
  Decimal total_bs;
  Decimal monto_recibido_bs;
  Decimal vuelto_bs;
  std::vector<PagoVenta> pagos;
  std::optional<std::string> estado_vuelto;  // "PAGADO", "SIN_VUELTO" or "RETENIDO"
  std::optional<std::string> metodo_vuelto;
  std::optional<Decimal> monto_vuelto_usd;
  std::optional<Decimal> tasa_vuelto;
  std::int64_t fecha_apertura_unix = 0;
  std::int64_t fecha_unix = 0;
  std::string firma_sha256;
  std::string canal;  // what the record is: see below
  std::optional<std::string> cliente;
  std::optional<std::string> nota;
  std::optional<Decimal> abonos_usd;
  std::optional<Decimal> abonos_bs;
};

// `canal`, the kind of record a `Venta` is:
//   "venta"          a sale at the till, closed from its birth;
//   an account type  a customer account ("activa", or the type it was opened
//                    with), open while its tab runs, settled by its payment;
//   "deuda"          a debt: an account opened as one or turned into one;
//   "saldo_a_favor"  a credit balance that a settlement left: no lines, no
//                    money taken;
//   "abono"          a part payment taken on an account (`kCanalAbono`): no
//                    lines, closed, not an account; `total_usd` the dollars it
//                    lowered the account's due by, `total_bs` the bolivars it
//                    took, its payments, and the account's id in `nota`. A
//                    correction of the sum paid on an account is one of the
//                    difference, negative when it lowers the sum. The
//                    account's part payments and its settlement together
//                    make the account's lines.
inline constexpr std::string_view kCanalAbono = "abono";

[[nodiscard]] Bytes codificar_venta(const Venta& venta);
[[nodiscard]] Decodificado<Venta> decodificar_venta(std::span<const std::uint8_t> datos);
// Reads the 23 fields of a `Venta` from where `lector` stands (a sale nested
// in a longer record, as in `Anulacion`).
[[nodiscard]] Decodificado<Venta> leer_venta(Lector& lector);

// The fields of a `Venta`, for the records that hold one inline.
void volcar_venta(Medidor& salida, const Venta& venta);
void volcar_venta(Escritor& salida, const Venta& venta);

}  // namespace velmora
