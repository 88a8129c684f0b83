// A disk that stops taking the store's writes while the shop sells: the sale
// whose flush fails is refused and leaves no trace in any answer, the store
// turns read-only as at a start on a full disk (reads and a backup to another
// disk work), and once the disk takes writes again the next sale is stored,
// in the same process, with nothing acknowledged lost.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <kovra/kovra.hpp>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comandos/negocio.hpp"
#include "db/restauracion.hpp"
#include "comandos_prueba.hpp"
#include "fault_env.hpp"
#include "json/json_escritor.hpp"
#include "json/json_valor.hpp"
#include "models/reloj.hpp"
#include "negocio_prueba.hpp"
#include "servicios/comun/conversiones_error.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using kovra::Fault;
using kovra::FileOp;

constexpr std::int64_t kAhora = 1'700'000'000;

std::string q(std::string_view texto) {
  std::string s;
  escribir_texto_json(s, texto);
  return s;
}

// A text member of the JSON answer, or the kind of member it is instead.
std::string campo(const std::string& json, std::string_view clave) {
  auto v = leer_json(json);
  if (!v || v->tipo() != JsonValor::Tipo::Objeto) return "(no object)";
  const JsonValor* c = v->buscar(clave);
  if (c == nullptr) return "(none)";
  switch (c->tipo()) {
    case JsonValor::Tipo::Texto:
      return c->como_texto();
    case JsonValor::Tipo::Booleano:
      return c->como_booleano() ? "true" : "false";
    default:
      return "(other)";
  }
}

// The shop over a file layer of the test's own: set up, a product with ten in
// stock, a shift, and one sale of two, all of it flushed by that sale. No
// periodic flush runs: every write reaches the disk at a flush the test
// can see.
class DiscoQueFalla : public ::testing::Test {
 protected:
  DiscoQueFalla() {
    EXPECT_TRUE(abrir(disco_));
    c.ok("inicializar_negocio", R"({"nombre":"Bodega La Esquina","rubros":15})");
    c.ok("fijar_tasa_manual", R"({"tasa":"36.50"})");
    c.ok("crear_producto",
         R"({"input":{"sku":"HARINA-PAN","nombre":"Harina PAN","precioUsd":"2.50",)"
         R"("impuestoPct":"0","stockInicial":"10","pesable":false,"perecedero":false,)"
         R"("unidad":"un"}})");
    c.ok("abrir_jornada", R"({"operador":"Ana","operadores":["Ana"]})");
    EXPECT_TRUE(vender(2).exito);
  }

  // The shop's store, in a folder of its own beside the frame's, over `env`.
  bool abrir(std::shared_ptr<kovra::Env> env) {
    kovra::Config config;
    config.path(c.entorno.carpeta() / "tienda").flush_every_ms(std::nullopt).env(std::move(env));
    auto ledger = Ledger::abrir(std::move(config));
    if (!ledger) return false;
    *c.estado->base_datos->bloquear() = std::move(*ledger);
    return true;
  }

  Respuesta vender(int cantidad) {
    return c.llamar("registrar_venta",
                    fmt::format(R"({{"items":[{{"sku":"HARINA-PAN","cantidad":"{}"}}],)"
                                R"("montoRecibidoBs":"0"}})",
                                cantidad));
  }

  // What the page reads of the shop: the sales, the stock, the shift with
  // its totals and the dashboard.
  std::vector<std::string> lecturas() {
    return {c.ok("listar_ventas"), c.ok("listar_productos"), c.ok("obtener_jornada_actual"),
            c.ok("datos_panel")};
  }

  std::size_t ventas_listadas() {
    auto v = leer_json(c.ok("listar_ventas"));
    return v && v->tipo() == JsonValor::Tipo::Arreglo ? v->elementos().size() : 0;
  }

  const RelojFijo reloj_{kAhora};
  prueba::Comandos c;
  std::shared_ptr<kovra::FaultEnv> disco_ = std::make_shared<kovra::FaultEnv>();
};

struct Caso {
  std::string nombre;
  std::vector<Fault> fallas;
  // The disk's lack of space (the plain full-disk text), else another
  // failure of the store.
  bool sin_espacio;
  // Only a sync fails, after the write: the sale's batch may be in the file
  // whole, and then the store holds it and it is answered as stored (where
  // its messages cross into a buffer written before the failure it is not).
  bool puede_quedar;
};

