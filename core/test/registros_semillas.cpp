// Writes one encoded record of each kind into the folder named by its
// argument, each behind the byte that makes the record decoders' fuzz target
// pick its decoder: the seed corpus of that target. Default records, and a
// product and a sale with their optional parts present, so that the fuzzer
// starts from encodings that decode.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "models/ajustes.hpp"
#include "models/anulacion.hpp"
#include "models/backup.hpp"
#include "models/config_negocio.hpp"
#include "models/evento_tasa.hpp"
#include "models/jornada.hpp"
#include "models/lote.hpp"
#include "models/movimiento_stock.hpp"
#include "models/producto.hpp"
#include "models/redondeo.hpp"
#include "models/venta.hpp"
#include "producto_prueba.hpp"

namespace {

using velmora::Bytes;

// The selector is prepended and the record follows unchanged, so selector 3 with a record of bytes
// a, b gives 3, a, b. An empty record would give the selector alone.
Bytes con_selector(std::uint8_t selector, const Bytes& registro) {
  Bytes b{selector};
  b.insert(b.end(), registro.begin(), registro.end());
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  // argc counts the program name too, so 2 means exactly one argument. Exit code 2 marks wrong
  // usage, and 1 a file that could not be written.
  if (argc != 2) {
    std::fprintf(stderr, "uso: registros_semillas <carpeta>\n");
    return 2;
  }
  const std::filesystem::path carpeta = argv[1];
  // Missing parent folders are made as well, and a folder that already exists is accepted. Without
  // an error_code argument a failure throws.
  std::filesystem::create_directories(carpeta);

  velmora::Producto p = velmora::prueba::producto("A-1", "3.5");
  p.precio_usd = velmora::prueba::D("1.25");
  p.categoria_id = "cat1";
  velmora::Venta v;
  v.id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  v.tasa_del_dia = velmora::prueba::D("36.5");
  // One default payment is enough to give the encoded sale a payment list that is not empty.
  v.pagos.push_back({});
  v.estado_vuelto = "PAGADO";
  v.monto_vuelto_usd = velmora::prueba::D("0.50");
  v.nota = "n";

  // Each selector has to agree with the number the fuzz target gives that decoder. Selector 1
  // appears twice, for the filled sale and the default one, so from there on the file number is
  // one ahead of the selector: registro_3 holds selector 2, and registro_16 selector 15.
  const std::vector<Bytes> semillas = {
      con_selector(0, velmora::codificar_producto(p)),
      con_selector(1, velmora::codificar_venta(v)),
      con_selector(1, velmora::codificar_venta({})),
      con_selector(2, velmora::codificar_anulacion({})),
      con_selector(3, velmora::codificar_movimiento({})),
      con_selector(4, velmora::codificar_lote({})),
      con_selector(5, velmora::codificar_jornada({})),
      con_selector(6, velmora::codificar_evento_tasa({})),
      con_selector(7, velmora::codificar_config_negocio({*velmora::Nombre::nuevo("Bodega"), 1, "", false})),
      con_selector(8, velmora::codificar_redondeo({})),
      con_selector(9, velmora::codificar_operador({"op", "Ana", true, 5})),
      con_selector(10, velmora::codificar_categoria({})),
      con_selector(11, velmora::codificar_tasa_impuesto({})),
      con_selector(12, velmora::codificar_metodo_pago({"Zelle", "USD"})),
      con_selector(13, velmora::codificar_semaforo_stock({3, 10})),
      con_selector(14, velmora::codificar_backup_header({1, 1'700'000'000, 15})),
      con_selector(15, velmora::codificar_backup_metadata({1, 1'700'000'000, {"productos"}, 0, {}})),
  };
  for (std::size_t i = 0; i < semillas.size(); ++i) {
    const auto ruta = carpeta / ("registro_" + std::to_string(i));
    // Binary mode keeps bytes equal to a newline from being translated on some platforms, and
    // trunc stops a longer file from an earlier run leaving its tail behind.
    std::ofstream out(ruta, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(semillas[i].data()),
              static_cast<std::streamsize>(semillas[i].size()));
    if (!out) {
      std::fprintf(stderr, "no se pudo escribir %s\n", ruta.c_str());
      return 1;
    }
  }
  return 0;
}
