#include "tasa_bcv/cliente_http.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>

#include "models/fallo_interno.hpp"
#include "models/reloj.hpp"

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

struct BorrarX509 {
  void operator()(X509* certificado) const { X509_free(certificado); }
};
using Certificado = std::unique_ptr<X509, BorrarX509>;
using CertificadoCompartido = std::shared_ptr<X509>;

CertificadoCompartido compartido(Certificado certificado) {
  return CertificadoCompartido(certificado.release(), BorrarX509{});
}

// What one transfer's verifications of the server's chain use and leave:
// the intermediates offered (untrusted certificates beside those the server
// sent, which may fill a gap of the chain and never end it: only a root of
// the trust store does), and what became of the chain.
struct Verificacion {
  std::vector<CertificadoCompartido> intermedios;
  // The certificate whose issuer neither the server nor the trust store gave,
  // when that was why a verification failed.
  Certificado sin_emisor;
  // The certificate a failed verification blames: the one that failed a check
  // of its own (dates, constraints, purpose), or the issuer whose key did not
  // verify a signature.
  Certificado culpable;
  // The last chain that verified to a trusted root, leaf first.
  std::vector<CertificadoCompartido> verificada;
};

Certificado referencia(X509* certificado) {
  if (certificado == nullptr || X509_up_ref(certificado) != 1) return nullptr;
  return Certificado(certificado);
}

// The certificate that a failed verification's error falls on.
Certificado culpable_de(X509_STORE_CTX* contexto, int error) {
  STACK_OF(X509)* cadena = X509_STORE_CTX_get0_chain(contexto);
  const int profundidad = X509_STORE_CTX_get_error_depth(contexto);
  if ((error == X509_V_ERR_CERT_SIGNATURE_FAILURE ||
       error == X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE) &&
      cadena != nullptr && profundidad + 1 < sk_X509_num(cadena)) {
    return referencia(sk_X509_value(cadena, profundidad + 1));
  }
  return referencia(X509_STORE_CTX_get_current_cert(contexto));
}

// OpenSSL's verification of the server's chain, with the intermediates of
// the transfer in progress added. `usuario` is the handle's `Enlace`, which
// lives as long as the handle and every connection it keeps, so that a
// verification run on a reused connection (a renegotiation) finds the state
// of the request now using it.
int verificar_cadena(X509_STORE_CTX* contexto, void* usuario);

CURLcode preparar_tls(CURL*, void* contexto_ssl, void* usuario) {
  SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(contexto_ssl), &verificar_cadena,
                                   usuario);
  return CURLE_OK;
}

bool empieza_sin_mayusculas(std::string_view texto, std::string_view prefijo) {
  if (texto.size() < prefijo.size()) return false;
  for (std::size_t i = 0; i < prefijo.size(); ++i) {
    if (minuscula(texto[i]) != prefijo[i]) return false;
  }
  return true;
}

// The plain-http address of the certificate's issuer that its Authority
// Information Access names ("CA Issuers"); the first, when it names several.
std::string direccion_del_emisor(X509* certificado) {
  auto* acceso = static_cast<AUTHORITY_INFO_ACCESS*>(
      X509_get_ext_d2i(certificado, NID_info_access, nullptr, nullptr));
  if (acceso == nullptr) return {};
  std::string direccion;
  for (int i = 0; i < sk_ACCESS_DESCRIPTION_num(acceso) && direccion.empty(); ++i) {
    const ACCESS_DESCRIPTION* descripcion = sk_ACCESS_DESCRIPTION_value(acceso, i);
    if (OBJ_obj2nid(descripcion->method) != NID_ad_ca_issuers ||
        descripcion->location->type != GEN_URI) {
      continue;
    }
    const ASN1_IA5STRING* uri = descripcion->location->d.uniformResourceIdentifier;
    const std::string_view texto(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                                 static_cast<std::size_t>(ASN1_STRING_length(uri)));
    if (empieza_sin_mayusculas(texto, "http://") &&
        texto.find('\0') == std::string_view::npos) {
      direccion = texto;
    }
  }
  AUTHORITY_INFO_ACCESS_free(acceso);
  return direccion;
}

