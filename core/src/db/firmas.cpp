#include "db/firmas.hpp"

#include <openssl/evp.h>

#include <fmt/format.h>

#include "models/fallo_interno.hpp"

namespace velmora {

DigestoSha256 digerir_sha256(std::span<const std::uint8_t> datos) {
  DigestoSha256 digesto{};
  unsigned int largo = 0;
  // A one-shot digest fails only when OpenSSL cannot allocate its context or
  // has no SHA-256 at all: neither is a condition of the data.
  if (EVP_Digest(datos.data(), datos.size(), digesto.data(), &largo, EVP_sha256(), nullptr) != 1 ||
      largo != digesto.size()) {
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
  return fmt::format("{}|{}|{}|{}|{}", movimiento.id, movimiento.sku,
                     texto_decimal(movimiento.cantidad), texto_tipo_movimiento(movimiento.tipo),
                     movimiento.fecha_unix);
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
