#include "gtk/shell_gtk.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include "json/json_escritor.hpp"
#include "models/fallo_interno.hpp"
#include "shell/carpeta_datos.hpp"
#include "shell/puente.hpp"

namespace velmora {
namespace {

constexpr const char* kCanalPuente = "velmora";

// The bridge script, with @CLAVE@ replaced by the key as a JSON string. It
// keeps the key in its closure and exposes only `invocar`; an answer arrives
// as {"ok", "valor"} and becomes the resolution or the rejection with that
// value (a string for the shell's refusals, the error object for a command's).
constexpr std::string_view kScriptPuente = R"JS((function () {
  'use strict';
  if (window.__VELMORA__) return;
  const clave = @CLAVE@;
  const canal = window.webkit.messageHandlers.velmora;
  function invocar(comando, argumentos) {
    let mensaje;
    try {
      mensaje = JSON.stringify({
        clave: clave,
        comando: String(comando),
        argumentos: argumentos === undefined ? {} : argumentos,
      });
    } catch (e) {
      return Promise.reject(String(e));
    }
    return canal.postMessage(mensaje).then(function (texto) {
      const sobre = JSON.parse(texto);
      if (sobre.ok) return sobre.valor;
      throw sobre.valor;
    });
  }
  Object.defineProperty(window, '__VELMORA__', {
    value: Object.freeze({ invocar: invocar, plataforma: 'linux' }),
    writable: false,
    configurable: false,
  });
})();
)JS";

std::string script_puente(std::string_view clave) {
  std::string literal;
  escribir_texto_json(literal, clave);
  std::string script(kScriptPuente);
  const std::string_view marca = "@CLAVE@";
  script.replace(script.find(marca), marca.size(), literal);
  return script;
}

}  // namespace

class VentanaGtk final : public Ventana, public std::enable_shared_from_this<VentanaGtk> {
 public:
  explicit VentanaGtk(WebKitWebView* vista) : vista_(vista) {}

  void recargar() override {
    auto* yo = new std::shared_ptr<VentanaGtk>(shared_from_this());
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer datos) -> gboolean {
          auto& ventana = *static_cast<std::shared_ptr<VentanaGtk>*>(datos);
          if (ventana->vista_ != nullptr) webkit_web_view_reload(ventana->vista_);
          return G_SOURCE_REMOVE;
        },
        yo, [](gpointer datos) { delete static_cast<std::shared_ptr<VentanaGtk>*>(datos); });
  }

  // Main thread only.
  void cerrada() { vista_ = nullptr; }

 private:
  WebKitWebView* vista_;  // main thread only; null once the window is gone
};

class ShellGtk final : public Aplicacion {
 public:
  explicit ShellGtk(ConstructorShell partes)
      : Aplicacion(carpeta_datos_del_entorno(partes.contexto.identificador)),
        contexto_(std::move(partes.contexto)),
        manejador_(std::move(partes.manejador)),
        gancho_(std::move(partes.gancho)),
        clave_(std::move(partes.clave_invocacion)) {}

  std::shared_ptr<Ventana> ventana(std::string_view etiqueta) override {
    std::lock_guard<std::mutex> guardia(mutex_);
    auto it = ventanas_.find(std::string(etiqueta));
    if (it == ventanas_.end()) return nullptr;
    return it->second;
  }

  void preparar_motor(const std::shared_ptr<ShellGtk>& yo);
  void crear_ventana(const ConfiguracionVentana& config);
  void arrancar(const std::shared_ptr<ShellGtk>& yo);

 private:
  static void servir_archivo(WebKitURISchemeRequest* pedido, gpointer datos);
  static gboolean mensaje_recibido(WebKitUserContentManager*, JSCValue* valor,
                                   WebKitScriptMessageReply* respuesta, gpointer datos);
  void ventana_cerrada(const std::string& etiqueta);

  ContextoAplicacion contexto_;
  ManejadorComandos manejador_;
  GanchoArranque gancho_;
  std::string clave_;
  std::string script_;
  std::weak_ptr<ShellGtk> yo_;  // the calls carry the application
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<VentanaGtk>> ventanas_;
};

void ShellGtk::preparar_motor(const std::shared_ptr<ShellGtk>& yo) {
  yo_ = yo;
  WebKitWebContext* contexto_web = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(contexto_web, kEsquemaPagina, &ShellGtk::servir_archivo,
                                         this, nullptr);
  WebKitSecurityManager* seguridad = webkit_web_context_get_security_manager(contexto_web);
  webkit_security_manager_register_uri_scheme_as_secure(seguridad, kEsquemaPagina);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(seguridad, kEsquemaPagina);
  script_ = script_puente(clave_);
}

