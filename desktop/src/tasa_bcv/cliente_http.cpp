#include "tasa_bcv/cliente_http.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>

#include "models/fallo_interno.hpp"

namespace velmora {
namespace {

struct BorrarCurl {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using Manejador = std::unique_ptr<CURL, BorrarCurl>;

char minuscula(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string esquema_de(std::string_view direccion) {
  const auto fin = direccion.find("://");
  std::string esquema(direccion.substr(0, fin == std::string_view::npos ? 0 : fin));
  for (char& c : esquema) c = minuscula(c);
  return esquema;
}

// The first of the variables that is set and not empty.
std::string primera_variable(const LeerVariable& leer, std::initializer_list<const char*> nombres) {
  for (const char* nombre : nombres) {
    if (auto valor = leer(nombre); valor && !valor->empty()) return *valor;
  }
  return {};
}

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

// Every text of an error as it may be shown: no credentials in it.
ErrorHttp limpio(ErrorHttp error) {
  error.texto = sin_credenciales(error.texto);
  for (std::string& causa : error.causas) causa = sin_credenciales(causa);
  return error;
}

}  // namespace

// A handle keeps the connections it opened after its transfer ends; handing
// it to the next request lets that request reuse them.
struct ClienteHttp::Reserva {
  std::mutex mutex;
  std::vector<Manejador> libres;

  Manejador tomar() {
    {
      std::lock_guard guardia(mutex);
      if (!libres.empty()) {
        Manejador m = std::move(libres.back());
        libres.pop_back();
        return m;
      }
    }
    return Manejador(curl_easy_init());
  }

  void devolver(Manejador m) {
    // Back to the default settings, which drops the pointers to the ended
    // request's buffers; the kept connections stay.
    curl_easy_reset(m.get());
    std::lock_guard guardia(mutex);
    try {
      libres.push_back(std::move(m));
    } catch (const std::bad_alloc&) {
      // Dropped: the next request opens its own connection.
    }
  }
};

ProxyEntorno proxy_del_entorno(std::string_view direccion, const LeerVariable& leer) {
  const std::string esquema = esquema_de(direccion);
  ProxyEntorno proxy;
  if (esquema == "https") {
    proxy.proxy = primera_variable(leer, {"https_proxy", "HTTPS_PROXY"});
  } else if (esquema == "http") {
    proxy.proxy = primera_variable(leer, {"http_proxy", "HTTP_PROXY"});
  }
  if (proxy.proxy.empty()) proxy.proxy = primera_variable(leer, {"all_proxy", "ALL_PROXY"});
  proxy.sin_proxy = primera_variable(leer, {"no_proxy", "NO_PROXY"});
  return proxy;
}

std::string sin_credenciales(std::string_view texto) {
  std::string limpio;
  limpio.reserve(texto.size());
  std::size_t desde = 0;
  while (true) {
    const std::size_t marca = texto.find("://", desde);
    if (marca == std::string_view::npos) break;
    const std::size_t inicio = marca + 3;
    // The authority ends at the path, query or fragment, or where the text
    // around the address goes on.
    std::size_t fin = inicio;
    while (fin < texto.size() && std::string_view("/?#) \t\r\n\"'>").find(texto[fin]) ==
                                     std::string_view::npos) {
      ++fin;
    }
    const std::string_view autoridad = texto.substr(inicio, fin - inicio);
    const std::size_t arroba = autoridad.rfind('@');
    limpio.append(texto.substr(desde, inicio - desde));
    desde = arroba == std::string_view::npos ? inicio : inicio + arroba + 1;
  }
  limpio.append(texto.substr(desde));
  return limpio;
}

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
  return ClienteHttp(opciones, std::make_shared<Reserva>());
}

std::expected<RespuestaHttp, ErrorHttp> ClienteHttp::get(std::string_view direccion) const {
  auto respuesta = pedir(direccion);
  if (!respuesta) return std::unexpected(limpio(std::move(respuesta.error())));
  return respuesta;
}

std::expected<RespuestaHttp, ErrorHttp> ClienteHttp::pedir(std::string_view direccion) const {
  const std::string url(direccion);
  if (url.find('\0') != std::string::npos) {
    return std::unexpected(error_de_peticion(direccion, {"the address holds a null byte"}));
  }
  Manejador curl = reserva_->tomar();
  if (!curl) {
    return std::unexpected(error_de_peticion(direccion, {"the HTTP library gave no handle"}));
  }
  // Whatever the outcome, the handle goes back with its connections.
  struct Devolucion {
    Reserva& reserva;
    Manejador& curl;
    ~Devolucion() { reserva.devolver(std::move(curl)); }
  } devolucion{*reserva_, curl};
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
  preparado = preparado && curl_easy_setopt(c, CURLOPT_MAXAGE_CONN,
                                            static_cast<long>(kConexionOciosaMaxima.count())) ==
                               CURLE_OK;
  // The proxy is always set here, an empty one meaning none, so libcurl never
  // reads the environment by its own rules.
  const ProxyEntorno proxy =
      opciones_.proxy_del_entorno ? proxy_del_entorno(direccion) : ProxyEntorno{};
  preparado = preparado && curl_easy_setopt(c, CURLOPT_PROXY, proxy.proxy.c_str()) == CURLE_OK;
  if (!proxy.sin_proxy.empty()) {
    preparado =
        preparado && curl_easy_setopt(c, CURLOPT_NOPROXY, proxy.sin_proxy.c_str()) == CURLE_OK;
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
                  estado, sin_credenciales(respuesta.direccion_final)),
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
