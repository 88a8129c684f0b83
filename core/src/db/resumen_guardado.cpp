/*
 * Turns a short sale reading, or the error of a damaged value, into the bytes of one row and back,
 * and builds and checks the completion entry. `Salida` appends fields and `Entrada` takes them off
 * in the same order; nothing in a row names its fields, so writer and reader must change together,
 * along with `kVersionResumen`. Reading is strict: a sale's row with an invalid field or a byte
 * left over is refused whole.
 */
#include "db/resumen_guardado.hpp"

#include <cstring>

#include "models/utf8.hpp"

namespace velmora {
namespace {

// Row kinds (first byte).
constexpr std::uint8_t kFilaVenta = 0;
constexpr std::uint8_t kFilaDanada = 1;

// Flags of a sale's row (second byte).
constexpr std::uint8_t kEsCuenta = 1u << 0;
constexpr std::uint8_t kConCliente = 1u << 1;
constexpr std::uint8_t kConAbonos = 1u << 2;
constexpr std::uint8_t kIdPropio = 1u << 3;  // the id is not the key
constexpr std::uint8_t kConLineas = 1u << 4;
// The five flags together; the reader refuses a row with a bit outside them, such as 0x40, so a
// new flag has to be added here too.
constexpr std::uint8_t kBanderas = 0x1F;

// Eight low bytes of the magnitude, four high ones, the scale and the sign: 8 + 4 + 1 + 1.
constexpr std::size_t kLargoDecimal = 14;

std::string_view como_texto(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

class Salida {
 public:
  void u8(std::uint8_t v) { b_.push_back(v); }
  void u32(std::uint32_t v) { entero(v, 4); }
  void u64(std::uint64_t v) { entero(v, 8); }
  void i64(std::int64_t v) { u64(static_cast<std::uint64_t>(v)); }
  void decimal(const Decimal& d) {
    const Uint128 m = d.magnitud();
    u64(static_cast<std::uint64_t>(m));
    u32(static_cast<std::uint32_t>(m >> 64));
    u8(static_cast<std::uint8_t>(d.escala()));
    u8(d.es_negativo() ? 1 : 0);
  }
  void texto(std::string_view t) {
    u32(static_cast<std::uint32_t>(t.size()));
    b_.insert(b_.end(), t.begin(), t.end());
  }
  // A total that could not be computed keeps its error code: tag 0 is followed by a decimal (15
  // bytes in all), tag 1 by one code byte (2 in all).
  void total(const std::expected<Decimal, ErrorDecimal>& t) {
    u8(t ? 0 : 1);
    if (t) {
      decimal(*t);
    } else {
      u8(static_cast<std::uint8_t>(t.error()));
    }
  }
  Bytes terminar() && { return std::move(b_); }
  void reservar(std::size_t n) { b_.reserve(n); }

 private:
  void entero(std::uint64_t v, int n) {
    // Lowest byte first, whatever the machine's own order: 5481 is 0x1569 and starts 69 15.
    for (int i = 0; i < n; ++i) b_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  Bytes b_;
};

// Reads a row in place; every step refuses what runs past the bytes.
class Entrada {
 public:
  explicit Entrada(std::span<const std::uint8_t> b) : b_(b) {}
  bool fin() const { return pos_ == b_.size(); }
  std::optional<std::uint8_t> u8() {
    // `pos_` never passes the size, so the subtraction can't wrap; adding a huge length to `pos_`
    // instead could.
    if (b_.size() - pos_ < 1) return std::nullopt;
    return b_[pos_++];
  }
  std::optional<std::uint64_t> entero(std::size_t n) {
    if (b_.size() - pos_ < n) return std::nullopt;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t{b_[pos_ + i]} << (8 * i);
    pos_ += n;
    return v;
  }
  std::optional<std::int64_t> i64() {
    auto v = entero(8);
    if (!v) return std::nullopt;
    return static_cast<std::int64_t>(*v);
  }
  std::optional<Decimal> decimal() {
    // One check covers all 14 bytes, which is why the four reads below are dereferenced untested.
    if (b_.size() - pos_ < kLargoDecimal) return std::nullopt;
    const std::uint64_t bajo = *entero(8);
    const std::uint64_t alto = *entero(4);
    const std::uint8_t escala = *u8();
    const std::uint8_t signo = *u8();
    const Uint128 m = (static_cast<Uint128>(alto) << 64) | bajo;
    // Only what a Decimal can hold: no "-0", a sign of 0 or 1.
    if (signo > 1 || (signo == 1 && m == 0)) return std::nullopt;
    auto d = Decimal::desde_partes(m, signo == 1, escala);
    if (!d) return std::nullopt;
    return *d;
  }
  std::optional<std::string_view> texto() {
    auto n = entero(4);
    if (!n || b_.size() - pos_ < *n) return std::nullopt;
    const std::string_view t = como_texto(b_.subspan(pos_, *n));
    pos_ += *n;
    if (!es_utf8_valido(t)) return std::nullopt;
    return t;
  }
  std::optional<std::expected<Decimal, ErrorDecimal>> total() {
    auto tipo = u8();
    if (!tipo || *tipo > 1) return std::nullopt;
    if (*tipo == 0) {
      auto d = decimal();
      if (!d) return std::nullopt;
      return std::expected<Decimal, ErrorDecimal>(*d);
    }
    auto e = u8();
    // Codes above `NoFinito` are refused before the cast; an error added after it in the enum
    // would make its rows unreadable until this bound moves.
    if (!e || *e > static_cast<std::uint8_t>(ErrorDecimal::NoFinito)) return std::nullopt;
    return std::expected<Decimal, ErrorDecimal>(std::unexpected(static_cast<ErrorDecimal>(*e)));
  }

 private:
  std::span<const std::uint8_t> b_;
  std::size_t pos_ = 0;
};

}  // namespace

Bytes clave_fila_resumen(std::span<const std::uint8_t> clave) {
  Bytes k;
  k.reserve(clave.size() + 1);
  // The prefix keeps a row apart from the completion entry's 0x00 key, even for an empty sale key,
  // and leaves rows in the byte order of the sales' keys: "v1" becomes 01 76 31.
  k.push_back(kPrefijoFila);
  k.insert(k.end(), clave.begin(), clave.end());
  return k;
}

Bytes valor_completo_resumen() {
  Salida s;
  s.u32(kVersionResumen);
  s.u8(1);
  return std::move(s).terminar();
}

bool es_completo_resumen(std::span<const std::uint8_t> valor) {
  Entrada e(valor);
  const auto version = e.entero(4);
  const auto completo = e.u8();
  // For version 1 the only bytes accepted are 01 00 00 00 01; a shorter, longer or different value
  // counts as not complete.
  return version && *version == kVersionResumen && completo && *completo == 1 && e.fin();
}

Bytes codificar_fila_resumen(std::span<const std::uint8_t> clave, const VentaResumida& v) {
  const bool id_propio = v.id != como_texto(clave);
  const bool lineas = v.es_cuenta_abierta();
  std::uint8_t banderas = 0;
  if (v.es_cuenta) banderas |= kEsCuenta;
  if (v.cliente) banderas |= kConCliente;
  if (v.abonos_usd) banderas |= kConAbonos;
  if (id_propio) banderas |= kIdPropio;
  if (lineas) banderas |= kConLineas;
  Salida s;
  // Only an estimate to spare reallocations: a row with channel "venta", one "EFECTIVO" payment
  // and nothing optional reserves 64 + 5 + 16 = 85 bytes and fills 76.
  s.reservar(64 + v.etiqueta.size() + v.canal.size() + (v.cliente ? v.cliente->size() : 0) +
             (id_propio ? v.id.size() : 0) + 16 * v.pagos.size());
  s.u8(kFilaVenta);
  s.u8(banderas);
  s.u8(static_cast<std::uint8_t>(v.estado));
  s.i64(v.fecha_apertura_unix);
  s.i64(v.fecha_unix);
  s.decimal(v.total_usd);
  s.decimal(v.total_bs);
  if (v.abonos_usd) s.decimal(*v.abonos_usd);
  if (lineas) {
    s.total(v.lineas.total_usd());
    s.total(v.lineas.total_bs());
  }
  if (id_propio) s.texto(v.id);
  s.texto(v.etiqueta);
  s.texto(v.canal);
  if (v.cliente) s.texto(*v.cliente);
  s.u32(static_cast<std::uint32_t>(v.pagos.size()));
  for (const PagoResumido& p : v.pagos) s.texto(p.metodo);
  return std::move(s).terminar();
}

Bytes codificar_danada_resumen(const ErrorCodificacion& error) {
  Salida s;
  s.u8(kFilaDanada);
  s.texto(error.texto);
  return std::move(s).terminar();
}

Bytes fila_de_venta_resumen(std::span<const std::uint8_t> clave,
                            std::span<const std::uint8_t> valor,
                            std::vector<PagoResumido>& pagos) {
  // `pagos` is working storage lent by the caller; the row returned owns copies of the texts, so
  // the vector can be reused at once.
  auto leida = resumir_venta(valor, pagos);
  if (!leida) return codificar_danada_resumen(leida.error());
  return codificar_fila_resumen(clave, *leida);
}

std::optional<FilaResumen> leer_fila_resumen(std::span<const std::uint8_t> clave,
                                             std::span<const std::uint8_t> valor,
                                             std::vector<PagoResumido>& pagos) {
  // Reusing `pagos` invalidates the payments of the row read into it before, so a caller must
  // finish with one row before reading the next.
  pagos.clear();
  Entrada e(valor);
  const auto tipo = e.u8();
  if (!tipo) return std::nullopt;
  FilaResumen fila;
  if (*tipo == kFilaDanada) {
    // The error's text is any bytes the decoder wrote (it quotes what it read).
    auto n = e.entero(4);
    // The five bytes are the kind and the length; `n` being present proves there are at least that
    // many, so the subtraction can't wrap.
    if (!n || valor.size() - 5 != *n) return std::nullopt;
    fila.danada.texto = std::string(como_texto(valor.subspan(5)));
    return fila;
  }
  if (*tipo != kFilaVenta) return std::nullopt;
  const auto banderas = e.u8();
  const auto estado = e.u8();
  if (!banderas || (*banderas & ~kBanderas) != 0 || !estado || *estado >= kVariantesEstadoVenta) {
    return std::nullopt;
  }
  VentaResumida v;
  v.es_cuenta = (*banderas & kEsCuenta) != 0;
  v.estado = static_cast<EstadoVenta>(*estado);
  // Lines are kept for an open account, and only for one.
  if (((*banderas & kConLineas) != 0) != v.es_cuenta_abierta()) return std::nullopt;
  // Read in a run and tested together: a failed read leaves `pos_` within the bytes, so the later
  // ones can run before any is looked at.
  const auto apertura = e.i64();
  const auto fecha = e.i64();
  const auto usd = e.decimal();
  const auto bs = e.decimal();
  if (!apertura || !fecha || !usd || !bs) return std::nullopt;
  v.fecha_apertura_unix = *apertura;
  v.fecha_unix = *fecha;
  v.total_usd = *usd;
  v.total_bs = *bs;
  if ((*banderas & kConAbonos) != 0) {
    auto abonos = e.decimal();
    if (!abonos) return std::nullopt;
    v.abonos_usd = *abonos;
  }
  if ((*banderas & kConLineas) != 0) {
    auto lusd = e.total();
    auto lbs = e.total();
    if (!lusd || !lbs) return std::nullopt;
    v.lineas = LineasResumidas(*lusd, *lbs);
  }
  if ((*banderas & kIdPropio) != 0) {
    auto id = e.texto();
    if (!id) return std::nullopt;
    v.id = *id;
  } else {
    // The key is the id: it was a text when it was written.
    v.id = como_texto(clave);
    if (!es_utf8_valido(v.id)) return std::nullopt;
  }
  const auto etiqueta = e.texto();
  const auto canal = e.texto();
  if (!etiqueta || !canal) return std::nullopt;
  v.etiqueta = *etiqueta;
  v.canal = *canal;
  if ((*banderas & kConCliente) != 0) {
    auto cliente = e.texto();
    if (!cliente) return std::nullopt;
    v.cliente = *cliente;
  }
  const auto n_pagos = e.entero(4);
  // Each payment takes at least its length: a count beyond the bytes left is
  // refused before anything is reserved.
  if (!n_pagos || *n_pagos > valor.size()) return std::nullopt;
  for (std::uint64_t i = 0; i < *n_pagos; ++i) {
    auto metodo = e.texto();
    if (!metodo) return std::nullopt;
    pagos.push_back(PagoResumido{*metodo});
  }
  if (!e.fin()) return std::nullopt;
  // Taken after the loop because growing `pagos` may move its elements, and an earlier span would
  // then point at freed storage.
  v.pagos = pagos;
  fila.venta = v;
  return fila;
}

}  // namespace velmora
