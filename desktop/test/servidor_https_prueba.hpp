#pragma once
// Test helpers for TLS on 127.0.0.1: certificates made by the test itself
// (`CertificadoPrueba`: an authority, an intermediate, a leaf, each signed by
// the key the test chooses) and `ServidorHttpsPrueba`, an HTTPS server that
// presents the chain it is given and answers every connection whose handshake
// completes with one fixed answer, then closes it. It counts the requests it
// answered. In its `kRenegociar` way it speaks TLS 1.2, keeps each connection
// for the requests that follow, and renegotiates before it answers each one
// after the first, so that the client verifies the chain again on a reused
// connection; its answer must then not close the connection.
//
// Thread safety: the server has one thread of its own; its counters may be
// read from the test thread while it runs. The destructor stops and joins
// it. Certificates are plain values.
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "conexion_local_prueba.hpp"

namespace velmora::prueba {

struct BorrarClave {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct BorrarCert {
  void operator()(X509* x) const { X509_free(x); }
};
using ClavePrueba = std::unique_ptr<EVP_PKEY, BorrarClave>;
using CertPrueba = std::unique_ptr<X509, BorrarCert>;

inline ClavePrueba clave_prueba() {
  ClavePrueba clave(EVP_EC_gen("P-256"));
  if (!clave) std::abort();
  return clave;
}

// What a certificate made by a test says.
struct DatosCertificado {
  std::string nombre;                // subject CN
  bool autoridad = false;            // CA:TRUE and keyCertSign
  std::string alternativo;           // subjectAltName ("IP:127.0.0.1"), empty: none
  std::string emisor_en;             // AIA CA Issuers URI, empty: none
  long desde_segundos = -3600;       // notBefore, from now
  long hasta_segundos = 86400 * 30;  // notAfter, from now
  long serie = 1;

  static DatosCertificado de_autoridad(std::string nombre) {
    DatosCertificado d;
    d.nombre = std::move(nombre);
    d.autoridad = true;
    return d;
  }
  // A server's certificate for the name `alternativo`, valid from `desde` to
  // `hasta` seconds from now.
  static DatosCertificado de_servidor(std::string alternativo, std::string emisor_en = {},
                                      long desde = -3600, long hasta = 86400 * 30) {
    DatosCertificado d;
    d.nombre = "servidor";
    d.alternativo = std::move(alternativo);
    d.emisor_en = std::move(emisor_en);
    d.desde_segundos = desde;
    d.hasta_segundos = hasta;
    return d;
  }
};

// A certificate for `clave`, issued by `emisor` (null: by itself) and signed
// with `clave_emisor`.
inline CertPrueba certificado_prueba(const DatosCertificado& datos, EVP_PKEY* clave,
                                     X509* emisor, EVP_PKEY* clave_emisor) {
  CertPrueba x(X509_new());
  X509_set_version(x.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x.get()), datos.serie);
  X509_gmtime_adj(X509_getm_notBefore(x.get()), datos.desde_segundos);
  X509_gmtime_adj(X509_getm_notAfter(x.get()), datos.hasta_segundos);
  X509_set_pubkey(x.get(), clave);
  X509_NAME* nombre = X509_get_subject_name(x.get());
  X509_NAME_add_entry_by_txt(nombre, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(datos.nombre.c_str()), -1, -1,
                             0);
  X509_set_issuer_name(x.get(), emisor != nullptr ? X509_get_subject_name(emisor) : nombre);
  auto extension = [&](int nid, const std::string& valor) {
    X509V3_CTX contexto;
    X509V3_set_ctx_nodb(&contexto);
    X509V3_set_ctx(&contexto, emisor != nullptr ? emisor : x.get(), x.get(), nullptr, nullptr,
                   0);
    X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &contexto, nid, valor.c_str());
    if (e == nullptr) std::abort();
    X509_add_ext(x.get(), e, -1);
    X509_EXTENSION_free(e);
  };
  if (datos.autoridad) {
    extension(NID_basic_constraints, "critical,CA:TRUE");
    extension(NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    extension(NID_basic_constraints, "critical,CA:FALSE");
  }
  if (!datos.alternativo.empty()) extension(NID_subject_alt_name, datos.alternativo);
  if (!datos.emisor_en.empty()) extension(NID_info_access, "caIssuers;URI:" + datos.emisor_en);
  if (X509_sign(x.get(), clave_emisor, EVP_sha256()) <= 0) std::abort();
  return x;
}

inline std::string pem_de(X509* x) {
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, x);
  char* datos = nullptr;
  const long n = BIO_get_mem_data(b, &datos);
  std::string texto(datos, static_cast<std::size_t>(n));
  BIO_free(b);
  return texto;
}

inline std::string der_de(X509* x) {
  unsigned char* datos = nullptr;
  const int n = i2d_X509(x, &datos);
  if (n <= 0) std::abort();
  std::string bytes(reinterpret_cast<char*>(datos), static_cast<std::size_t>(n));
  OPENSSL_free(datos);
  return bytes;
}

class ServidorHttpsPrueba {
 public:
  enum Conversacion { kUnaPeticion, kRenegociar };