// A certificate as an issuer's address serves it: DER, else PEM. The
// parsers' errors are not left queued for the transfers that follow.
Certificado leer_certificado(std::string_view bytes) {
  const auto* datos = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* cursor = datos;
  if (Certificado der(d2i_X509(nullptr, &cursor, static_cast<long>(bytes.size())));
      der && cursor == datos + bytes.size()) {
    return der;
  }
  ERR_clear_error();
  BIO* memoria = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
  if (memoria == nullptr) return nullptr;
  Certificado pem(PEM_read_bio_X509(memoria, nullptr, nullptr, nullptr));
  BIO_free(memoria);
  if (!pem) ERR_clear_error();
  return pem;
}

// A handle and the verification state of the transfer it runs. libcurl keeps
// the connections a handle opened in that handle's own cache, and each one
// keeps the TLS context made for it, whose verification callback has this
// object's address: so a verification on a kept connection (a server that
// renegotiates a reused connection) runs inside a transfer of this handle,
// on its thread, and reads the state that transfer set. Between transfers
// the state is empty; it is never a request's own object, which would be
// gone by the next reuse. (No share object joins the handles' connection
// caches: one that did would need this state per connection instead.)
struct Enlace {
  Verificacion verificacion;  // declared first: it outlives the handle's connections
  Manejador curl;
};

bool misma(const CertificadoCompartido& a, X509* b) {
  return a && b != nullptr && X509_cmp(a.get(), b) == 0;
}

bool entre(const std::vector<CertificadoCompartido>& certificados, X509* buscado) {
  return std::any_of(certificados.begin(), certificados.end(),
                     [&](const CertificadoCompartido& c) { return misma(c, buscado); });
}

int verificar_cadena(X509_STORE_CTX* contexto, void* usuario) {
  Verificacion& verificacion = static_cast<Enlace*>(usuario)->verificacion;
  STACK_OF(X509)* enviados = X509_STORE_CTX_get0_untrusted(contexto);
  STACK_OF(X509)* ampliados = nullptr;
  if (!verificacion.intermedios.empty()) {
    ampliados = enviados != nullptr ? sk_X509_dup(enviados) : sk_X509_new_null();
    if (ampliados == nullptr) return 0;
    for (const CertificadoCompartido& intermedio : verificacion.intermedios) {
      if (sk_X509_push(ampliados, intermedio.get()) <= 0) {
        sk_X509_free(ampliados);
        return 0;
      }
    }
    X509_STORE_CTX_set0_untrusted(contexto, ampliados);
  }
  const int verificada = X509_verify_cert(contexto);
  if (ampliados != nullptr) {
    // The chain built holds its own references to the certificates in it.
    X509_STORE_CTX_set0_untrusted(contexto, enviados);
    sk_X509_free(ampliados);
  }
  if (verificada > 0) {
    std::vector<CertificadoCompartido> cadena;
    STACK_OF(X509)* construida = X509_STORE_CTX_get0_chain(contexto);
    try {
      for (int i = 0; construida != nullptr && i < sk_X509_num(construida); ++i) {
        if (Certificado c = referencia(sk_X509_value(construida, i))) {
          cadena.push_back(compartido(std::move(c)));
        }
      }
    } catch (const std::bad_alloc&) {
      fallo_interno("sin memoria para la cadena TLS");
    }
    verificacion.verificada = std::move(cadena);
    return 1;
  }
  // A failed signature check leaves the crypto library's own error queued,
  // which libcurl would report in place of the verification's reason
  // ("certificate signature failure"): the reason is what the error says.
  ERR_clear_error();
  const int error = X509_STORE_CTX_get_error(contexto);
  if ((error == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY ||
       error == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT)) {
    if (!verificacion.sin_emisor) {
      verificacion.sin_emisor = referencia(X509_STORE_CTX_get_current_cert(contexto));
    }
  } else if (!verificacion.culpable) {
    verificacion.culpable = culpable_de(contexto, error);
  }
  return 0;
}

}  // namespace