void ShellGtk::servir_archivo(WebKitURISchemeRequest* pedido, gpointer datos) {
  auto* shell = static_cast<ShellGtk*>(datos);
  const char* ruta = webkit_uri_scheme_request_get_path(pedido);
  const ArchivoEmbebido* archivo = shell->contexto_.archivos != nullptr && ruta != nullptr
                                       ? shell->contexto_.archivos->buscar(ruta)
                                       : nullptr;
  std::expected<std::string, std::string> bytes =
      archivo != nullptr ? descomprimir(*archivo)
                         : std::expected<std::string, std::string>(std::unexpected(
                               std::string("not found: ") + (ruta != nullptr ? ruta : "")));
  if (!bytes) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, bytes.error().c_str());
    webkit_uri_scheme_request_finish_error(pedido, error);
    g_error_free(error);
    return;
  }
  const gsize longitud = bytes->size();
  auto* copia = new std::string(std::move(*bytes));
  GBytes* contenido = g_bytes_new_with_free_func(
      copia->data(), longitud, [](gpointer p) { delete static_cast<std::string*>(p); }, copia);
  GInputStream* flujo = g_memory_input_stream_new_from_bytes(contenido);
  g_bytes_unref(contenido);
  WebKitURISchemeResponse* respuesta =
      webkit_uri_scheme_response_new(flujo, static_cast<gint64>(longitud));
  g_object_unref(flujo);
  const std::string tipo(tipo_mime(archivo->ruta));
  webkit_uri_scheme_response_set_content_type(respuesta, tipo.c_str());
  webkit_uri_scheme_response_set_status(respuesta, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(pedido, respuesta);
  g_object_unref(respuesta);
}

gboolean ShellGtk::mensaje_recibido(WebKitUserContentManager*, JSCValue* valor,
                                    WebKitScriptMessageReply* respuesta, gpointer datos) {
  auto* shell = static_cast<ShellGtk*>(datos);
  std::string mensaje;
  if (jsc_value_is_string(valor)) {
    char* texto = jsc_value_to_string(valor);
    mensaje = texto;
    g_free(texto);
  }
  // The reply and its script context stay alive until the answer is sent,
  // which may come from a worker thread: it is carried to the main thread.
  struct Pendiente {
    WebKitScriptMessageReply* respuesta;
    JSCContext* contexto;
  };
  auto pendiente = std::make_shared<Pendiente>(
      Pendiente{webkit_script_message_reply_ref(respuesta),
                JSC_CONTEXT(g_object_ref(jsc_value_get_context(valor)))});
  CanalRespuesta canal([pendiente](Respuesta r) {
    struct Envio {
      std::shared_ptr<Pendiente> pendiente;
      std::string sobre;
    };
    auto* envio = new Envio{pendiente, sobre_de_respuesta(r)};
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer d) -> gboolean {
          auto* e = static_cast<Envio*>(d);
          JSCValue* v = jsc_value_new_string(e->pendiente->contexto, e->sobre.c_str());
          webkit_script_message_reply_return_value(e->pendiente->respuesta, v);
          g_object_unref(v);
          webkit_script_message_reply_unref(e->pendiente->respuesta);
          g_object_unref(e->pendiente->contexto);
          return G_SOURCE_REMOVE;
        },
        envio, [](gpointer d) { delete static_cast<Envio*>(d); });
  });
  atender_mensaje_puente(mensaje, shell->clave_, shell->manejador_, canal, shell->yo_.lock());
  return TRUE;
}