  // Presents `cadena` (the leaf first, then whatever else the server sends)
  // with the leaf's `clave`; answers `respuesta`, raw, to every request.
  ServidorHttpsPrueba(std::vector<X509*> cadena, EVP_PKEY* clave, std::string respuesta,
                      Conversacion conversacion = kUnaPeticion)
      : respuesta_(std::move(respuesta)), conversacion_(conversacion) {
    ssl_ = SSL_CTX_new(TLS_server_method());
    if (ssl_ == nullptr || cadena.empty()) std::abort();
    // Renegotiation exists up to TLS 1.2 only; a whole handshake each time,
    // never the resumption of the session, which would send no certificate.
    if (conversacion_ == kRenegociar) {
      if (SSL_CTX_set_max_proto_version(ssl_, TLS1_2_VERSION) != 1) std::abort();
      SSL_CTX_set_options(ssl_, SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
    }
    if (SSL_CTX_use_certificate(ssl_, cadena.front()) != 1) std::abort();
    for (std::size_t i = 1; i < cadena.size(); ++i) {
      X509_up_ref(cadena[i]);
      if (SSL_CTX_add_extra_chain_cert(ssl_, cadena[i]) != 1) std::abort();
    }
    if (SSL_CTX_use_PrivateKey(ssl_, clave) != 1) std::abort();
    escucha_ = escuchar_en_local(puerto_);
    hilo_ = std::thread([this] { atender(); });
  }

  ServidorHttpsPrueba(const ServidorHttpsPrueba&) = delete;
  ServidorHttpsPrueba& operator=(const ServidorHttpsPrueba&) = delete;

  ~ServidorHttpsPrueba() {
    parar_.store(true);
    hilo_.join();
    ::close(escucha_);
    SSL_CTX_free(ssl_);
  }

  [[nodiscard]] std::string direccion() const {
    return "https://127.0.0.1:" + std::to_string(puerto_) + "/";
  }

  // Requests read whole after a completed handshake.
  [[nodiscard]] std::size_t atendidas() const { return atendidas_.load(); }
  // Handshakes completed on accepted connections, and renegotiations
  // completed on them after their first request.
  [[nodiscard]] std::size_t conexiones() const { return conexiones_.load(); }
  [[nodiscard]] std::size_t renegociadas() const { return renegociadas_.load(); }

 private:
  void atender() {
    // OpenSSL writes to the socket with write(): a client that went away
    // must give this thread EPIPE, not end the test process with SIGPIPE.
    sigset_t tubo;
    sigemptyset(&tubo);
    sigaddset(&tubo, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &tubo, nullptr);
    while (!parar_.load()) {
      pollfd p{escucha_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int conexion = ::accept(escucha_, nullptr, nullptr);
      if (conexion < 0) continue;
      // The client ends a handshake it refuses with an alert and a close, so
      // a blocking accept always returns.
      SSL* s = SSL_new(ssl_);
      SSL_set_fd(s, conexion);
      if (SSL_accept(s) == 1) {
        ++conexiones_;
        for (std::size_t n = 0; n == 0 || (conversacion_ == kRenegociar && hay_datos(s, conexion));
             ++n) {
          const std::string cabeza = leer_cabeza([s](char* bloque, std::size_t capacidad) {
            return SSL_read(s, bloque, static_cast<int>(capacidad));
          });
          if (cabeza.find("\r\n\r\n") == std::string::npos) break;
          if (n > 0) {
            if (!renegociar(s, conexion)) break;
            ++renegociadas_;
          }
          ++atendidas_;
          SSL_write(s, respuesta_.data(), static_cast<int>(respuesta_.size()));
        }
        SSL_shutdown(s);
      }
      SSL_free(s);
      ::close(conexion);
    }
  }

  // Waits for the client's next request on a kept connection; false when it
  // closed it or the server is stopping.
  bool hay_datos(SSL* s, int conexion) {
    while (!parar_.load()) {
      if (SSL_pending(s) > 0) return true;
      pollfd p{conexion, POLLIN, 0};
      const int listos = ::poll(&p, 1, 20);
      if (listos < 0) return false;
      if (listos > 0) return (p.revents & POLLIN) != 0;
    }
    return false;
  }

  // A whole renegotiation: the hello request, then the client's new
  // handshake, which the client only starts once it reads for the answer.
  bool renegociar(SSL* s, int conexion) {
    if (SSL_renegotiate(s) != 1 || SSL_do_handshake(s) != 1) return false;
    const int banderas = ::fcntl(conexion, F_GETFL);
    ::fcntl(conexion, F_SETFL, banderas | O_NONBLOCK);
    bool hecha = false;
    while (!parar_.load()) {
      if (SSL_renegotiate_pending(s) == 0) {
        hecha = true;
        break;
      }
      char byte = 0;
      const int leido = SSL_read(s, &byte, 1);
      const int error = leido > 0 ? SSL_ERROR_SSL : SSL_get_error(s, leido);
      if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) break;
      pollfd p{conexion, static_cast<short>(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
      ::poll(&p, 1, 20);
    }
    ::fcntl(conexion, F_SETFL, banderas);
    return hecha;
  }

  std::string respuesta_;
  Conversacion conversacion_;
  SSL_CTX* ssl_ = nullptr;
  int escucha_ = -1;
  std::uint16_t puerto_ = 0;
  std::atomic<bool> parar_{false};
  std::atomic<std::size_t> atendidas_{0};
  std::atomic<std::size_t> conexiones_{0};
  std::atomic<std::size_t> renegociadas_{0};
  std::thread hilo_;
};

}  // namespace velmora::prueba