std::vector<Caso> casos() {
  return {
      {"no space", {Fault(FileOp::Write).with_errno(ENOSPC)}, true, false},
      {"over quota", {Fault(FileOp::Write).with_errno(EDQUOT)}, true, false},
      {"the disk fills during the write",
       {Fault(FileOp::Write).in("db").times(1).short_write(60),
        Fault(FileOp::Write).with_errno(ENOSPC)},
       true,
       false},
      {"the write fails", {Fault(FileOp::Write).with_errno(EIO)}, false, false},
      {"the sync fails after the write",
       {Fault(FileOp::SyncData).with_errno(EIO), Fault(FileOp::SyncAll).with_errno(EIO)},
       false,
       true},
  };
}

TEST_F(DiscoQueFalla, ARefusedSaleLeavesNoTraceAndSellingResumesWithoutARestart) {
  // One case per fixture would repeat the set-up in every test; each case
  // runs over the same shop, after the one before it resumed.
  std::size_t guardadas = 1;
  for (const Caso& caso : casos()) {
    SCOPED_TRACE(caso.nombre);
    const std::vector<std::string> antes = lecturas();
    EXPECT_EQ(campo(c.ok("estado_almacen"), "soloLectura"), "false");

    for (const Fault& f : caso.fallas) disco_->inject(f);
    // The answer tells what the store holds: refused and nowhere, or stored.
    const Respuesta venta = vender(1);
    if (venta.exito) {
      EXPECT_TRUE(caso.puede_quedar) << venta.json;
      ++guardadas;
      EXPECT_EQ(ventas_listadas(), guardadas);
    } else {
      EXPECT_EQ(campo(venta.json, "diagnosis"),
                caso.sin_espacio ? kDiagnosticoDiscoLleno : kDiagnosticoAlmacenamiento);
      EXPECT_EQ(lecturas(), antes);
    }

    // Read-only while the disk refuses writes, as a start on a full disk is:
    // every read answers, a backup goes to another disk, a write is refused
    // and changes nothing.
    const std::string estado = c.ok("estado_almacen");
    EXPECT_EQ(campo(estado, "soloLectura"), "true");
    EXPECT_EQ(campo(estado, "aviso"), kAvisoDiscoLleno);
    const std::vector<std::string> solo_lectura = lecturas();
    EXPECT_FALSE(vender(1).exito);
    EXPECT_FALSE(c.llamar("compra_stock", R"({"sku":"HARINA-PAN","cantidad":"5"})").exito);
    EXPECT_EQ(lecturas(), solo_lectura);
    const fs::path respaldo = c.entorno.carpeta() / fmt::format("respaldo-{}.backup", guardadas);
    const std::string exportado =
        c.ok("exportar_backup", fmt::format(R"({{"payload":{{"ruta":{}}}}})", q(respaldo.native())));
    EXPECT_TRUE(fs::exists(respaldo)) << exportado;

    // The disk takes writes again: the next sale opens the store from its
    // folder for writing, which shows every sale answered as stored, and is
    // stored itself.
    disco_->clear_faults();
    EXPECT_TRUE(vender(1).exito);
    ++guardadas;
    EXPECT_EQ(campo(c.ok("estado_almacen"), "soloLectura"), "false");
    EXPECT_EQ(ventas_listadas(), guardadas);
  }
}

// A restore that the disk stops midway: the disk has room for the first n
// bytes of the restore's writes to the store and refuses the rest (the
// fuller the disk, the sooner), and either stays full or takes writes again
// before the next command. Whatever the point, every answer after it is the
// store as the disk holds it, never what only the process had; the store is
// read-only while the disk is full, and once it takes writes the previous
// trees are put back (their file gone): the shop as it was before the
// restore, and it sells on. A disk with room for the whole restore leaves
// the backup, restored and durable.
struct CasoRestauracion {
  std::string nombre;
  std::size_t bytes_libres;  // of the store's writes that reach the disk
  bool queda_lleno;
  bool se_corta;  // too little for the restore of this small shop
};

