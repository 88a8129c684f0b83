#include "db/firmas.hpp"

#include <openssl/evp.h>

#include <array>
#include <charconv>
#include <string_view>

#include <fmt/format.h>

#include "models/fallo_interno.hpp"

namespace velmora {

namespace {

// The SHA-256 implementation fetched once for the process, and one digest
// context per thread set up again for each digest. `EVP_Digest` with
// `EVP_sha256()` looks the algorithm up and allocates a context on every
// call: about a microsecond, taken by every stock movement of a charge.
struct ContextoSha256 {
  ContextoSha256() : md(EVP_MD_CTX_new()) {}
  ~ContextoSha256() { EVP_MD_CTX_free(md); }
  ContextoSha256(const ContextoSha256&) = delete;
  ContextoSha256& operator=(const ContextoSha256&) = delete;
  EVP_MD_CTX* md;
};

const EVP_MD* algoritmo_sha256() {
  // Kept for the process: never freed, as OpenSSL's own built-in ones are not.
  static const EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

}  // namespace

DigestoSha256 digerir_sha256(std::span<const std::uint8_t> datos) {
  thread_local ContextoSha256 contexto;
  DigestoSha256 digesto{};
  unsigned int largo = 0;
  const EVP_MD* md = algoritmo_sha256();
  // A digest fails only when OpenSSL cannot allocate its context or has no
  // SHA-256 at all: neither is a condition of the data.
  if (md == nullptr || contexto.md == nullptr || EVP_DigestInit_ex2(contexto.md, md, nullptr) != 1 ||
      EVP_DigestUpdate(contexto.md, datos.data(), datos.size()) != 1 ||
      EVP_DigestFinal_ex(contexto.md, digesto.data(), &largo) != 1 || largo != digesto.size()) {
    fallo_interno("digerir_sha256: OpenSSL no calculo el digesto SHA-256");
  }
  return digesto;
}

DigestoSha256 digerir_sha256(std::string_view datos) {
  return digerir_sha256(
      std::span(reinterpret_cast<const std::uint8_t*>(datos.data()), datos.size()));
}

std::string hex_minusculas(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigitos[] = "0123456789abcdef";
  std::string texto(bytes.size() * 2, '0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    texto[2 * i] = kDigitos[bytes[i] >> 4];
    texto[2 * i + 1] = kDigitos[bytes[i] & 0x0F];
  }
  return texto;
}

std::expected<std::string, ErrorDecimal> texto_firmado_venta(const Venta& venta) {
  const LineasVenta& l = venta.lineas;
  auto usd = l.total_usd();
  if (!usd) return std::unexpected(usd.error());
  auto bs = l.total_bs();
  if (!bs) return std::unexpected(bs.error());
  const std::size_t n = l.skus.size();
  if (l.cantidades.size() < n || l.precios_usd.size() < n || l.tasas_bloqueadas.size() < n) {
    fallo_interno("texto_firmado_venta: listas de lineas de largos distintos");
  }
  std::string texto = fmt::format("{}|{}|{}|{}|", venta.id, texto_decimal(*usd), texto_decimal(*bs),
                                  texto_estado_venta(venta.estado));
  for (std::size_t i = 0; i < n; ++i) {
    texto += l.skus[i].como_texto();
    texto += texto_decimal(l.cantidades[i]);
    texto += texto_decimal(l.precios_usd[i]);
    texto += texto_decimal(l.tasas_bloqueadas[i]);
    texto += '#';
  }
  return texto;
}

std::expected<std::string, ErrorDecimal> calcular_firma_venta(const Venta& venta) {
  auto texto = texto_firmado_venta(venta);
  if (!texto) return std::unexpected(texto.error());
  return hex_minusculas(digerir_sha256(*texto));
}

std::string texto_firmado_evento_tasa(const EventoTasaBcv& evento) {
  return fmt::format("{}|{}|{}", texto_decimal(evento.valor), evento.fecha_unix,
                     evento.fuente_usada());
}

std::string calcular_firma_evento_tasa(const EventoTasaBcv& evento) {
  return hex_minusculas(digerir_sha256(texto_firmado_evento_tasa(evento)));
}

std::string texto_firmado_movimiento(const MovimientoStock& movimiento) {
  // Put together by hand, at its size: every line of a charge signs one.
  const std::string cantidad = texto_decimal(movimiento.cantidad);
  const std::string_view tipo = texto_tipo_movimiento(movimiento.tipo);
  std::array<char, 24> fecha{};  // an i64 takes up to 20 characters
  const auto fin =
      std::to_chars(fecha.data(), fecha.data() + fecha.size(), movimiento.fecha_unix).ptr;
  const std::string_view fecha_texto(fecha.data(), static_cast<std::size_t>(fin - fecha.data()));
  std::string texto;
  texto.reserve(movimiento.id.size() + movimiento.sku.size() + cantidad.size() + tipo.size() +
                fecha_texto.size() + 4);
  for (const std::string_view parte :
       {std::string_view(movimiento.id), std::string_view(movimiento.sku),
        std::string_view(cantidad), tipo}) {
    texto += parte;
    texto += '|';
  }
  texto += fecha_texto;
  return texto;
}

std::string calcular_firma_movimiento(const MovimientoStock& movimiento) {
  return hex_minusculas(digerir_sha256(texto_firmado_movimiento(movimiento)));
}

std::string calcular_firma_redondeo(const Redondeo& redondeo) {
  Redondeo sin_firma = redondeo;
  sin_firma.firma_sha256.clear();
  return hex_minusculas(digerir_sha256(codificar_redondeo(sin_firma)));
}

std::string calcular_firma_anulacion(const Anulacion& anulacion) {
  Anulacion sin_firma = anulacion;
  sin_firma.firma_sha256.clear();
  return hex_minusculas(digerir_sha256(codificar_anulacion(sin_firma)));
}

}  // namespace velmora