// A handle keeps the connections it opened after its transfer ends; handing
// it to the next request lets that request reuse them. The issuers fetched to
// complete a chain are kept here too, by the address they came from, once a
// chain through them has verified to a trusted root; beside them, when each
// address last gave nothing that served, so that it is not fetched again
// sooner than `kEsperaEmisor` after.
//
// Must hold (under `mutex`): each address appears once in `emisores`, which
// holds at most `kEmisoresGuardados`; its certificates are only ever offered
// as untrusted intermediates, never added to the trusted roots.
struct ClienteHttp::Reserva {
  struct Emisor {
    std::string direccion;
    CertificadoCompartido certificado;  // null: none kept from this address
    std::optional<Instante> fallo;      // the last time it gave none that served
  };

  std::mutex mutex;
  std::vector<std::unique_ptr<Enlace>> libres;
  std::vector<Emisor> emisores;

  std::vector<CertificadoCompartido> intermedios() {
    std::lock_guard guardia(mutex);
    std::vector<CertificadoCompartido> todos;
    for (const Emisor& e : emisores) {
      if (e.certificado) todos.push_back(e.certificado);
    }
    return todos;
  }

  // Whether `direccion` may be fetched at `ahora`: never failed, or the wait
  // after its last failure is over (or the clock went back past it).
  bool puede_traer(const std::string& direccion, Instante ahora) {
    std::lock_guard guardia(mutex);
    const Emisor* e = buscar(direccion);
    if (e == nullptr || !e->fallo) return true;
    return ahora >= *e->fallo + kEsperaEmisor || ahora < *e->fallo;
  }

  // Keeps the certificate from `direccion` in place of any it gave before.
  // A client already keeping as many addresses as allowed keeps no more.
  void guardar(const std::string& direccion, const CertificadoCompartido& certificado) {
    std::lock_guard guardia(mutex);
    if (Emisor* e = anotar(direccion)) *e = Emisor{direccion, certificado, std::nullopt};
  }

  // `direccion` gave nothing that served at `ahora`; whatever it gave before
  // is kept only while no chain through it fails.
  void fallida(const std::string& direccion, Instante ahora) {
    std::lock_guard guardia(mutex);
    if (Emisor* e = anotar(direccion)) e->fallo = ahora;
  }

  // A kept certificate that a verification blamed is dropped; its address
  // may be fetched at once.
  void descartar(X509* certificado) {
    std::lock_guard guardia(mutex);
    for (Emisor& e : emisores) {
      if (misma(e.certificado, certificado)) e.certificado.reset();
    }
  }

  std::unique_ptr<Enlace> tomar() {
    {
      std::lock_guard guardia(mutex);
      if (!libres.empty()) {
        std::unique_ptr<Enlace> e = std::move(libres.back());
        libres.pop_back();
        return e;
      }
    }
    auto enlace = std::make_unique<Enlace>();
    enlace->curl.reset(curl_easy_init());
    if (!enlace->curl) return nullptr;
    return enlace;
  }

  void devolver(std::unique_ptr<Enlace> enlace) {
    // Back to the default settings, which drops the pointers to the ended
    // request's buffers; the kept connections stay, and so does the address
    // their TLS contexts call back with.
    curl_easy_reset(enlace->curl.get());
    enlace->verificacion = Verificacion{};
    std::lock_guard guardia(mutex);
    try {
      libres.push_back(std::move(enlace));
    } catch (const std::bad_alloc&) {
      // Dropped: the next request opens its own connection.
    }
  }

 private:
  Emisor* buscar(const std::string& direccion) {
    for (Emisor& e : emisores) {
      if (e.direccion == direccion) return &e;
    }
    return nullptr;
  }

