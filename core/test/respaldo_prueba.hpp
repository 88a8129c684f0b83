#pragma once
// Test helpers for backups: fills a store with records of many trees and
// composes backup files field by field, recomputing the
// checksum and the trailer, so that a test can damage one thing and still get
// past every other check.
//
// Thread safety: one test thread.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "almacen_prueba.hpp"
#include "db/arboles.hpp"
#include "db/firmas.hpp"
#include "models/ajustes.hpp"
#include "models/backup.hpp"
#include "models/config_negocio.hpp"
#include "models/redondeo.hpp"

namespace velmora::prueba {

inline Bytes bytes(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

// Records in ten trees, among them a value of `sesiones` that no decoder
// reads and a product large enough to span several 8 KiB write buffers.
inline void poblar(AlmacenTemporal& almacen, std::string_view sufijo = "") {
  Ledger& l = almacen.ledger();
  const std::string s(sufijo);
  almacen.guardar(producto("A-1" + s, "5"));
  almacen.guardar(producto("B-2" + s, "0.250"));
  Producto grande = producto("C-3" + s, "12");
  grande.nombre_paquete = std::string(20'000, 'x');
  almacen.guardar(grande);
  EXPECT_TRUE(l.guardar_operador({"op1" + s, "Ana", true, 5}).has_value());
  EXPECT_TRUE(l.guardar_metodo_pago({"Zelle" + s, "USD"}).has_value());
  Redondeo r;
  r.id = "r1" + s;
  r.venta_id = "V1";
  r.monto_bs = D("1.50");
  r.tasa = D("36.5");
  r.fecha_unix = 1'700'000'000;
  EXPECT_TRUE(l.guardar_redondeo(r).has_value());
  auto poner_registro = [&](Arbol arbol, std::string_view clave, const Bytes& valor) {
    almacen.poner(arbol, clave,
                  std::string_view(reinterpret_cast<const char*>(valor.data()), valor.size()));
  };
  poner_registro(Arbol::Categorias, "cat1" + s, codificar_categoria({"cat1" + s, "Bebidas"}));
  poner_registro(Arbol::SemaforoStock, kClaveSemaforo, codificar_semaforo_stock({3, 10}));
  poner_registro(Arbol::Config, kClaveConfig,
                 codificar_config_negocio({*Nombre::nuevo("Bodega" + s), 1, "", false}));
  almacen.poner(Arbol::Sesiones, "s" + s, std::string("\x00\xff\x01", 3));
}

inline Bytes leer_archivo(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}
inline void escribir_archivo(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline void poner_u32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void poner(Bytes& b, std::span<const std::uint8_t> datos) {
  b.insert(b.end(), datos.begin(), datos.end());
}

// A backup file as its parts. `componer` writes it with a correct checksum
// and trailer unless a test overrides them.
struct ArchivoPrueba {
  struct Seccion {
    Bytes nombre;
    std::vector<std::pair<Bytes, Bytes>> entradas;
  };
  BackupHeader cabecera{1, 1'700'000'000, 15};
  Bytes relleno_header;  // bytes after the 16 header bytes, inside its length
  std::vector<Seccion> secciones;
  // Applied to the trailer computed from the sections before it is encoded.
  std::function<void(BackupMetadata&)> ajustar_trailer;
  std::optional<Bytes> trailer_crudo;  // in place of the encoded trailer
  Bytes cola;                          // bytes after the trailer

  // The fifteen trees in order, empty, with `cantidad_arboles` 15.
  static ArchivoPrueba vacio() {
    ArchivoPrueba a;
    for (std::string_view n : kArboles) a.secciones.push_back({bytes(n), {}});
    return a;
  }
  Seccion& seccion(std::string_view nombre) {
    for (Seccion& s : secciones) {
      if (s.nombre == bytes(nombre)) return s;
    }
    ADD_FAILURE() << "sin seccion " << nombre;
    return secciones.front();
  }

  Bytes componer() const {
    Bytes archivo, suma;
    Bytes header = codificar_backup_header(cabecera);
    poner(header, relleno_header);
    poner_u32(archivo, static_cast<std::uint32_t>(header.size()));
    poner(archivo, header);
    poner(suma, header);
    BackupMetadata meta{1, cabecera.timestamp_unix, {}, 0, {}};
    for (const Seccion& s : secciones) {
      poner_u32(archivo, static_cast<std::uint32_t>(s.nombre.size()));
      poner(archivo, s.nombre);
      poner(suma, s.nombre);
      poner_u32(archivo, static_cast<std::uint32_t>(s.entradas.size()));
      poner_u32(suma, static_cast<std::uint32_t>(s.entradas.size()));
      for (const auto& [k, v] : s.entradas) {
        poner_u32(archivo, static_cast<std::uint32_t>(k.size()));
        poner(archivo, k);
        poner_u32(archivo, static_cast<std::uint32_t>(v.size()));
        poner(archivo, v);
        poner(suma, k);
        poner(suma, v);
        ++meta.total_registros;
      }
      meta.arboles.emplace_back(s.nombre.begin(), s.nombre.end());
    }
    meta.checksum_sha256 = hex_minusculas(digerir_sha256(suma));
    if (ajustar_trailer) ajustar_trailer(meta);
    poner(archivo, trailer_crudo ? *trailer_crudo : codificar_backup_metadata(meta));
    poner(archivo, cola);
    return archivo;
  }
};

}  // namespace velmora::prueba
