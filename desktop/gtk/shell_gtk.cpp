/*
 * Opens the program's pages in GTK windows, one WebKit view each, and carries the page's calls to
 * the command handler and the answers back. construir_shell prepares GTK and the bridge script;
 * ejecutar_shell then queues the making of the windows and runs the main loop until the last
 * window is destroyed. A call goes from the page's world by DOM event to the bridge's world, which
 * adds the key and posts it to mensaje_recibido; the answer, from whatever thread, returns on the
 * main thread. Widgets and views belong to the main thread, while the window table has a mutex and
 * the shown state is atomic, so other threads can ask for them.
 */
#include "gtk/shell_gtk.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "json/json_escritor.hpp"
#include "models/fallo_interno.hpp"
#include "models/tiempo_unix.hpp"
#include "shell/carpeta_datos.hpp"
#include "shell/descargas.hpp"
#include "shell/navegacion.hpp"
#include "shell/puente.hpp"

namespace velmora {
namespace {

// The bridge script spells this name in `messageHandlers.velmora` and crear_ventana repeats it in
// the signal's detail, so a new name must go in all three places or the calls find no handler.
constexpr const char* kCanalPuente = "velmora";
// The script world of the bridge: the page's scripts run in the default
// world and cannot reach into this one.
constexpr const char* kMundoPuente = "velmora-puente";

// The page's language, whatever the system's locale: the webview's own texts
// and pickers (date fields, their calendar) and the page's `navigator.language`
// are Venezuelan Spanish, as every text of the program is.
constexpr const char* kIdiomasPagina[] = {"es-VE", nullptr};

// The page's side, in the page's own world: it holds no key. A call becomes
// the DOM event "velmora-puente-pedido" with the text {"id","comando",
// "argumentos"}; its answer comes back as "velmora-puente-respuesta" with
// {"id","sobre"}, the envelope {"ok","valor"} of the shell. The builtins it
// uses are taken before any page script runs.
constexpr std::string_view kScriptPagina = R"JS((function () {
  'use strict';
  if (window.__VELMORA__ || window !== window.top) return;
  const doc = document;
  const despachar = EventTarget.prototype.dispatchEvent;
  const escuchar = EventTarget.prototype.addEventListener;
  const Evento = CustomEvent;
  const aTexto = JSON.stringify;
  const leer = JSON.parse;
  const Promesa = Promise;
  const pendientes = new Map();
  const quitar = Map.prototype.delete, poner = Map.prototype.set, tomar = Map.prototype.get;
  let siguiente = 0;
  escuchar.call(doc, 'velmora-puente-respuesta', function (e) {
    let r;
    try { r = leer(e.detail); } catch (_) { return; }
    const p = tomar.call(pendientes, r.id);
    if (!p) return;
    quitar.call(pendientes, r.id);
    let sobre;
    try { sobre = leer(r.sobre); } catch (_) { p.rechazar('invalid bridge answer'); return; }
    if (sobre.ok) p.resolver(sobre.valor); else p.rechazar(sobre.valor);
  });
  function invocar(comando, argumentos) {
    let texto;
    const id = ++siguiente;
    try {
      texto = aTexto({ id: id, comando: String(comando),
                       argumentos: argumentos === undefined ? {} : argumentos });
    } catch (e) {
      return Promesa.reject(String(e));
    }
    return new Promesa(function (resolver, rechazar) {
      poner.call(pendientes, id, { resolver: resolver, rechazar: rechazar });
      despachar.call(doc, new Evento('velmora-puente-pedido', { detail: texto }));
    });
  }
  Object.defineProperty(window, '__VELMORA__', {
    value: Object.freeze({ invocar: invocar, plataforma: 'linux' }),
    writable: false,
    configurable: false,
  });
})();
)JS";

// The bridge's own world, with @CLAVE@ and @ORIGEN@ replaced by JSON strings:
// only the top frame of the program's origin gets it. It keeps the key in its
// closure and posts each call to the shell's message handler, which exists in
// this world only.
constexpr std::string_view kScriptPuente = R"JS((function () {
  'use strict';
  if (window !== window.top || location.protocol + '//' + location.host !== @ORIGEN@) return;
  const clave = @CLAVE@;
  const canal = window.webkit.messageHandlers.velmora;
  function responder(id, sobre) {
    document.dispatchEvent(new CustomEvent('velmora-puente-respuesta',
                                           { detail: JSON.stringify({ id: id, sobre: sobre }) }));
  }
  document.addEventListener('velmora-puente-pedido', function (e) {
    if (typeof e.detail !== 'string') return;
    let pedido;
    try { pedido = JSON.parse(e.detail); } catch (_) { return; }
    if (pedido === null || typeof pedido !== 'object') return;
    const id = pedido.id;
    const mensaje = JSON.stringify({
      clave: clave,
      comando: String(pedido.comando),
      argumentos: pedido.argumentos === undefined ? {} : pedido.argumentos,
    });
    canal.postMessage(mensaje).then(function (sobre) { responder(id, sobre); }, function (f) {
      responder(id, JSON.stringify({ ok: false, valor: String(f) }));
    });
  });
})();
)JS";

