/*
 * Decides where a download is written. carpeta_descargas picks the folder from the environment and
 * the user's settings file, and elegir_destino_descarga joins it with a cleaned name that is not
 * yet taken. Environment, file reading and existence checks come in as functions, so the choices
 * themselves do not touch the system; carpeta_descargas_del_entorno supplies the real ones for the
 * folder.
 */
#include "shell/descargas.hpp"

#include <fstream>
#include <sstream>

namespace velmora {
namespace {

// In bytes. With " (999)" added a name reaches 206, still below the usual limit of 255 for a file
// name.
constexpr std::size_t kLargoMaximoNombre = 200;
constexpr int kNumeroMaximo = 999;

bool absoluta(const std::optional<std::string>& ruta) {
  return ruta && !ruta->empty() && ruta->front() == '/';
}

// The value of XDG_DOWNLOAD_DIR in a user-dirs.dirs text, $HOME expanded.
std::optional<std::filesystem::path> de_ajustes(std::string_view texto,
                                                const std::optional<std::string>& home) {
  // The opening quote is part of the key, so commented lines and unquoted values do not match.
  constexpr std::string_view kClave = "XDG_DOWNLOAD_DIR=\"";
  std::optional<std::filesystem::path> hallada;
  std::size_t inicio = 0;
  // A last line without a newline is read too: its end becomes the text's size, and the next start
  // lies past it, which ends the loop.
  while (inicio <= texto.size()) {
    std::size_t fin = texto.find('\n', inicio);
    if (fin == std::string_view::npos) fin = texto.size();
    std::string_view linea = texto.substr(inicio, fin - inicio);
    inicio = fin + 1;
    while (!linea.empty() && (linea.front() == ' ' || linea.front() == '\t')) linea.remove_prefix(1);
    if (linea.substr(0, kClave.size()) != kClave) continue;
    linea.remove_prefix(kClave.size());
    const std::size_t cierre = linea.find('"');
    if (cierre == std::string_view::npos) continue;
    const std::string_view valor = linea.substr(0, cierre);
    // "$HOME/Descargas" with HOME=/home/ana gives /home/ana/Descargas. The slash is cut along with
    // the variable, as an absolute right side would replace the home folder. Other relative values
    // are ignored, and a later valid line overrides an earlier one.
    if (valor.substr(0, 6) == "$HOME/" && home && !home->empty()) {
      hallada = std::filesystem::path(*home) / std::string(valor.substr(6));
    } else if (!valor.empty() && valor.front() == '/') {
      hallada = std::filesystem::path(std::string(valor));
    }
  }
  return hallada;
}

}  // namespace

// The first source that gives a folder wins: the variable, the settings file, then Downloads under
// HOME. A settings file that is missing or has no usable value falls through to the next.
std::optional<std::filesystem::path> carpeta_descargas(const LeerEntorno& entorno,
                                                       const LeerArchivo& leer) {
  if (auto xdg = entorno("XDG_DOWNLOAD_DIR"); absoluta(xdg)) return std::filesystem::path(*xdg);
  const std::optional<std::string> home = entorno("HOME");
  std::optional<std::filesystem::path> config;
  if (auto c = entorno("XDG_CONFIG_HOME"); absoluta(c)) {
    config = std::filesystem::path(*c);
  } else if (home && !home->empty()) {
    config = std::filesystem::path(*home) / ".config";
  }
  if (config) {
    if (auto texto = leer(*config / "user-dirs.dirs")) {
      if (auto ruta = de_ajustes(*texto, home)) return ruta;
    }
  }
  if (home && !home->empty()) return std::filesystem::path(*home) / "Downloads";
  return std::nullopt;
}

std::optional<std::filesystem::path> carpeta_descargas_del_entorno() {
  return carpeta_descargas(
      variable_de_entorno,
      [](const std::filesystem::path& ruta) -> std::optional<std::string> {
        std::ifstream archivo(ruta, std::ios::binary);
        if (!archivo) return std::nullopt;
        std::ostringstream texto;
        texto << archivo.rdbuf();
        return texto.str();
      });
}

std::string nombre_descarga_seguro(std::string_view sugerido) {
  std::string nombre;
  // The cut is made in bytes before replacing, and each byte gives one character, so the result
  // stays within the limit. A two-byte "ñ" becomes "__", and a "/" becomes "_", which keeps the
  // name a single path component.
  for (char c : sugerido.substr(0, kLargoMaximoNombre)) {
    const bool permitido = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    nombre.push_back(permitido ? c : '_');
  }
  // Leading dots become one "_", as the page makes them.
  const std::size_t puntos = nombre.find_first_not_of('.');
  // "..a.txt" becomes "_a.txt" and "..." becomes "_"; the replacement also prevents hidden files
  // and the names "." and "..".
  if (!nombre.empty() && puntos != 0) nombre.replace(0, puntos == std::string::npos ? nombre.size() : puntos, "_");
  return nombre.empty() ? std::string("archivo") : nombre;
}

std::optional<std::filesystem::path> elegir_destino_descarga(
    const std::filesystem::path& carpeta, std::string_view sugerido,
    const std::function<bool(const std::filesystem::path&)>& existe) {
  const std::string nombre = nombre_descarga_seguro(sugerido);
  if (!existe(carpeta / nombre)) return carpeta / nombre;
  // The number goes before the extension; a safe name never starts with a
  // dot, so a dot at 0 is no extension.
  const std::size_t punto = nombre.rfind('.');
  // Only the last extension is split off: "datos.tar.gz" is followed by "datos.tar (1).gz".
  const bool con_extension = punto != std::string::npos && punto > 0;
  const std::string base = con_extension ? nombre.substr(0, punto) : nombre;
  const std::string extension = con_extension ? nombre.substr(punto) : std::string();
  for (int n = 1; n <= kNumeroMaximo; ++n) {
    std::filesystem::path candidato = carpeta / (base + " (" + std::to_string(n) + ")" + extension);
    if (!existe(candidato)) return candidato;
  }
  // The plain name and all 999 numbered ones are taken, so there is no destination.
  return std::nullopt;
}

}  // namespace velmora