TEST_F(DiscoQueFalla, ARestoreCutShortByAFullDiskLeavesEveryAnswerAsTheDiskIs) {
  // The backup holds the shop with one sale; the store then moves on to
  // three sales and more stock, so that any of the backup in view shows.
  c.ok("cerrar_jornada");
  const fs::path respaldo = c.entorno.carpeta() / "otra.backup";
  c.ok("exportar_backup", fmt::format(R"({{"payload":{{"ruta":{}}}}})", q(respaldo.native())));
  c.ok("abrir_jornada", R"({"operador":"Ana","operadores":["Ana"]})");
  EXPECT_TRUE(vender(1).exito);
  EXPECT_TRUE(vender(3).exito);
  c.ok("compra_stock", R"({"sku":"HARINA-PAN","cantidad":"40"})");
  c.ok("cerrar_jornada");
  // A shift's close reaches the disk at the engine's flush, which this store
  // makes only when asked: asked here, so that the disk holds the shop.
  ASSERT_TRUE(c.estado->base_datos->bloquear()->flush().has_value());
  const fs::path previa = ruta_previa_restauracion(c.entorno.carpeta() / "tienda");
  const std::string restaurar =
      fmt::format(R"({{"payload":{{"ruta":{}}}}})", q(respaldo.native()));
  const std::vector<std::string> tienda = lecturas();

  const std::vector<CasoRestauracion> casos = {
      {"no room at all", 0, true, true},
      {"room for 100 bytes", 100, true, true},
      {"room for 300 bytes", 300, true, false},
      {"room for 1,000 bytes", 1'000, true, false},
      {"room for 10,000 bytes", 10'000, true, false},
      {"no room for a moment", 0, false, true},
      {"room for 100 bytes for a moment", 100, false, true},
      {"room for 1,000 bytes for a moment", 1'000, false, false},
  };
  for (const CasoRestauracion& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    ASSERT_EQ(lecturas(), tienda);
    if (caso.bytes_libres > 0) {
      disco_->inject(Fault(FileOp::Write).times(1).short_write(caso.bytes_libres));
    }
    disco_->inject(Fault(FileOp::Write)
                       .times(caso.queda_lleno ? UINT64_MAX : 1)
                       .with_errno(ENOSPC));
    const Respuesta r = c.llamar("importar_backup", restaurar);
    EXPECT_TRUE(!caso.se_corta || !r.exito) << r.json;
    if (r.exito) {
      // Room enough: the backup is the store, on the disk too, and the shop
      // it replaced comes back from the copy the restore kept.
      disco_->clear_faults();
      EXPECT_EQ(ventas_listadas(), 1u);
      EXPECT_FALSE(fs::exists(previa));
      const std::string copias = c.ok("listar_respaldos");
      const auto v = leer_json(copias);
      ASSERT_TRUE(v && v->tipo() == JsonValor::Tipo::Arreglo && !v->elementos().empty());
      const std::string copia = v->elementos().front().buscar("archivoNombre")->como_texto();
      c.ok("restaurar_desde_respaldo", fmt::format(R"({{"archivo":{}}})", q(copia)));
      continue;
    }
    EXPECT_EQ(campo(r.json, "diagnosis"), kDiagnosticoDiscoLleno) << r.json;
    // What the process shows is what the disk holds: the shop when nothing
    // of the backup reached it; and it stays so, read-only, while the disk is
    // full (part of the backup may have reached it before the disk filled:
    // then it shows that, as a start on the full disk would, until the disk
    // takes the writes that put the previous trees back).
    const std::vector<std::string> vista = lecturas();
    if (caso.se_corta || !caso.queda_lleno) {
      EXPECT_EQ(vista, tienda);
    }
    EXPECT_EQ(campo(c.ok("estado_almacen"), "soloLectura"), caso.queda_lleno ? "true" : "false");
    EXPECT_EQ(lecturas(), vista);

    disco_->clear_faults();
    EXPECT_EQ(campo(c.ok("estado_almacen"), "soloLectura"), "false");
    EXPECT_EQ(lecturas(), tienda);
    EXPECT_FALSE(fs::exists(previa));
  }
  // The shop sells on, and a restore with room goes through.
  c.ok("abrir_jornada", R"({"operador":"Ana","operadores":["Ana"]})");
  EXPECT_TRUE(vender(1).exito);
  c.ok("cerrar_jornada");
  c.ok("importar_backup", restaurar);
  EXPECT_EQ(ventas_listadas(), 1u);
}

}  // namespace
}  // namespace velmora