// The markers in the scripts and the notices stand without quotes around them, so the literal has
// to bring its own, with the text inside escaped.
std::string literal_json(std::string_view texto) {
  std::string literal;
  escribir_texto_json(literal, texto);
  return literal;
}

// Replaces the first occurrence. The marker must be in the script: otherwise `find` gives npos and
// `replace` throws std::out_of_range.
void reemplazar(std::string& script, std::string_view marca, const std::string& por) {
  script.replace(script.find(marca), marca.size(), por);
}

// The origin's marker stands earlier in the script than the key's, so the second search stops at
// the script's own marker whatever text the key brought in.
std::string script_puente(std::string_view clave) {
  std::string script(kScriptPuente);
  reemplazar(script, "@CLAVE@", literal_json(clave));
  reemplazar(script, "@ORIGEN@", literal_json(kOrigenPagina));
  return script;
}

// Opens `uri` (http, https or mailto, checked by the caller) in the user's
// own program for it.
void abrir_fuera(const char* uri, GtkWidget* ventana) {
  // The address travels as one argument of the new process, with no shell to split or expand it.
  // The call tells whether the program started, not whether it managed to open the address.
  if (gchar* xdg = g_find_program_in_path("xdg-open")) {
    gchar* argv[] = {xdg, const_cast<gchar*>(uri), nullptr};
    // With the default flags GLib reaps the child by itself, so no process id is asked for and
    // nothing here waits for it.
    const gboolean lanzado = g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr,
                                           nullptr, nullptr, nullptr);
    g_free(xdg);
    if (lanzado) return;
  }
  // Reached when xdg-open is absent or could not be started: GTK's own way, over the window the
  // request came from if there is one.
  GtkWindow* padre = ventana != nullptr ? GTK_WINDOW(gtk_widget_get_toplevel(ventana)) : nullptr;
  gtk_show_uri_on_window(padre, uri, GDK_CURRENT_TIME, nullptr);
}

// One download's course: the file written, or why not, and whether the page
// was told already.
struct CursoDescarga {
  // First the cleaned suggestion, then the name really chosen on disk, so a failed download can
  // still be named to the page.
  std::string archivo;
  // Full path of the file; empty until a destination is chosen.
  std::string ruta;
  // Empty means success: avisar_descarga picks the event by it.
  std::string error;
  bool avisado = false;
};

// Name under which the record hangs from the download object, which owns it and frees it at its
// own end.
constexpr const char* kClaveCurso = "velmora-curso";

// Needs a download that descarga_iniciada has already seen: it attaches the record before
// connecting the signals whose handlers call this. On another download the stored pointer would be
// null.
CursoDescarga& curso_de(WebKitDownload* descarga) {
  return *static_cast<CursoDescarga*>(g_object_get_data(G_OBJECT(descarga), kClaveCurso));
}

// The destination in the user's download folder, never over an existing
// file (the engine is also told not to overwrite one that appears
// meanwhile); without one the download is cancelled.
void elegir_destino(WebKitDownload* descarga, CursoDescarga& c, std::string_view sugerido) {
  // Set before anything can fail, so that the failure notice carries a name too.
  c.archivo = nombre_descarga_seguro(sugerido);
  const std::optional<std::filesystem::path> carpeta = carpeta_descargas_del_entorno();
  std::error_code ec;
  // A folder that is already there is no error; `ec` stays clear and the download goes on.
  if (carpeta) std::filesystem::create_directories(*carpeta, ec);
  std::optional<std::filesystem::path> destino;
  if (carpeta && !ec) {
    // symlink_status does not follow links, so a link whose target is gone still counts as a taken
    // name and is passed over.
    destino = elegir_destino_descarga(*carpeta, c.archivo, [](const std::filesystem::path& p) {
      std::error_code e;
      return std::filesystem::exists(std::filesystem::symlink_status(p, e));
    });
  }
  if (!destino) {
    // The reason is written before the cancel, because cancelling makes the engine emit "failed",
    // and that handler keeps a reason already set. The order of the tests matters too: without a
    // folder `ec` was never used, and a clear `ec` with no destination means no name was free.
    c.error = !carpeta ? "no download folder" : ec ? ec.message() : "no free file name";
    webkit_download_cancel(descarga);
    return;
  }
  // Taken back from the chosen path, since that is the name the page must show, not the one first
  // suggested.
  c.archivo = destino->filename().string();
  c.ruta = destino->string();
  // The engine takes the destination as a URI, so the path is escaped; g_filename_to_uri wants an
  // absolute path, and its result is ours to free.
  gchar* uri = g_filename_to_uri(c.ruta.c_str(), nullptr, nullptr);
  webkit_download_set_allow_overwrite(descarga, FALSE);
  webkit_download_set_destination(descarga, uri);
  g_free(uri);
}

