#pragma once
// The fixture of the backup command tests: the commands over a real store,
// with the backup folders inside the test's own folder, and what a folder
// holds read back. A test file names these unqualified by `using namespace
// prueba::respaldos;`; the header also brings the shop set-up and the fixed
// clock that every file of them uses. Test code only.
//
// Thread safety: one fixture per test, used from the test's thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "archivos_prueba.hpp"
#include "comandos_prueba.hpp"
#include "json/json_escritor.hpp"
#include "json/json_valor.hpp"
#include "models/reloj.hpp"
#include "negocio_prueba.hpp"
#include "servicios/comun/conversiones_error.hpp"
#include "servicios/respaldos/archivos.hpp"
#include "servicios/respaldos/propios.hpp"

namespace velmora::prueba::respaldos {

namespace fs = std::filesystem;

inline std::string q(std::string_view texto) {
  std::string s;
  escribir_texto_json(s, texto);
  return s;
}

using prueba::escribir_archivo;
using prueba::leer_archivo;

// Every file of a folder with its bytes: what "the folder is unchanged" means.
// The backup folder's owner file (servicios/respaldos/carpeta.hpp) is no
// backup command's and is left out, and so is the record of the program's
// own files (servicios/respaldos/propios.hpp), which is no backup.
inline std::map<std::string, std::string> contenido(const fs::path& carpeta) {
  std::map<std::string, std::string> m;
  if (!fs::exists(carpeta)) return m;
  for (const auto& e : fs::directory_iterator(carpeta)) {
    if (e.path().filename() == kArchivoPropietario) continue;
    if (e.path().filename() == kArchivoPropios) continue;
    m[e.path().filename().native()] = leer_archivo(e.path());
  }
  return m;
}

inline std::set<std::string> nombres(const fs::path& carpeta) {
  std::set<std::string> n;
  for (const auto& e : fs::directory_iterator(carpeta)) {
    const fs::path nombre = e.path().filename();
    if (nombre != kArchivoPropietario && nombre != kArchivoPropios) n.insert(nombre.native());
  }
  return n;
}

inline JsonValor json(const std::string& texto) {
  auto v = leer_json(texto);
  EXPECT_TRUE(v.has_value()) << texto;
  return v ? std::move(*v) : JsonValor();
}

inline std::string error_json(std::string_view mensaje, std::string_view diagnostico) {
  return serializar_uierror(UIError(mensaje, diagnostico));
}

// The commands over a real store, with the backup folder inside the test's
// own folder instead of beside the test program.
class ComandosRespaldo : public ::testing::Test {
 protected:
  ComandosRespaldo() {
    c.marco->bases = BasesRespaldo{carpeta() / "programa", carpeta() / "datos"};
  }

  const fs::path& carpeta() const { return c.entorno.carpeta(); }
  fs::path almacen() const { return carpeta() / "db"; }

  std::string exportar(const fs::path& ruta) {
    return c.ok("exportar_backup", fmt::format(R"({{"payload":{{"ruta":{}}}}})", q(ruta.native())));
  }
  Respuesta subir(std::string_view base64_texto, std::string_view nombre) {
    return c.llamar("restaurar_desde_archivo",
                    fmt::format(R"({{"state":null,"contenidoBase64":{},"nombreArchivo":{}}})",
                                q(base64_texto), q(nombre)));
  }
  std::string automatico(const fs::path& dir, std::uint64_t maximo) {
    return c.ok("auto_backup",
                fmt::format(R"({{"directorio":{},"maxBackups":{}}})", q(dir.native()), maximo));
  }

  prueba::Comandos c;
  const fs::path respaldos = carpeta() / "programa" / "Respaldos";
};
}  // namespace velmora::prueba::respaldos
