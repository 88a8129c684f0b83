#include "tasa_bcv/cliente_http.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <new>

#include "models/fallo_interno.hpp"

namespace velmora {
namespace {

struct BorrarCurl {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// The body as it arrives, held to the limit.
struct Recepcion {
  std::string cuerpo;
  std::size_t limite = 0;
  bool excedido = false;
};

std::size_t recibir(char* datos, std::size_t tamano, std::size_t cantidad, void* usuario) {
  auto* recepcion = static_cast<Recepcion*>(usuario);
  const std::size_t largo = tamano * cantidad;
  if (largo > recepcion->limite - recepcion->cuerpo.size()) {
    recepcion->excedido = true;
    return 0;  // libcurl ends the transfer with a write error
  }
  try {
    recepcion->cuerpo.append(datos, largo);
  } catch (const std::bad_alloc&) {
    fallo_interno("sin memoria para el cuerpo HTTP");
  }
  return largo;
}

CURLcode global_init() {
  static CURLcode resultado = CURLE_FAILED_INIT;
  static std::once_flag una_vez;
  std::call_once(una_vez, [] { resultado = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return resultado;
}

ErrorHttp error_de_peticion(std::string_view direccion, std::vector<std::string> causas) {
  return ErrorHttp{fmt::format("error sending request for url ({})", direccion), std::move(causas)};
}

}  // namespace

std::expected<ClienteHttp, ErrorHttp> ClienteHttp::construir(OpcionesClienteHttp opciones) {
  const CURLcode inicio = global_init();
  if (inicio != CURLE_OK) {
    return std::unexpected(ErrorHttp{"builder error: the HTTP library could not be initialised",
                                     {curl_easy_strerror(inicio)}});
  }
  const curl_version_info_data* version = curl_version_info(CURLVERSION_NOW);
  if (version == nullptr || (version->features & CURL_VERSION_SSL) == 0) {
    return std::unexpected(ErrorHttp{"builder error: the HTTP library has no TLS support", {}});
  }
  return ClienteHttp(opciones);
}

std::expected<RespuestaHttp, ErrorHttp> ClienteHttp::get(std::string_view direccion) const {
  const std::string url(direccion);
  if (url.find('\0') != std::string::npos) {
    return std::unexpected(error_de_peticion(direccion, {"the address holds a null byte"}));
  }
  std::unique_ptr<CURL, BorrarCurl> curl(curl_easy_init());
  if (!curl) {
    return std::unexpected(error_de_peticion(direccion, {"the HTTP library gave no handle"}));
  }
  CURL* c = curl.get();
  Recepcion recepcion;
  recepcion.limite = opciones_.limite_cuerpo;
  char detalle[CURL_ERROR_SIZE] = {};
  const char* esquemas = opciones_.permitir_http ? "https,http" : "https";
  const auto milisegundos = static_cast<long>(opciones_.tiempo_total.count());

  bool preparado = curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detalle) == CURLE_OK;
  preparado = preparado && curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK;
  preparado = preparado && curl_easy_setopt(c, CURLOPT_HTTPGET, 1L) == CURLE_OK;
  preparado = preparado && curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  preparado = preparado && curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, esquemas) == CURLE_OK;
  preparado = preparado && curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, esquemas) == CURLE_OK;
  preparado = preparado && curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
  preparado =
      preparado && curl_easy_setopt(c, CURLOPT_MAXREDIRS, opciones_.max_redirecciones) == CURLE_OK;
  preparado = preparado && curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
  preparado = preparado && curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  preparado = preparado && curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, milisegundos) == CURLE_OK;
  preparado = preparado && curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, milisegundos) == CURLE_OK;
  preparado =
      preparado && curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE,
                                    static_cast<curl_off_t>(opciones_.limite_cuerpo)) == CURLE_OK;
  preparado = preparado && curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &recibir) == CURLE_OK;
  preparado = preparado && curl_easy_setopt(c, CURLOPT_WRITEDATA, &recepcion) == CURLE_OK;
  // An empty proxy turns off the proxies of the environment.
  if (!opciones_.proxy_del_entorno) {
    preparado = preparado && curl_easy_setopt(c, CURLOPT_PROXY, "") == CURLE_OK;
  }
  if (!preparado) {
    return std::unexpected(
        error_de_peticion(direccion, {"the HTTP library refused the request's settings"}));
  }

  const CURLcode resultado = curl_easy_perform(c);
  if (recepcion.excedido || resultado == CURLE_FILESIZE_EXCEEDED) {
    return std::unexpected(
        ErrorHttp{fmt::format("error decoding response body for url ({})", direccion),
                  {fmt::format("the body is larger than {} bytes", opciones_.limite_cuerpo)}});
  }
  if (resultado != CURLE_OK) {
    std::vector<std::string> causas{curl_easy_strerror(resultado)};
    if (detalle[0] != '\0' && causas.front() != detalle) causas.emplace_back(detalle);
    return std::unexpected(error_de_peticion(direccion, std::move(causas)));
  }

  RespuestaHttp respuesta;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &respuesta.estado);
  char* final = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &final) == CURLE_OK && final != nullptr) {
    respuesta.direccion_final = final;
  } else {
    respuesta.direccion_final = url;
  }
  respuesta.cuerpo = std::move(recepcion.cuerpo);
  return respuesta;
}

std::optional<ErrorHttp> error_de_estado(const RespuestaHttp& respuesta) {
  const long estado = respuesta.estado;
  if (estado < 400 || estado > 599) return std::nullopt;
  return ErrorHttp{
      fmt::format("HTTP status {} error ({}) for url ({})", estado < 500 ? "client" : "server",
                  estado, respuesta.direccion_final),
      {}};
}

UIError error_de_red(const ErrorHttp& error) {
  std::string mensaje = error.texto;
  for (const std::string& causa : error.causas) {
    mensaje += " | ";
    mensaje += causa;
  }
  return UIError(mensaje, "Fallo de red o transporte HTTP durante la operacion solicitada");
}

}  // namespace velmora