// Tells the page, once, how its download ended (see ui/README.md).
void avisar_descarga(WebKitDownload* descarga, CursoDescarga& c) {
  if (c.avisado) return;
  c.avisado = true;
  // Null when the download did not come from a view; there is no page to tell then.
  WebKitWebView* vista = webkit_download_get_web_view(descarga);
  if (vista == nullptr) return;
  std::string js = "window.dispatchEvent(new CustomEvent(";
  // One of two DOM events on the page's window: "descarga_guardada" with the name and path, or
  // "descarga_fallida" with the name and reason. Both texts go in as JSON literals, so quotes or
  // backslashes in a file name stay inside the string.
  if (c.error.empty()) {
    js += "'descarga_guardada', { detail: { archivo: " + literal_json(c.archivo) +
          ", ruta: " + literal_json(c.ruta) + " } }));";
  } else {
    js += "'descarga_fallida', { detail: { archivo: " + literal_json(c.archivo) +
          ", error: " + literal_json(c.error) + " } }));";
  }
  // No world is named, so the script runs in the page's default world, where the page's listeners
  // are. No callback is given: the result is dropped.
  webkit_web_view_evaluate_javascript(vista, js.c_str(), static_cast<gssize>(js.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

// One window as the rest of the program sees it. It must be held by a shared_ptr, since
// al_hilo_principal calls shared_from_this; a holder may keep it after the window is gone, and
// recargar then does nothing.
class VentanaGtk final : public Ventana, public std::enable_shared_from_this<VentanaGtk> {
 public:
  explicit VentanaGtk(WebKitWebView* vista) : vista_(vista) {}

  // A page whose script hangs keeps its web process busy, and a reload sent
  // to it would wait behind the hang: the page's process is ended first (the
  // page holds nothing of the program's; the store, the downloads and the
  // local storage live in other processes), then the page is loaded anew.
  void recargar() override {
    // The null test sits inside the task and not before it: the window may be destroyed between
    // the request and the task's turn on the main thread.
    al_hilo_principal([](VentanaGtk& v) {
      if (v.vista_ == nullptr) return;
      webkit_web_view_terminate_web_process(v.vista_);
      webkit_web_view_reload(v.vista_);
    });
  }

  // Empty while the window is hidden or minimised. Both values are atomics, so a thread other than
  // the main one can ask.
  std::optional<std::int64_t> mostrada_desde() const override {
    if (!mostrada_.load()) return std::nullopt;
    return desde_.load();
  }

  // Main thread only.
  void cerrada() { vista_ = nullptr; }
  void mostrar(bool si) {
    // The time is stored before the flag, so a reader that sees the flag set finds a time already
    // written. A repeated `true` keeps the first time: shown at 100 and told again at 130, it
    // stays 100; hidden and shown at 200, it becomes 200.
    if (si && !mostrada_.load()) desde_.store(ahora_unix());
    mostrada_.store(si);
  }

 private:
  // Runs `f` on the main thread: at once if the caller is already in it, otherwise queued for the
  // main loop. The task holds a shared_ptr, so the object lives until `f` has run even if the
  // window leaves the table meanwhile.
  template <typename F>
  void al_hilo_principal(F f) {
    struct Tarea {
      std::shared_ptr<VentanaGtk> ventana;
      F f;
    };
    // The last argument frees the task once its source is removed, which is after its single run.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer d) -> gboolean {
          auto* t = static_cast<Tarea*>(d);
          t->f(*t->ventana);
          return G_SOURCE_REMOVE;
        },
        new Tarea{shared_from_this(), std::move(f)}, [](gpointer d) { delete static_cast<Tarea*>(d); });
  }

  WebKitWebView* vista_;  // main thread only; null once the window is gone
  std::atomic<bool> mostrada_{false};
  // Has a meaning while `mostrada_` is true; after hiding, it keeps the old time until the next
  // showing.
  std::atomic<std::int64_t> desde_{0};
};

// The application over GTK. Signals and the scheme handler hold it as a plain pointer, so it must
// outlive the windows and both web contexts; ejecutar_shell keeps a shared_ptr to it until the
// process ends.
class ShellGtk final : public Aplicacion {
 public:
  // The base is built before the members, so it reads the identifier from `partes.contexto` before
  // the next line moves it away.
  explicit ShellGtk(ConstructorShell partes)
      : Aplicacion(carpeta_datos_del_entorno(partes.contexto.identificador)),
        contexto_(std::move(partes.contexto)),
        manejador_(std::move(partes.manejador)),
        gancho_(std::move(partes.gancho)),
        clave_(std::move(partes.clave_invocacion)),
        automatizacion_(partes.automatizacion) {}

  // Null for a label that is unknown or whose window was closed. The lock covers the lookup alone;
  // the pointer returned stays valid after it, even once the window is destroyed.
  std::shared_ptr<Ventana> ventana(std::string_view etiqueta) override {
    std::lock_guard<std::mutex> guardia(mutex_);
    auto it = ventanas_.find(std::string(etiqueta));
    if (it == ventanas_.end()) return nullptr;
    return it->second;
  }

  // Comes before any crear_ventana: it composes the script that each window injects and stores the
  // pointer to itself that the calls carry.
  void preparar_motor(const std::shared_ptr<ShellGtk>& yo);
  void crear_ventana(const ConfiguracionVentana& config);
  void arrancar(const std::shared_ptr<ShellGtk>& yo);

 private:
  // What a signal of one window's view needs.
  struct Vista {
    ShellGtk* shell;
    // Shared with `ventanas_`: a signal that comes after the entry was erased still has a live
    // record to write to.
    std::shared_ptr<VentanaGtk> registro;
    WebKitWebView* vista;
    GtkWidget* ventana;
    std::string etiqueta;
  };

  WebKitWebContext* contexto_web(bool privado);
  static void servir_archivo(WebKitURISchemeRequest* pedido, gpointer datos);
  static gboolean mensaje_recibido(WebKitUserContentManager*, JSCValue* valor,
                                   WebKitScriptMessageReply* respuesta, gpointer datos);
  static gboolean decidir_politica(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType tipo, gpointer datos);
  static void descarga_iniciada(WebKitWebContext*, WebKitDownload* descarga, gpointer datos);
  static void sesion_automatizada(WebKitWebContext*, WebKitAutomationSession* sesion,
                                  gpointer datos);
  void ventana_cerrada(const std::string& etiqueta);

  ContextoAplicacion contexto_;
  ManejadorComandos manejador_;
  GanchoArranque gancho_;
  // Put into the bridge script by preparar_motor and given to atender_mensaje_puente with each
  // message, so both sides work with the same key.
  std::string clave_;
  bool automatizacion_;
  // The bridge script with key and origin filled in; empty until preparar_motor runs.
  std::string script_;
  WebKitWebContext* web_persistente_ = nullptr;  // main thread only; live for the process
  WebKitWebContext* web_privado_ = nullptr;
  // Null before such a window exists and after it is destroyed.
  WebKitWebView* vista_automatizada_ = nullptr;  // the view a WebDriver session drives
  std::weak_ptr<ShellGtk> yo_;  // the calls carry the application
  // Guards `ventanas_` alone; the contexts and the views need none, as they stay on the main
  // thread.
  std::mutex mutex_;
  // By label. The labels have to differ: crear_ventana assigns by label, so a repeated one would
  // take the place of the earlier entry, and the table's becoming empty is what ends the main
  // loop.
  std::map<std::string, std::shared_ptr<VentanaGtk>> ventanas_;
};

// Makes the context on first use and keeps it, so windows of the same kind share cookies and
// storage, while private ones are apart from the others.
WebKitWebContext* ShellGtk::contexto_web(bool privado) {
  // A reference to the member, so that the assignment further down fills the right one of the two.
  WebKitWebContext*& contexto = privado ? web_privado_ : web_persistente_;
  if (contexto != nullptr) return contexto;
  WebKitWebsiteDataManager* datos = nullptr;
  const auto& carpeta = carpeta_datos();
  // Without a data folder the persistent context is ephemeral as well: it works, but keeps its
  // data in memory and loses it at the end.
  if (privado || !carpeta) {
    datos = webkit_website_data_manager_new_ephemeral();
  } else {
    // Storage and cache go under the program's data folder instead of WebKit's default places.
    const std::string base = (*carpeta / "webview").string();
    const std::string cache = (*carpeta / "webview" / "cache").string();
    datos = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                            "base-cache-directory", cache.c_str(), nullptr);
  }
  contexto = webkit_web_context_new_with_website_data_manager(datos);
  // The context holds its own reference to the data manager, so ours is dropped.
  g_object_unref(datos);
  webkit_web_context_set_preferred_languages(contexto, kIdiomasPagina);
  // A scheme is known per context, so the private one needs its own registration. It is done
  // before a view exists on the context, so the first load already finds its handler.
  webkit_web_context_register_uri_scheme(contexto, std::string(kEsquemaPagina).c_str(),
                                         &ShellGtk::servir_archivo, this, nullptr);
  WebKitSecurityManager* seguridad = webkit_web_context_get_security_manager(contexto);
  // Pages of the scheme count as a secure context, as https ones do, which some web features
  // require; being CORS enabled, the scheme also accepts requests made under CORS.
  webkit_security_manager_register_uri_scheme_as_secure(seguridad,
                                                        std::string(kEsquemaPagina).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(seguridad,
                                                              std::string(kEsquemaPagina).c_str());
  g_signal_connect(contexto, "download-started", G_CALLBACK(&ShellGtk::descarga_iniciada), this);
  // WebKit lets one context at a time allow automation, so the private one is left out.
  if (automatizacion_ && !privado) {
    webkit_web_context_set_automation_allowed(contexto, TRUE);
    g_signal_connect(contexto, "automation-started", G_CALLBACK(&ShellGtk::sesion_automatizada),
                     this);
  }
  return contexto;
}

// This cannot be done in the constructor, where no shared_ptr to the object exists yet. The
// pointer kept is weak; a shared one would make the shell own itself and never be freed.
void ShellGtk::preparar_motor(const std::shared_ptr<ShellGtk>& yo) {
  yo_ = yo;
  script_ = script_puente(clave_);
}

// A WebDriver session has begun: it is told the program's name and version, then asks for its view
// through "create-web-view".
void ShellGtk::sesion_automatizada(WebKitWebContext*, WebKitAutomationSession* sesion,
                                   gpointer datos) {
  auto* shell = static_cast<ShellGtk*>(datos);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell->contexto_.nombre_producto.c_str());
  webkit_application_info_set_version(info, static_cast<guint64>(shell->contexto_.version.mayor),
                                      static_cast<guint64>(shell->contexto_.version.menor),
                                      static_cast<guint64>(shell->contexto_.version.parche));
  webkit_automation_session_set_application_info(sesion, info);
  webkit_application_info_unref(info);
  // The session drives the window that exists; it opens no other.
  g_signal_connect(sesion, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*,
                                                             gpointer d) -> WebKitWebView* {
                     return static_cast<ShellGtk*>(d)->vista_automatizada_;
                   }),
                   shell);
}