  // The entry of `direccion`, made when there is room; null when there is none.
  Emisor* anotar(const std::string& direccion) {
    if (Emisor* e = buscar(direccion)) return e;
    if (emisores.size() >= kEmisoresGuardados) {
      // An address that only failed gives its place first.
      const auto vacia = std::find_if(emisores.begin(), emisores.end(),
                                      [](const Emisor& e) { return !e.certificado; });
      if (vacia == emisores.end()) return nullptr;
      emisores.erase(vacia);
    }
    try {
      emisores.push_back(Emisor{direccion, nullptr, std::nullopt});
    } catch (const std::bad_alloc&) {
      fallo_interno("sin memoria para los emisores TLS");
    }
    return &emisores.back();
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

// One transfer: its address, what it may speak, how much and how long, and
// for the server's chain the intermediates to offer and what became of it.
struct ClienteHttp::Transferencia {
  std::string_view direccion;
  const char* esquemas;
  std::size_t limite;
  std::chrono::milliseconds tiempo;
  bool redirecciones;                             // follow them (at most the client's number)
  std::vector<CertificadoCompartido> intermedios;  // offered to the chain's verification
  Verificacion* verificacion;                      // receives what the verification left; may be null
};

std::expected<RespuestaHttp, ErrorHttp> ClienteHttp::pedir(std::string_view direccion) const {
  // One time-out for the request, whatever it fetched to verify the server.
  const auto limite_tiempo = std::chrono::steady_clock::now() + opciones_.tiempo_total;
  auto restante = [&] {
    const auto queda = std::chrono::duration_cast<std::chrono::milliseconds>(
        limite_tiempo - std::chrono::steady_clock::now());
    return std::max(queda, std::chrono::milliseconds(1));
  };
  const char* esquemas = opciones_.permitir_http ? "https,http" : "https";
  std::vector<CertificadoCompartido> guardados = reserva_->intermedios();
  // Issuers fetched by this request: offered to its own verifications, kept
  // for the client only once a chain through them verified.
  std::vector<std::pair<std::string, CertificadoCompartido>> traidos;
  Verificacion verificacion;
  auto intentar = [&](std::chrono::milliseconds tiempo) {
    std::vector<CertificadoCompartido> ofrecidos = guardados;
    for (const auto& [origen, certificado] : traidos) ofrecidos.push_back(certificado);
    return transferir({direccion, esquemas, opciones_.limite_cuerpo, tiempo, true,
                       std::move(ofrecidos), &verificacion});
  };

  auto respuesta = intentar(opciones_.tiempo_total);
  // A kept issuer that the verification blames (it expired, or the server's
  // certificate now comes from another key under its name) is dropped, and
  // the request goes on without it, free to fetch its address again.
  if (!respuesta && verificacion.culpable && entre(guardados, verificacion.culpable.get())) {
    X509* culpable = verificacion.culpable.get();
    reserva_->descartar(culpable);
    std::erase_if(guardados, [&](const CertificadoCompartido& c) { return misma(c, culpable); });
    verificacion = Verificacion{};
    respuesta = intentar(restante());
  }
  for (int n = 0; !respuesta && verificacion.sin_emisor && n < kProfundidadEmisores; ++n) {
    X509* huerfano = verificacion.sin_emisor.get();
    const std::string origen = direccion_del_emisor(huerfano);
    if (origen.empty() || !reserva_->puede_traer(origen, reloj_ahora())) break;
    // Only where the certificate points: no redirect is followed.
    auto traido = transferir({origen, "http", kLimiteEmisor, restante(), false, {}, nullptr});
    Certificado emisor;
    if (traido && traido->estado >= 200 && traido->estado <= 299) {
      emisor = leer_certificado(traido->cuerpo);
    }
    // Only a certificate that names and may sign the one left without an
    // issuer, and that was not offered already, can fill the gap.
    if (!emisor || X509_check_issued(emisor.get(), huerfano) != X509_V_OK ||
        entre(guardados, emisor.get()) ||
        std::any_of(traidos.begin(), traidos.end(),
                    [&](const auto& t) { return misma(t.second, emisor.get()); })) {
      reserva_->fallida(origen, reloj_ahora());
      break;
    }
    traidos.emplace_back(origen, compartido(std::move(emisor)));
    verificacion = Verificacion{};
    respuesta = intentar(restante());
  }

  // A fetched issuer is kept once a chain through it verified to a trusted
  // root; one that did not is dropped, and its address waits before the next
  // fetch.
  for (const auto& [origen, certificado] : traidos) {
    if (entre(verificacion.verificada, certificado.get())) {
      reserva_->guardar(origen, certificado);
    } else {
      reserva_->fallida(origen, reloj_ahora());
    }
  }
  return respuesta;
}

std::expected<RespuestaHttp, ErrorHttp> ClienteHttp::transferir(
    const Transferencia& transferencia) const {
  const std::string_view direccion = transferencia.direccion;
  const std::string url(direccion);
  if (url.find('\0') != std::string::npos) {
    return std::unexpected(error_de_peticion(direccion, {"the address holds a null byte"}));
  }
  std::unique_ptr<Enlace> enlace = reserva_->tomar();
  if (!enlace) {
    return std::unexpected(error_de_peticion(direccion, {"the HTTP library gave no handle"}));
  }
  // Whatever the outcome, the handle goes back with its connections, and
  // what its verifications left goes to the request.
  struct Devolucion {
    Reserva& reserva;
    std::unique_ptr<Enlace>& enlace;
    Verificacion* verificacion;
    ~Devolucion() {
      if (verificacion != nullptr) *verificacion = std::move(enlace->verificacion);
      reserva.devolver(std::move(enlace));
    }
  } devolucion{*reserva_, enlace, transferencia.verificacion};
  enlace->verificacion = Verificacion{transferencia.intermedios, nullptr, nullptr, {}};
  CURL* c = enlace->curl.get();
  Recepcion recepcion;
  recepcion.limite = transferencia.limite;
  char detalle[CURL_ERROR_SIZE] = {};
  const char* esquemas = transferencia.esquemas;
  const auto milisegundos = static_cast<long>(transferencia.tiempo.count());

  bool preparado = curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detalle) == CURLE_OK;
  preparado = preparado && curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK;
  preparado = preparado && curl_easy_setopt(c, CURLOPT_HTTPGET, 1L) == CURLE_OK;
  preparado = preparado && curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  preparado = preparado && curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, esquemas) == CURLE_OK;
  preparado = preparado && curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, esquemas) == CURLE_OK;
  preparado = preparado && curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION,
                                            transferencia.redirecciones ? 1L : 0L) == CURLE_OK;
  preparado =
      preparado && curl_easy_setopt(c, CURLOPT_MAXREDIRS, opciones_.max_redirecciones) == CURLE_OK;
  preparado = preparado && curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
  preparado = preparado && curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  preparado = preparado && curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, milisegundos) == CURLE_OK;
  preparado = preparado && curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, milisegundos) == CURLE_OK;
  preparado =
      preparado && curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE,
                                    static_cast<curl_off_t>(transferencia.limite)) == CURLE_OK;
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
  if (!opciones_.raices.empty()) {
    preparado = preparado &&
                curl_easy_setopt(c, CURLOPT_CAINFO, opciones_.raices.c_str()) == CURLE_OK;
    preparado = preparado && curl_easy_setopt(c, CURLOPT_CAPATH,
                                              static_cast<const char*>(nullptr)) == CURLE_OK;
  }
  // A libcurl over another TLS library has no such hook: the chain is then
  // verified as the server sent it. The context's data is the handle's
  // `Enlace`, never this transfer's own state (see `Enlace`).
  if (curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &preparar_tls) == CURLE_OK) {
    preparado = preparado && curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, enlace.get()) == CURLE_OK;
  }
  if (!preparado) {
    return std::unexpected(
        error_de_peticion(direccion, {"the HTTP library refused the request's settings"}));
  }

  const CURLcode resultado = curl_easy_perform(c);
  if (recepcion.excedido || resultado == CURLE_FILESIZE_EXCEEDED) {
    return std::unexpected(
        ErrorHttp{fmt::format("error decoding response body for url ({})", direccion),
                  {fmt::format("the body is larger than {} bytes", transferencia.limite)}});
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
