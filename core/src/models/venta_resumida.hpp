#pragma once
// `VentaResumida`: a stored `Venta` as the lists and searches over every sale
// look at it — its identity, kind, times, stored totals, payments on account,
// label and customer, and the methods of its payments — read in place from
// its bytes, without building its lines or its payments.
//
// `resumir_venta` walks every field of the stored form (venta.hpp,
// registros.md) and checks each exactly as `decodificar_venta` does: it
// accepts the same byte strings and refuses the others with the same text,
// so whatever is built over the short reading holds for the records the full
// decoder would give.
//
// The lines' totals are read for an open customer account only (`es_cuenta`
// and `Abierta`): its stored totals are not kept up to date, its lines are.
// Asking another record for them is a fault of the caller's.
//
// Thread safety: plain values holding views; valid while the bytes (and the
// payments' list) they were read from are.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "models/codificacion.hpp"
#include "models/decimal.hpp"
#include "models/venta.hpp"

namespace velmora {

struct PagoResumido {
  std::string_view metodo;
};

// `LineasVenta::total_usd` and `total_bs` of an open account, as computed
// when it was read (a total beyond the decimal range keeps its error).
class LineasResumidas {
 public:
  LineasResumidas() = default;
  LineasResumidas(std::expected<Decimal, ErrorDecimal> usd, std::expected<Decimal, ErrorDecimal> bs)
      : leidas_(true), usd_(usd), bs_(bs) {}

  [[nodiscard]] bool leidas() const { return leidas_; }
  [[nodiscard]] std::expected<Decimal, ErrorDecimal> total_usd() const;
  [[nodiscard]] std::expected<Decimal, ErrorDecimal> total_bs() const;

 private:
  bool leidas_ = false;
  std::expected<Decimal, ErrorDecimal> usd_ = Decimal();
  std::expected<Decimal, ErrorDecimal> bs_ = Decimal();
};

struct VentaResumida {
  std::string_view id;
  std::string_view etiqueta;
  bool es_cuenta = false;
  EstadoVenta estado = EstadoVenta::Abierta;
  LineasResumidas lineas;  // an open account's only
  Decimal total_usd;
  Decimal total_bs;
  std::span<const PagoResumido> pagos;
  std::int64_t fecha_apertura_unix = 0;
  std::int64_t fecha_unix = 0;
  std::string_view canal;
  std::optional<std::string_view> cliente;
  std::optional<Decimal> abonos_usd;
  // The sales summary's stamp of the row this view was taken from (0 for a
  // view not taken from it): unique in the process, and a new one whenever
  // the row is read again, so that what was built from one record can be
  // kept and known to still be that record's.
  std::uint64_t sello = 0;

  [[nodiscard]] bool es_cuenta_abierta() const {
    return es_cuenta && estado == EstadoVenta::Abierta;
  }
};

// The stored sale `datos`; `pagos` is emptied and receives its payments. The
// result's views point into `datos` and `pagos`.
[[nodiscard]] Decodificado<VentaResumida> resumir_venta(std::span<const std::uint8_t> datos,
                                                        std::vector<PagoResumido>& pagos);

// The same view of a decoded sale (views into `venta` and `pagos`).
[[nodiscard]] VentaResumida resumir_venta(const Venta& venta, std::vector<PagoResumido>& pagos);

}  // namespace velmora