// Answers each request for the page's scheme from the files compiled into the program: looks the
// path up, decompresses the file and hands the engine a stream over the bytes. A missing file and
// one that fails to decompress both end as a "not found" error, with different texts.
void ShellGtk::servir_archivo(WebKitURISchemeRequest* pedido, gpointer datos) {
  auto* shell = static_cast<ShellGtk*>(datos);
  const char* ruta = webkit_uri_scheme_request_get_path(pedido);
  // No file table or no path gives null here, and so the same "not found" answer as an unknown
  // path.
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
  // Read before the move below leaves the string without its content.
  const gsize longitud = bytes->size();
  // The engine reads the stream after this function has returned, so the bytes move to the heap.
  // The GBytes owns them and deletes the string when its last reference goes.
  auto* copia = new std::string(std::move(*bytes));
  GBytes* contenido = g_bytes_new_with_free_func(
      copia->data(), longitud, [](gpointer p) { delete static_cast<std::string*>(p); }, copia);
  GInputStream* flujo = g_memory_input_stream_new_from_bytes(contenido);
  // The stream has its own reference to the bytes, and the response below has one to the stream;
  // each of ours is dropped once handed on.
  g_bytes_unref(contenido);
  WebKitURISchemeResponse* respuesta =
      webkit_uri_scheme_response_new(flujo, static_cast<gint64>(longitud));
  g_object_unref(flujo);
  // `archivo` cannot be null here: a null one gave an error above and returned.
  const std::string tipo(tipo_mime(archivo->ruta));
  webkit_uri_scheme_response_set_content_type(respuesta, tipo.c_str());
  webkit_uri_scheme_response_set_status(respuesta, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(pedido, respuesta);
  g_object_unref(respuesta);
}

// One call from the page, posted by the bridge's world. TRUE tells the engine that the reply will
// be given, now or later; until then the promise in the bridge script stays pending.
gboolean ShellGtk::mensaje_recibido(WebKitUserContentManager*, JSCValue* valor,
                                    WebKitScriptMessageReply* respuesta, gpointer datos) {
  auto* vista = static_cast<Vista*>(datos);
  ShellGtk* shell = vista->shell;
  std::string mensaje;
  // A value that is not a string leaves the message empty and goes the same way as the others.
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
  // Pendiente has no destructor: its two references are released in the main-thread task that
  // sends the answer. The channel's function must therefore run exactly once; without a run they
  // are kept forever, and a second run would use released objects.
  auto pendiente = std::make_shared<Pendiente>(
      Pendiente{webkit_script_message_reply_ref(respuesta),
                JSC_CONTEXT(g_object_ref(jsc_value_get_context(valor)))});
  CanalRespuesta canal([pendiente](Respuesta r) {
    struct Envio {
      std::shared_ptr<Pendiente> pendiente;
      std::string sobre;
    };
    // The envelope's text is made on the thread that answers, so the main thread is left with the
    // script value and the reply.
    auto* envio = new Envio{pendiente, sobre_de_respuesta(r)};
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer d) -> gboolean {
          auto* e = static_cast<Envio*>(d);
          // Script values and replies are handled on the main thread, hence the trip there. The
          // value is made in the context of the call, which the reference taken above has kept
          // alive.
          JSCValue* v = jsc_value_new_string(e->pendiente->contexto, e->sobre.c_str());
          webkit_script_message_reply_return_value(e->pendiente->respuesta, v);
          g_object_unref(v);
          webkit_script_message_reply_unref(e->pendiente->respuesta);
          g_object_unref(e->pendiente->contexto);
          return G_SOURCE_REMOVE;
        },
        envio, [](gpointer d) { delete static_cast<Envio*>(d); });
  });
  // Only while the window shows a page of the program's own origin: the
  // bridge's world exists in no other document, and this holds even if one
  // were to post from elsewhere.
  const gchar* uri = webkit_web_view_get_uri(vista->vista);
  // The refusal goes out through the same channel, so the page gets an answer instead of a promise
  // that never settles.
  if (uri == nullptr || !es_origen_propio(uri)) {
    canal.responder(rechazo_de_texto("invalid invoke key"));
    return TRUE;
  }
  // The channel goes along and may be answered after this returns. Locking `yo_` hands the call a
  // strong reference to the application.
  atender_mensaje_puente(mensaje, shell->clave_, shell->manejador_, canal, shell->yo_.lock());
  return TRUE;
}

