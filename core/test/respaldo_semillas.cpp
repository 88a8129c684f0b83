// Writes a few sound backup files into the folder named by its argument: the
// seed corpus of the backup reader's fuzz target (a fuzzer cannot find a
// valid SHA-256 on its own, so it starts from files that pass).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/arboles.hpp"
#include "db/firmas.hpp"
#include "models/ajustes.hpp"
#include "models/backup.hpp"
#include "models/producto.hpp"
#include "producto_prueba.hpp"

namespace {

using velmora::Bytes;

// Appends the low byte first whatever the host's byte order: 15 becomes 0f 00 00 00.
void poner_u32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// `d` must not be `b` itself, because inserting a vector's own range into it is undefined.
void poner(Bytes& b, const Bytes& d) {
  b.insert(b.end(), d.begin(), d.end());
}

// `arbol` is an index into kArboles. An entry whose index is kNumArboles or more matches no
// section and is left out.
struct Entrada {
  std::size_t arbol;
  Bytes clave;
  Bytes valor;
};

// Builds two buffers side by side: `f` is the file, `suma` the bytes its checksum covers. Both get
// the header, tree names, entry counts, keys and values, but the length prefixes go into `f`
// alone. Adding a field to one and not the other changes what the checksum vouches for.
Bytes archivo(const std::vector<Entrada>& entradas, std::size_t relleno_header) {
  Bytes f, suma;
  Bytes header = velmora::codificar_backup_header({1, 1'700'000'000, 15});
  // The padding goes in before the length is written and the header is hashed, so both cover it.
  // Zero leaves the header as encoded.
  header.resize(header.size() + relleno_header, 0x5a);
  poner_u32(f, static_cast<std::uint32_t>(header.size()));
  poner(f, header);
  poner(suma, header);
  velmora::BackupMetadata meta{1, 1'700'000'000, {}, 0, {}};
  // Every tree gets a section, in kArboles order, even with no entries; its count is then 0.
  for (std::size_t i = 0; i < velmora::kNumArboles; ++i) {
    const std::string nombre(velmora::kArboles[i]);
    const Bytes n(nombre.begin(), nombre.end());
    // Entries are gathered first because their count is written ahead of them. The pointers refer
    // into `entradas`, which outlives them, and keep its order.
    std::vector<const Entrada*> del_arbol;
    for (const Entrada& e : entradas) {
      if (e.arbol == i) del_arbol.push_back(&e);
    }
    poner_u32(f, static_cast<std::uint32_t>(n.size()));
    poner(f, n);
    poner(suma, n);
    poner_u32(f, static_cast<std::uint32_t>(del_arbol.size()));
    poner_u32(suma, static_cast<std::uint32_t>(del_arbol.size()));
    for (const Entrada* e : del_arbol) {
      poner_u32(f, static_cast<std::uint32_t>(e->clave.size()));
      poner(f, e->clave);
      poner_u32(f, static_cast<std::uint32_t>(e->valor.size()));
      poner(f, e->valor);
      poner(suma, e->clave);
      poner(suma, e->valor);
      ++meta.total_registros;
    }
    meta.arboles.push_back(nombre);
  }
  // Must come after the last section and before the trailer is encoded, since the trailer carries
  // the digest and is not itself hashed.
  meta.checksum_sha256 = velmora::hex_minusculas(velmora::digerir_sha256(suma));
  poner(f, velmora::codificar_backup_metadata(meta));
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: respaldo_semillas <carpeta>\n");
    return 2;
  }
  const std::filesystem::path carpeta = argv[1];
  std::filesystem::create_directories(carpeta);

  velmora::Producto p = velmora::prueba::producto("A-1", "3.5");
  p.nombre = *velmora::Nombre::nuevo("Harina");
  p.precio_usd = velmora::prueba::D("1.25");
  p.categoria_id = "cat1";
  const Bytes sku{'A', '-', '1'};
  // The product is stored under its own SKU. These five entries fall in five different trees, so
  // total_registros ends at 5.
  const std::vector<Entrada> algunas = {
      {1, sku, velmora::codificar_producto(p)},
      {6, {'s'}, {0, 1, 2}},
      {9, {'Z'}, velmora::codificar_metodo_pago({"Zelle", "USD"})},
      {10, {'o', 'p'}, velmora::codificar_operador({"op", "Ana", true, 5})},
      {12, {'s', 'e', 'm'}, velmora::codificar_semaforo_stock({3, 10})},
  };
  const std::vector<std::pair<std::string, Bytes>> semillas = {
      {"vacio.backup", archivo({}, 0)},
      {"algunas.backup", archivo(algunas, 0)},
      {"header_largo.backup", archivo(algunas, 7)},
  };
  for (const auto& [nombre, bytes] : semillas) {
    std::ofstream out(carpeta / nombre, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "no se pudo escribir %s\n", nombre.c_str());
      return 1;
    }
  }
  return 0;
}