void ShellGtk::crear_ventana(const ConfiguracionVentana& config) {
  WebKitUserContentManager* contenido = webkit_user_content_manager_new();
  const std::string origen = std::string(kEsquemaPagina) + "://" + kHostPagina + "/*";
  const gchar* permitidos[] = {origen.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(script_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, permitidos, nullptr);
  webkit_user_content_manager_add_script(contenido, script);
  webkit_user_script_unref(script);
  g_signal_connect(contenido, "script-message-with-reply-received::velmora",
                   G_CALLBACK(&ShellGtk::mensaje_recibido), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(contenido, kCanalPuente,
                                                                         nullptr);

  WebKitSettings* ajustes = webkit_settings_new();
  webkit_settings_set_enable_javascript(ajustes, config.javascript);
  webkit_settings_set_enable_developer_extras(ajustes, config.herramientas_desarrollo);
  const auto& args = config.argumentos_navegador;
  if (std::find(args.begin(), args.end(), "--disable-gpu") != args.end()) {
    webkit_settings_set_hardware_acceleration_policy(ajustes,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  GtkWidget* vista =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", contenido, "settings",
                              ajustes, "web-context", webkit_web_context_get_default(), nullptr));
  g_object_unref(ajustes);
  g_object_unref(contenido);

  GtkWidget* ventana = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(ventana), config.titulo.c_str());
  gtk_window_set_default_size(GTK_WINDOW(ventana), config.ancho, config.alto);
  GdkGeometry minimo{};
  minimo.min_width = config.ancho_minimo;
  minimo.min_height = config.alto_minimo;
  gtk_window_set_geometry_hints(GTK_WINDOW(ventana), nullptr, &minimo, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(ventana), config.redimensionable);
  gtk_window_set_decorated(GTK_WINDOW(ventana), config.decoraciones);
  gtk_container_add(GTK_CONTAINER(ventana), vista);
  const int lado = contexto_.lado_icono;
  if (lado > 0 && contexto_.icono_rgba.size() == static_cast<std::size_t>(lado) * lado * 4) {
    // The context outlives every window, so the pixels need no copy.
    GdkPixbuf* icono = gdk_pixbuf_new_from_data(contexto_.icono_rgba.data(), GDK_COLORSPACE_RGB,
                                                TRUE, 8, lado, lado, lado * 4, nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(ventana), icono);
    g_object_unref(icono);
  }

  auto registro = std::make_shared<VentanaGtk>(WEBKIT_WEB_VIEW(vista));
  {
    std::lock_guard<std::mutex> guardia(mutex_);
    ventanas_[config.etiqueta] = registro;
  }
  struct AlCerrar {
    ShellGtk* shell;
    std::string etiqueta;
  };
  g_signal_connect_data(
      ventana, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
        auto* c = static_cast<AlCerrar*>(d);
        c->shell->ventana_cerrada(c->etiqueta);
      }),
      new AlCerrar{this, config.etiqueta},
      [](gpointer d, GClosure*) { delete static_cast<AlCerrar*>(d); }, GConnectFlags(0));

  const std::string url = std::string(kEsquemaPagina) + "://" + kHostPagina + "/" + config.pagina;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(vista), url.c_str());
  if (config.visible) gtk_widget_show_all(ventana);
  if (config.enfocada) gtk_window_present(GTK_WINDOW(ventana));
}

void ShellGtk::ventana_cerrada(const std::string& etiqueta) {
  bool ultima = false;
  {
    std::lock_guard<std::mutex> guardia(mutex_);
    auto it = ventanas_.find(etiqueta);
    if (it != ventanas_.end()) {
      it->second->cerrada();
      ventanas_.erase(it);
    }
    ultima = ventanas_.empty();
  }
  if (ultima) gtk_main_quit();
}

void ShellGtk::arrancar(const std::shared_ptr<ShellGtk>& yo) {
  for (const ConfiguracionVentana& config : contexto_.ventanas) crear_ventana(config);
  if (gancho_) {
    auto hecho = gancho_(yo);
    if (!hecho) {
      const std::string texto = texto_fallo_arranque(*hecho.error());
      std::fprintf(stderr, "%s\n", texto.c_str());
      std::fflush(stderr);
      std::_Exit(1);
    }
  }
}

std::expected<std::shared_ptr<ShellGtk>, std::string> construir_shell(ConstructorShell partes) {
  g_set_prgname(partes.contexto.identificador.c_str());
  g_set_application_name(partes.contexto.nombre_producto.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(std::string("failed to initialize the display (is DISPLAY set?)"));
  }
  auto shell = std::make_shared<ShellGtk>(std::move(partes));
  shell->preparar_motor(shell);
  return shell;
}

void ejecutar_shell(std::shared_ptr<ShellGtk> shell) {
  struct Inicio {
    std::shared_ptr<ShellGtk> shell;
  };
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer d) -> gboolean {
        auto* inicio = static_cast<Inicio*>(d);
        inicio->shell->arrancar(inicio->shell);
        return G_SOURCE_REMOVE;
      },
      new Inicio{shell}, [](gpointer d) { delete static_cast<Inicio*>(d); });
  gtk_main();
  // The windows are gone: the process ends here without closing the store or
  // waiting for the background tasks.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

}  // namespace velmora