// Decides each navigation and each request for a new window. TRUE means decided here, FALSE leaves
// it to the engine.
gboolean ShellGtk::decidir_politica(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType tipo, gpointer datos) {
  auto* vista = static_cast<Vista*>(datos);
  if (tipo == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // the engine's own
  // The cast holds for the two kinds left, navigation and new window; the response kind, whose
  // decision is another type, returned above.
  WebKitNavigationAction* accion = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(accion));
  const std::string_view destino = uri != nullptr ? uri : "";
  // A click counts when the user made it and it either followed a link or asked for a new window.
  // A script that changes `location` inside a click handler has the gesture but is no link click,
  // so it gives false; a link with target="_blank" gives true.
  const bool clic = webkit_navigation_action_is_user_gesture(accion) &&
                    (webkit_navigation_action_get_navigation_type(accion) ==
                         WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                     tipo == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION);
  const DecisionNavegacion d = decidir_navegacion(destino, clic);
  // Both tests are needed: an own-origin address in the same window is loaded here, while the same
  // address asked for in a new window passes the first test, fails the second and is ignored.
  if (d == DecisionNavegacion::Permitir && tipo == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // A new window is never opened, not even of the own origin.
  webkit_policy_decision_ignore(decision);
  // The navigation was ignored just before, so the window stays on its page while the address
  // opens in the other program.
  if (d == DecisionNavegacion::AbrirFuera) abrir_fuera(uri, vista->ventana);
  return TRUE;
}

// Gives the download its record and follows it to its end: "decide-destination" fills in the path,
// "failed" a reason, and "finished" tells the page. The record is attached first, since the three
// handlers read it.
void ShellGtk::descarga_iniciada(WebKitWebContext*, WebKitDownload* descarga, gpointer) {
  auto* curso = new CursoDescarga;
  g_object_set_data_full(G_OBJECT(descarga), kClaveCurso, curso,
                         [](gpointer d) { delete static_cast<CursoDescarga*>(d); });
  g_signal_connect(descarga, "decide-destination",
                   G_CALLBACK(+[](WebKitDownload* d, gchar* sugerido, gpointer) -> gboolean {
                     elegir_destino(d, curso_de(d), sugerido != nullptr ? sugerido : "");
                     // TRUE says the matter is settled here, also when elegir_destino cancelled
                     // the download instead of naming a file.
                     return TRUE;
                   }),
                   nullptr);
  g_signal_connect(descarga, "failed", G_CALLBACK(+[](WebKitDownload* d, GError* e, gpointer) {
                     CursoDescarga& c = curso_de(d);
                     // The first reason wins: after elegir_destino's own cancel, "no free file
                     // name" says more than the engine's text about a cancelled download.
                     if (c.error.empty()) c.error = e != nullptr ? e->message : "download failed";
                   }),
                   nullptr);
  g_signal_connect(descarga, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer) {
                     // The engine emits "finished" after "failed" as well, so this one place
                     // reports both outcomes. A failure before the destination was asked for is
                     // told with an empty file name.
                     avisar_descarga(d, curso_de(d));
                   }),
                   nullptr);
}

// Builds one window in an order that matters: the scripts, the view made with them, the window
// around it, the entry in the table, the signals, and the load last. The first page thus meets the
// bridge and the navigation rules already in place. Main thread only.
void ShellGtk::crear_ventana(const ConfiguracionVentana& config) {
  WebKitUserContentManager* contenido = webkit_user_content_manager_new();
  const std::string origen = std::string(kOrigenPagina) + "/*";
  // Both scripts are injected in pages under the program's origin and no others; the list ends
  // with a null.
  const gchar* permitidos[] = {origen.c_str(), nullptr};
  // The bridge's world first, so that its listener is there when the page's
  // side is made.
  WebKitUserScript* puente = webkit_user_script_new_for_world(
      script_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kMundoPuente, permitidos, nullptr);
  webkit_user_content_manager_add_script(contenido, puente);
  webkit_user_script_unref(puente);
  // Copied into a string because WebKit wants a zero-terminated text, which a string_view does not
  // promise.
  const std::string pagina(kScriptPagina);
  WebKitUserScript* lado_pagina =
      webkit_user_script_new(pagina.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, permitidos, nullptr);
  webkit_user_content_manager_add_script(contenido, lado_pagina);
  webkit_user_script_unref(lado_pagina);

  WebKitSettings* ajustes = webkit_settings_new();
  webkit_settings_set_enable_javascript(ajustes, config.javascript);
  webkit_settings_set_enable_developer_extras(ajustes, config.herramientas_desarrollo);
  webkit_settings_set_javascript_can_open_windows_automatically(ajustes, FALSE);
  const auto& args = config.argumentos_navegador;
  // The one browser argument that has an effect here; the others are passed over.
  if (std::find(args.begin(), args.end(), "--disable-gpu") != args.end()) {
    webkit_settings_set_hardware_acceleration_policy(ajustes,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  // The automated session drives the first window of the persistent context.
  const bool automatizada = automatizacion_ && !config.navegacion_privada &&
                            vista_automatizada_ == nullptr;
  // The content manager, the context and the automation flag can be set at construction alone, so
  // the view is made with g_object_new and its properties.
  GtkWidget* vista = GTK_WIDGET(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "user-content-manager", contenido, "settings", ajustes, "web-context",
      contexto_web(config.navegacion_privada), "is-controlled-by-automation", automatizada,
      nullptr));
  g_object_unref(ajustes);
  if (automatizada) {
    vista_automatizada_ = WEBKIT_WEB_VIEW(vista);
    // Clears the pointer with the view, so a session that asks later gets null instead of a
    // destroyed view, and a later persistent window can take its place.
    g_signal_connect(vista, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
                       static_cast<ShellGtk*>(d)->vista_automatizada_ = nullptr;
                     }),
                     this);
  }

  // GTK itself holds a top-level window until it is destroyed, so no reference is kept or released
  // here.
  GtkWidget* ventana = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(ventana), config.titulo.c_str());
  gtk_window_set_default_size(GTK_WINDOW(ventana), config.ancho, config.alto);
  GdkGeometry minimo{};
  minimo.min_width = config.ancho_minimo;
  minimo.min_height = config.alto_minimo;
  gtk_window_set_geometry_hints(GTK_WINDOW(ventana), nullptr, &minimo, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(ventana), config.redimensionable);
  gtk_window_set_decorated(GTK_WINDOW(ventana), config.decoraciones);
  if (config.maximizada) gtk_window_maximize(GTK_WINDOW(ventana));
  if (config.pantalla_completa) gtk_window_fullscreen(GTK_WINDOW(ventana));
  gtk_window_set_keep_above(GTK_WINDOW(ventana), config.siempre_encima);
  gtk_container_add(GTK_CONTAINER(ventana), vista);
  // Installed, the icon theme holds the program's icon at every size under
  // its identifier, the name its menu entry gives; run from its build folder,
  // the program shows the compiled-in 16 x 16 copy of the same drawing.
  const int lado = contexto_.lado_icono;
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), contexto_.identificador.c_str())) {
    gtk_window_set_icon_name(GTK_WINDOW(ventana), contexto_.identificador.c_str());
  } else if (lado > 0 &&
             contexto_.icono_rgba.size() == static_cast<std::size_t>(lado) * lado * 4) {
    // The context outlives every window, so the pixels need no copy.
    GdkPixbuf* icono = gdk_pixbuf_new_from_data(contexto_.icono_rgba.data(), GDK_COLORSPACE_RGB,
                                                TRUE, 8, lado, lado, lado * 4, nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(ventana), icono);
    g_object_unref(icono);
  }

  auto registro = std::make_shared<VentanaGtk>(WEBKIT_WEB_VIEW(vista));
  {
    // Another thread may be in `ventana` at this moment. The entry is made before the startup hook
    // runs, so the hook finds every configured window.
    std::lock_guard<std::mutex> guardia(mutex_);
    ventanas_[config.etiqueta] = registro;
  }
  // Lives as long as the window: every signal below gets it.
  auto* datos = new Vista{this, registro, WEBKIT_WEB_VIEW(vista), ventana, config.etiqueta};
  // Freed when the window object itself goes, which is after its "destroy" handlers have run.
  g_object_set_data_full(G_OBJECT(ventana), "velmora-vista", datos,
                         [](gpointer d) { delete static_cast<Vista*>(d); });

  // The handler exists in the bridge's world only.
  g_signal_connect(contenido, "script-message-with-reply-received::velmora",
                   G_CALLBACK(&ShellGtk::mensaje_recibido), datos);
  // Registered after the signal is connected, so that no message can arrive before someone
  // listens.
  webkit_user_content_manager_register_script_message_handler_with_reply(contenido, kCanalPuente,
                                                                         kMundoPuente);
  // The view keeps its own reference to the manager.
  g_object_unref(contenido);

  g_signal_connect(vista, "decide-policy", G_CALLBACK(&ShellGtk::decidir_politica), datos);
  // No new window, whatever asks for one.
  g_signal_connect(vista, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*,
                                                   gpointer) -> GtkWidget* { return nullptr; }),
                   nullptr);
  // window.close() of the page, or a WebDriver session closing it.
  g_signal_connect(vista, "close", G_CALLBACK(+[](WebKitWebView*, gpointer d) {
                     // Destroying the window emits its "destroy", so this way of closing ends in
                     // ventana_cerrada like the others.
                     gtk_widget_destroy(static_cast<Vista*>(d)->ventana);
                   }),
                   datos);
  if (config.atajos_zoom) {
    g_signal_connect(ventana, "key-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventKey* tecla, gpointer d) -> gboolean {
                       // Without Ctrl the key goes on to the page; the zoom keys below return TRUE
                       // and do not reach it.
                       if ((tecla->state & GDK_CONTROL_MASK) == 0) return FALSE;
                       WebKitWebView* v = static_cast<Vista*>(d)->vista;
                       const double nivel = webkit_web_view_get_zoom_level(v);
                       switch (tecla->keyval) {
                         case GDK_KEY_plus:
                         // On many keyboards plus is Shift and the equals key, so Ctrl with that
                         // key zooms in without Shift as well.
                         case GDK_KEY_equal:
                         case GDK_KEY_KP_Add:
                           // Steps of 0.1 held between 0.3 and 3.0: from 1.0 to 1.1, and from 2.95
                           // to 3.0 rather than 3.05.
                           webkit_web_view_set_zoom_level(v, std::min(nivel + 0.1, 3.0));
                           return TRUE;
                         case GDK_KEY_minus:
                         case GDK_KEY_KP_Subtract:
                           webkit_web_view_set_zoom_level(v, std::max(nivel - 0.1, 0.3));
                           return TRUE;
                         case GDK_KEY_0:
                         case GDK_KEY_KP_0:
                           webkit_web_view_set_zoom_level(v, 1.0);
                           return TRUE;
                         default:
                           return FALSE;
                       }
                     }),
                     datos);
  }
  // Shown: mapped and not minimised.
  g_signal_connect(ventana, "map-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer d) -> gboolean {
                     GdkWindow* g = gtk_widget_get_window(w);
                     // A window can be mapped while already minimised, so the state is read
                     // instead of taking mapped for shown.
                     const bool minimizada =
                         g != nullptr && (gdk_window_get_state(g) & GDK_WINDOW_STATE_ICONIFIED) != 0;
                     static_cast<Vista*>(d)->registro->mostrar(!minimizada);
                     // FALSE, here and in the next two handlers, lets GTK go on with its own
                     // handling of the event.
                     return FALSE;
                   }),
                   datos);
  g_signal_connect(ventana, "unmap-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
                     static_cast<Vista*>(d)->registro->mostrar(false);
                     return FALSE;
                   }),
                   datos);
  g_signal_connect(ventana, "window-state-event",
                   G_CALLBACK(+[](GtkWidget* w, GdkEventWindowState* e, gpointer d) -> gboolean {
                     const bool minimizada = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
                     // State events come for other changes too, and may come before the window is
                     // mapped, hence both tests. Maximising a shown window repeats `true` and
                     // keeps its time; minimising gives false, and restoring starts a new time.
                     static_cast<Vista*>(d)->registro->mostrar(gtk_widget_get_mapped(w) && !minimizada);
                     return FALSE;
                   }),
                   datos);
  // Has its own copy of the label and is freed with the signal's closure, so it does not depend on
  // when Vista goes.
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

  // The slash is added here, so `config.pagina` comes without one: "index.html" gives the origin
  // followed by "/index.html".
  const std::string url = std::string(kOrigenPagina) + "/" + config.pagina;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(vista), url.c_str());
  if (config.visible) gtk_widget_show_all(ventana);
  if (config.enfocada) gtk_window_present(GTK_WINDOW(ventana));
}

// Runs from the window's "destroy". With two windows open, closing the first leaves one entry and
// the loop goes on; closing the second empties the table and ends it.
void ShellGtk::ventana_cerrada(const std::string& etiqueta) {
  bool ultima = false;
  {
    std::lock_guard<std::mutex> guardia(mutex_);
    auto it = ventanas_.find(etiqueta);
    if (it != ventanas_.end()) {
      // Before the erase, since others may still hold the object: from now on its recargar finds
      // null and does nothing.
      it->second->cerrada();
      ventanas_.erase(it);
    }
    ultima = ventanas_.empty();
  }
  if (ultima) gtk_main_quit();
}

// Runs inside the main loop, queued by ejecutar_shell. The windows come first so that the hook can
// look them up through `yo`.
void ShellGtk::arrancar(const std::shared_ptr<ShellGtk>& yo) {
  for (const ConfiguracionVentana& config : contexto_.ventanas) crear_ventana(config);
  if (gancho_) {
    auto hecho = gancho_(yo);
    if (!hecho) {
      const std::string texto = texto_fallo_arranque(*hecho.error());
      // A hook that fails ends the program with code 1. _Exit runs no destructors, exit handlers
      // or closing hooks and flushes no stream, so the message is flushed by hand.
      std::fprintf(stderr, "%s\n", texto.c_str());
      std::fflush(stderr);
      std::_Exit(1);
    }
  }
}

// Gives the shell ready for ejecutar_shell, or a text when there is no display. It makes no window
// yet.
std::expected<std::shared_ptr<ShellGtk>, std::string> construir_shell(ConstructorShell partes) {
  // Set before GTK starts, because GTK takes the windows' class from the program name, by which a
  // desktop matches them to the menu entry. It also has to come before `partes` is moved from
  // below.
  g_set_prgname(partes.contexto.identificador.c_str());
  g_set_application_name(partes.contexto.nombre_producto.c_str());
  // The checking form returns false where gtk_init would end the process, so the caller can report
  // the failure itself.
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(std::string("failed to initialize the display (is DISPLAY set?)"));
  }
  // The light theme, whatever the desktop prefers.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
  auto shell = std::make_shared<ShellGtk>(std::move(partes));
  shell->preparar_motor(shell);
  return shell;
}

// Does not return: it ends the process with code 0 once the main loop is over.
void ejecutar_shell(std::shared_ptr<ShellGtk> shell) {
  struct Inicio {
    std::shared_ptr<ShellGtk> shell;
  };
  // The windows and the hook wait for the loop to be running, since gtk_main_quit acts on a
  // running loop. The high priority puts them ahead of ordinary events.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer d) -> gboolean {
        auto* inicio = static_cast<Inicio*>(d);
        inicio->shell->arrancar(inicio->shell);
        return G_SOURCE_REMOVE;
      },
      new Inicio{shell}, [](gpointer d) { delete static_cast<Inicio*>(d); });
  // Blocks here until ventana_cerrada sees the last window go.
  gtk_main();
  // The windows are gone: the closing hooks (the store's last flush) run,
  // then the process ends here without closing the store or waiting for the
  // background tasks.
  shell->terminar();
  // _Exit leaves the standard streams unflushed, so text still in their buffers would be lost
  // without these two calls.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

}  // namespace velmora
