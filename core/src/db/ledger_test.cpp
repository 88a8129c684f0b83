/*
 * Runs `Ledger` against a store made anew for each fixture test. Records go in through the
 * ledger's saves, through a tree with a codec, or as raw text under a key, and come back through
 * the ledger's reads, which are compared by order, limit and content. `volcar` gives a tree's raw
 * pairs, so keys and encoded values are checked apart from those reads. The builders below give
 * records with known values, and a test changes just the fields it is about. What goes into a
 * `Tanda` is written with `asentar`. The last test opens no store and looks at the engine's
 * configuration alone.
 */
#include "db/ledger.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "almacen_prueba.hpp"
#include "db/firmas.hpp"
#include "db/generacion_deudas.hpp"

namespace velmora {
namespace {

using prueba::AlmacenTemporal;
using prueba::D;

// A view of the text's own bytes, with no copy: the text must outlive the call that takes the key.
std::span<const std::uint8_t> bytes_de(std::string_view t) {
  return {reinterpret_cast<const std::uint8_t*>(t.data()), t.size()};
}

// A closed sale of one line, 2 x 1.50 = 3.00, and at the rate 36.5 that is 109.500: the two totals
// in the text whose signature is expected below. Tests of open or account sales must change
// `estado` and `es_cuenta` themselves.
Venta venta(std::string id, std::int64_t fecha) {
  Venta v;
  v.id = std::move(id);
  v.fecha_unix = fecha;
  v.estado = EstadoVenta::Cerrada;
  v.canal = "venta";
  v.lineas.agregar(*Sku::nuevo("PAN"), *Nombre::nuevo("Pan"), D("2"), D("1.50"), D("36.5"),
                   "unidad");
  return v;
}

// `estado` is free text here, so a test can also write a state that differs from "abierta" by one
// capital.
Jornada jornada(std::string id, std::string estado, std::int64_t inicio) {
  Jornada j;
  j.id = std::move(id);
  j.estado = std::move(estado);
  j.inicioUnix = inicio;
  return j;
}

// The signature is left unset, since saving has to compute it; `monto_bs`, `tasa` and `venta_id`
// are the same for every rounding, so only id and time tell two apart.
Redondeo redondeo(std::string id, std::int64_t fecha) {
  Redondeo r;
  r.id = std::move(id);
  r.venta_id = "V1";
  r.monto_bs = D("1.50");
  r.tasa = D("36.5");
  r.fecha_unix = fecha;
  return r;
}

// `EXPECT_TRUE` and not `ASSERT_TRUE`: the fatal form returns from the function with no value,
// which does not compile in one that returns an event.
EventoTasaBcv evento(std::string_view valor, std::int64_t fecha, std::string_view fuente) {
  EventoTasaBcv e;
  e.valor = D(valor);
  e.fecha_unix = fecha;
  EXPECT_TRUE(e.fijar_fuente(fuente));
  return e;
}

// Keeps the order of the list, so one comparison with the expected ids checks order, count and
// membership together.
template <class T>
std::vector<std::string> ids(const std::vector<T>& registros) {
  std::vector<std::string> salida;
  for (const auto& r : registros) salida.push_back(r.id);
  return salida;
}

bool es_serializacion(const DbError& e) {
  return e.es<DbError::Serializacion>();
}

// GoogleTest builds a new fixture for each test, so no test sees the records of another.
class LedgerTest : public ::testing::Test {
 protected:
  AlmacenTemporal almacen;
  // Bound when the fixture is built, so `almacen` must stay declared before it. A test that
  // reopens the store asks `almacen.ledger()` again instead of using this reference.
  Ledger& ledger = almacen.ledger();
};

// Having no records is an answer and not an error: a single record comes back as an empty optional
// and a list as an empty one. `value()` throws on an error, so a failed read cannot pass for an
// empty store.
TEST_F(LedgerTest, FreshStoreReadsEmpty) {
  EXPECT_FALSE(ledger.cargar_config_negocio().value().has_value());
  EXPECT_FALSE(ledger.cargar_venta("V1").value().has_value());
  EXPECT_TRUE(ledger.cargar_ventas(Ledger::kTodos).value().empty());
  EXPECT_TRUE(ledger.cargar_cuentas_abiertas().value().empty());
  EXPECT_FALSE(ledger.cargar_jornada_abierta().value().has_value());
  EXPECT_TRUE(ledger.cargar_jornadas(50).value().empty());
  EXPECT_TRUE(ledger.cargar_eventos_tasa(50).value().empty());
  EXPECT_TRUE(ledger.cargar_redondeos(500).value().empty());
  EXPECT_TRUE(ledger.cargar_operadores().value().empty());
  EXPECT_TRUE(ledger.cargar_categorias().value().empty());
  EXPECT_TRUE(ledger.cargar_metodos_pago().value().empty());
  EXPECT_TRUE(ledger.cargar_tasas_impuesto().value().empty());
  EXPECT_EQ(ledger.cargar_lotes().value().size(), 0u);
  EXPECT_EQ(ledger.cargar_catalogo().value().filas(), 0u);
}

TEST_F(LedgerTest, SingleRecordsUnderTheirFixedKeys) {
  ConfigNegocio c{*Nombre::nuevo("Panaderia La Estrella"), 2, "", true};
  // Goes in through the tree and the codec, not through `inicializar_config_negocio`, so the read
  // is checked against a key and an encoding the test chose itself.
  auto t = ledger.arbol(Arbol::Config).value();
  ASSERT_TRUE(t.insert(bytes_de(kClaveConfig), codificar_config_negocio(c)).has_value());
  const auto leida = ledger.cargar_config_negocio().value();
  ASSERT_TRUE(leida.has_value());
  EXPECT_EQ(leida->nombre.como_texto(), "Panaderia La Estrella");
  EXPECT_TRUE(leida->privacidad_inventario);
  EXPECT_EQ(almacen.volcar(Arbol::Config).front().first,
            Bytes(kClaveConfig.begin(), kClaveConfig.end()));
}

TEST_F(LedgerTest, ConfigurationIsWrittenOnceAndRewrittenOnlyWhenPresent) {
  const ConfigNegocio primera{*Nombre::nuevo("Bodega"), 1, "", false};
  const ConfigNegocio otra{*Nombre::nuevo("Otra"), 8, "x", true};

  // An update needs a record to replace: on an empty store it is refused and must leave the tree
  // empty, so it can never stand in for the initialization.
  auto sin_registro = ledger.actualizar_config_negocio(otra);
  ASSERT_FALSE(sin_registro.has_value());
  EXPECT_EQ(texto_db_error(sin_registro.error()),
            "violacion de negocio: el negocio no ha sido inicializado");
  EXPECT_TRUE(almacen.volcar(Arbol::Config).empty());

  ASSERT_TRUE(ledger.inicializar_config_negocio(primera).has_value());
  // The raw pairs before the refused second initialization; comparing them afterwards shows that
  // not one byte of the first record changed.
  const auto antes = almacen.volcar(Arbol::Config);
  auto segunda = ledger.inicializar_config_negocio(otra);
  ASSERT_FALSE(segunda.has_value());
  EXPECT_EQ(texto_db_error(segunda.error()),
            "violacion de negocio: el negocio ya esta inicializado");
  EXPECT_EQ(almacen.volcar(Arbol::Config), antes);

  ASSERT_TRUE(ledger.actualizar_config_negocio(otra).has_value());
  const auto leida = ledger.cargar_config_negocio().value();
  ASSERT_TRUE(leida.has_value());
  EXPECT_EQ(leida->nombre.como_texto(), "Otra");
  EXPECT_EQ(leida->pin_dueno, "x");
}

TEST_F(LedgerTest, SettingsListsInKeyOrder) {
  ASSERT_TRUE(ledger.guardar_operador({"op2", "Luis", true, 5}).has_value());
  ASSERT_TRUE(ledger.guardar_operador({"op1", "Ana", false, 9}).has_value());
  ASSERT_TRUE(ledger.guardar_operador({"op2", "Luis Perez", true, 5}).has_value());  // replaces
  // "op2" was written first and twice, yet "op1" leads and there are two rows: the order is that
  // of the keys, and the id is the key, so a second save replaces.
  const auto ops = ledger.cargar_operadores().value();
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].id, "op1");
  EXPECT_EQ(ops[1].nombre, "Luis Perez");

  ASSERT_TRUE(ledger.guardar_metodo_pago({"Zelle", "USD"}).has_value());
  ASSERT_TRUE(ledger.guardar_metodo_pago({"Efectivo", "BS"}).has_value());
  const auto metodos = ledger.cargar_metodos_pago().value();
  ASSERT_EQ(metodos.size(), 2u);
  EXPECT_EQ(metodos[0].nombre, "Efectivo");
  // A payment method has no id and is stored under its name. "Efectivo" sorts before "Zelle",
  // which puts "Zelle" at index 1 of the dump.
  EXPECT_EQ(almacen.volcar(Arbol::MetodosPago)[1].first,
            Bytes(bytes_de("Zelle").begin(), bytes_de("Zelle").end()));

  // Categories and taxes are put into their trees directly, "c2" before "c1", so that the order
  // read back can come only from the keys.
  auto cat = ledger.arbol(Arbol::Categorias).value();
  ASSERT_TRUE(cat.insert(bytes_de("c2"), codificar_categoria({"c2", "Bebidas"})).has_value());
  ASSERT_TRUE(cat.insert(bytes_de("c1"), codificar_categoria({"c1", "Panes"})).has_value());
  EXPECT_EQ(ids(ledger.cargar_categorias().value()), (std::vector<std::string>{"c1", "c2"}));

  auto tasas = ledger.arbol(Arbol::TasasImpuestos).value();
  ASSERT_TRUE(
      tasas.insert(bytes_de("iva"), codificar_tasa_impuesto({"iva", "IVA", D("16")})).has_value());
  const auto ti = ledger.cargar_tasas_impuesto().value();
  ASSERT_EQ(ti.size(), 1u);
  EXPECT_EQ(ti[0].porcentaje.texto(), "16");
}

TEST_F(LedgerTest, SavedSaleIsSignedAndReadBack) {
  Venta v = venta("V1", 1700000000);
  // A signature already in the record must not survive: `guardar_venta` computes it again from the
  // sale's contents and overwrites this one.
  v.firma_sha256 = "vieja";
  const Venta guardada = ledger.guardar_venta(v).value();
  // "V1|3.00|109.500|Cerrada|PAN21.5036.5#"
  EXPECT_EQ(guardada.firma_sha256,
            "25b5851a5e19b3c62679669e3cd08a148ef9838c60c57c7c703e56eda6a9996a");
  const auto leida = ledger.cargar_venta("V1").value();
  ASSERT_TRUE(leida.has_value());
  // Comparing the encodings covers every field that is stored, without naming them one by one.
  EXPECT_EQ(codificar_venta(*leida), codificar_venta(guardada));
  const auto volcado = almacen.volcar(Arbol::Ventas);
  ASSERT_EQ(volcado.size(), 1u);
  // The key is the id's bare bytes, with no time or prefix; that is what lets `cargar_venta` go
  // straight to the record.
  EXPECT_EQ(volcado[0].first, Bytes({'V', '1'}));
}

TEST_F(LedgerTest, FlushedSaleSurvivesReopening) {
  ASSERT_TRUE(ledger.guardar_venta(venta("V1", 10)).has_value());
  almacen.reabrir();
  // Reads through the ledger of the reopened store, so the sale can come only from what was
  // written to disk.
  EXPECT_TRUE(almacen.ledger().cargar_venta("V1").value().has_value());
}

TEST_F(LedgerTest, SalesNewestFirstThenIdDescending) {
  // Three sales share time 5 to force the tie rule: ids go down by bytes, so "c", then "ab", then
  // its own prefix "a". "z" has the greatest id but time -1, and ends last because time is
  // compared first and is signed.
  for (const auto& [id, t] : std::vector<std::pair<std::string, std::int64_t>>{
           {"a", 5}, {"b", 7}, {"ab", 5}, {"c", 5}, {"z", -1}, {"d", 9}}) {
    ASSERT_TRUE(ledger.guardar_venta(venta(id, t)).has_value());
  }
  EXPECT_EQ(ids(ledger.cargar_ventas(Ledger::kTodos).value()),
            (std::vector<std::string>{"d", "b", "c", "ab", "a", "z"}));
  EXPECT_EQ(ids(ledger.cargar_ventas(2).value()), (std::vector<std::string>{"d", "b"}));
  // A limit of 0 stops at the first row, before any sale is read, and is an empty list, not "no
  // limit"; that is `kTodos`.
  EXPECT_TRUE(ledger.cargar_ventas(0).value().empty());
  EXPECT_EQ(ledger.cargar_ventas(2000).value().size(), 6u);
}

TEST_F(LedgerTest, ALimitedReadIsTheStartOfTheWholeList) {
  // More sales than twice the limit, in an order unlike their times, many
  // at one time: the read that drops sales as it goes keeps the same ones.
  for (int i = 0; i < 60; ++i) {
    // 37 leaves 4 over 11, so the times run 0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7 and start again: 60
    // sales on 11 times, five or six on each, so most limits cut through a tie.
    ASSERT_TRUE(ledger.guardar_venta(venta("v" + std::to_string(i), (i * 37) % 11)).has_value());
  }
  const std::vector<std::string> todas = ids(ledger.cargar_ventas(Ledger::kTodos).value());
  ASSERT_EQ(todas.size(), 60u);
  // Around half of the 60 sales: 29 leaves more than twice the limit in the tree, 30 exactly
  // twice. 1 and 59 are the ends, the newest sale alone and all but the last.
  for (std::uint64_t limite : {1u, 7u, 29u, 30u, 59u}) {
    EXPECT_EQ(ids(ledger.cargar_ventas(limite).value()),
              std::vector<std::string>(todas.begin(), todas.begin() + limite))
        << limite;
  }
}

TEST_F(LedgerTest, OpenAccountsOnly) {
  // An open account needs both `es_cuenta` and the state `Abierta`. A2 is an account but closed,
  // V1 is open but no account, so each fails one half of the condition; A3 is later than A1 and
  // comes first.
  Venta abierta = venta("A1", 0);
  abierta.es_cuenta = true;
  abierta.estado = EstadoVenta::Abierta;
  Venta cerrada = venta("A2", 3);
  cerrada.es_cuenta = true;
  Venta directa_abierta = venta("V1", 4);
  directa_abierta.estado = EstadoVenta::Abierta;
  Venta otra = abierta;
  otra.id = "A3";
  otra.fecha_unix = 1;
  for (const Venta* v : {&abierta, &cerrada, &directa_abierta, &otra}) {
    ASSERT_TRUE(ledger.guardar_venta(*v).has_value());
  }
  EXPECT_EQ(ids(ledger.cargar_cuentas_abiertas().value()), (std::vector<std::string>{"A3", "A1"}));
}

TEST_F(LedgerTest, DebtCounterMovesOnAccountsAndExactDebtChannel) {
  struct Caso {
    const char* id;
    bool es_cuenta;
    const char* canal;
    bool mueve;
  };
  // An account moves the counter whatever its channel, as "cv" shows; any other sale does so only
  // when its channel is exactly "deuda", so "Deuda" with a capital does not.
  const Caso casos[] = {{"v", false, "venta", false},
                        {"d", false, "deuda", true},
                        {"D", false, "Deuda", false},
                        {"c", true, "activa", true},
                        {"cv", true, "venta", true}};
  for (const auto& c : casos) {
    Venta v = venta(c.id, 1);
    v.es_cuenta = c.es_cuenta;
    v.canal = c.canal;
    // Taken anew before each save, so the difference is that save's alone: exactly 1 or 0,
    // whatever moved the counter earlier.
    const std::uint64_t antes = generacion_deudas();
    ASSERT_TRUE(ledger.guardar_venta(v).has_value());
    EXPECT_EQ(generacion_deudas() - antes, c.mueve ? 1u : 0u) << c.id;
  }
}

TEST_F(LedgerTest, UndecodableSaleFailsEverySalesList) {
  ASSERT_TRUE(ledger.guardar_venta(venta("V1", 1)).has_value());
  almacen.poner(Arbol::Ventas, "V2", "no es una venta");
  EXPECT_TRUE(es_serializacion(ledger.cargar_ventas(Ledger::kTodos).error()));
  // Even a limit of 1, which the good sale V1 could fill, has to fail: a short list must not hide
  // that the tree holds a record that does not decode.
  EXPECT_TRUE(es_serializacion(ledger.cargar_ventas(1).error()));
  EXPECT_TRUE(es_serializacion(ledger.cargar_cuentas_abiertas().error()));
  EXPECT_TRUE(es_serializacion(ledger.cargar_venta("V2").error()));
  // A read by id decodes just its own record, so the bad neighbour does not reach it.
  EXPECT_TRUE(ledger.cargar_venta("V1").value().has_value());
}

TEST_F(LedgerTest, UndecodableProductFailsTheCatalogue) {
  almacen.guardar(prueba::producto("PAN", "3"));
  // Well-formed JSON that has only the code. The catalogue fails as a whole; leaving the product
  // out would make it look as if it did not exist.
  almacen.poner(Arbol::Productos, "QUESO", "{\"sku\":\"QUESO\"}");
  const auto c = ledger.cargar_catalogo();
  ASSERT_FALSE(c.has_value());
  EXPECT_TRUE(es_serializacion(c.error()));
}

TEST_F(LedgerTest, CatalogueRowsInKeyOrderFirstOfARepeatedCodeStays) {
  almacen.guardar(prueba::producto("QUESO", "1"));
  almacen.guardar(prueba::producto("PAN", "2"));
  // A product stored under a key other than its code: its code repeats PAN.
  Producto copia = prueba::producto("PAN", "99");
  auto t = ledger.arbol(Arbol::Productos).value();
  ASSERT_TRUE(t.insert(bytes_de("PAN2"), codificar_producto(copia)).has_value());
  const Catalogo c = ledger.cargar_catalogo().value();
  // Three records but two rows. The keys run PAN, PAN2, QUESO, so the record under PAN is met
  // first and its stock of 2 stays, while the 99 of the copy is dropped.
  ASSERT_EQ(c.filas(), 2u);
  EXPECT_EQ(c.sku_texto(0), "PAN");
  EXPECT_EQ(c.stock(0).texto(), "2");
  EXPECT_EQ(c.sku_texto(1), "QUESO");
}

TEST_F(LedgerTest, OpenShiftIsExactlyAbiertaWithTheLatestStart) {
  ASSERT_TRUE(ledger.guardar_jornada(jornada("j1", "Abierta", 100)).has_value());
  EXPECT_FALSE(ledger.cargar_jornada_abierta().value().has_value());
  ASSERT_TRUE(ledger.guardar_jornada(jornada("j2", "abierta", 10)).has_value());
  ASSERT_TRUE(ledger.guardar_jornada(jornada("j4", "abierta", 20)).has_value());
  ASSERT_TRUE(ledger.guardar_jornada(jornada("j3", "abierta", 20)).has_value());
  ASSERT_TRUE(ledger.guardar_jornada(jornada("j5", "cerrada", 30)).has_value());
  // j1 starts last but "Abierta" is not "abierta", and j5 is closed. Of the open ones j3 and j4
  // tie at 20 and beat j2 at 10; the tie goes to the lower id, though j4 was written first.
  EXPECT_EQ(ledger.cargar_jornada_abierta().value()->id, "j3");
  // Equal starts keep key order (ascending ids).
  EXPECT_EQ(ids(ledger.cargar_jornadas(Ledger::kTodos).value()),
            (std::vector<std::string>{"j1", "j5", "j3", "j4", "j2"}));
  EXPECT_EQ(ids(ledger.cargar_jornadas(2).value()), (std::vector<std::string>{"j1", "j5"}));
}

TEST_F(LedgerTest, RoundingsNewestFirstFromTheEnd) {
  const Redondeo r1 = redondeo("r-a", 100);
  ASSERT_TRUE(ledger.guardar_redondeo(r1).has_value());
  ASSERT_TRUE(ledger.guardar_redondeo(redondeo("r-c", 100)).has_value());
  ASSERT_TRUE(ledger.guardar_redondeo(redondeo("r-b", 50)).has_value());
  // Keys begin with the time and go on with the id, and the read goes backwards from the end, so
  // ids of one time come out descending: "r-c" before "r-a". Shifts with equal starts come the
  // other way round.
  EXPECT_EQ(ids(ledger.cargar_redondeos(500).value()),
            (std::vector<std::string>{"r-c", "r-a", "r-b"}));
  EXPECT_EQ(ids(ledger.cargar_redondeos(1).value()), (std::vector<std::string>{"r-c"}));
  EXPECT_TRUE(ledger.cargar_redondeos(0).value().empty());

  const auto volcado = almacen.volcar(Arbol::Redondeos);
  ASSERT_EQ(volcado.size(), 3u);
  EXPECT_EQ(volcado[0].first, clave_cronologica(50, "r-b"));
  // Index 1 is "r-a", the stored form of `r1`. Its signature equals the one computed from the
  // unsigned `r1`, so it does not depend on the signature field.
  const Redondeo leido = ledger.cargar_redondeos(3).value()[1];
  EXPECT_EQ(leido.firma_sha256, calcular_firma_redondeo(r1));
  EXPECT_TRUE(r1.firma_sha256.empty());  // the caller's record is not changed
}

TEST_F(LedgerTest, RateEventsKeyedByTimeAndSignature) {
  const EventoTasaBcv e1 = ledger.guardar_evento_tasa(evento("36.50", 1700000000, "BCV")).value();
  // A fixed digest, not one computed here: a change in the signed text or its number format would
  // show, where calling the same function twice would agree with itself.
  EXPECT_EQ(e1.firma, "ad0c91f754108a484f0b39cb9ebc9289c0e2f0751f0e6598d3628569ed2f40ec");
  // The same rate, time and source give the same signature and so the same key, which makes saving
  // an event twice harmless.
  ASSERT_TRUE(ledger.guardar_evento_tasa(evento("36.50", 1700000000, "BCV")).has_value());
  ASSERT_EQ(almacen.volcar(Arbol::TasasBcv).size(), 1u);  // same key: replaced
  EXPECT_EQ(almacen.volcar(Arbol::TasasBcv)[0].first, clave_cronologica(1700000000, e1.firma));

  ASSERT_TRUE(ledger.guardar_evento_tasa(evento("40", 1700000500, "MANUAL")).has_value());
  // Written last but the oldest by time, so it is the one that a limit of 2 leaves out.
  ASSERT_TRUE(ledger.guardar_evento_tasa(evento("35", 1600000000, "BCV")).has_value());
  const auto ultimos = ledger.cargar_eventos_tasa(2).value();
  ASSERT_EQ(ultimos.size(), 2u);
  EXPECT_EQ(ultimos[0].valor.texto(), "40");
  EXPECT_EQ(ultimos[1].valor.texto(), "36.50");
  EXPECT_EQ(ledger.cargar_eventos_tasa(50).value().size(), 3u);
}

TEST_F(LedgerTest, BatchAvailabilityRewriteKeepsEveryOtherField) {
  const Lote l{"L1", "PAN", 10, D("12"), D("12"), 99};
  almacen.guardar(l);
  // The change is only collected in `tanda` here; the tree has it after `asentar`.
  Tanda tanda;
  ASSERT_TRUE(ledger.actualizar_disponible_lote("L1", D("4.5"), tanda).has_value());
  ASSERT_TRUE(ledger.asentar(std::move(tanda)).has_value());
  const TablaLotes t = ledger.cargar_lotes().value();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t.disponibles[0].texto(), "4.5");
  // Built from the original batch with one field changed and compared as encoded bytes, so a
  // rewrite that lost the cost, the expiry or the initial quantity would show.
  Lote esperado = l;
  esperado.disponible = D("4.5");
  EXPECT_EQ(almacen.volcar(Arbol::Lotes)[0].second, codificar_lote(esperado));

  Tanda otra;
  // An unknown batch is a business error and not a new record; it carries the same text as a
  // missing product.
  const auto r = ledger.actualizar_disponible_lote("L9", D("1"), otra);
  ASSERT_FALSE(r.has_value());
  ASSERT_TRUE(r.error().es<DbError::Negocio>());
  EXPECT_EQ(texto_db_error(r.error()), "violacion de negocio: producto inexistente en el catalogo");
}

TEST_F(LedgerTest, BatchTableInKeyOrder) {
  almacen.guardar(Lote{"L2", "PAN", 1, D("3"), D("2"), 50});
  almacen.guardar(Lote{"L1", "QUESO", 1, D("3"), D("1"), 60});
  // The table keeps one column per field, and a batch is one index across all of them. L1 was
  // saved second and comes first in every column: an order applied to one column alone would mix
  // up the batches.
  const TablaLotes t = ledger.cargar_lotes().value();
  EXPECT_EQ(t.ids, (std::vector<std::string>{"L1", "L2"}));
  EXPECT_EQ(t.skus, (std::vector<std::string>{"QUESO", "PAN"}));
  EXPECT_EQ(t.caducidades, (std::vector<std::int64_t>{60, 50}));
}

// The engine's default cache (1 GiB) alone would take the process of a shop of
// ten years past 512 MiB: the program's store is opened with its own budget,
// in its folder, and everything else as the engine sets it.
TEST(LedgerAbrir, TheProgramsStoreHasAPageCacheBudgetOfItsOwn) {
  const kovra::Config config = Ledger::configuracion_motor("/tienda/db");
  // A default configuration, as the measure for what the program must leave alone: its values are
  // compared and not written out here, so they follow the engine.
  const kovra::Config motor;
  EXPECT_EQ(config.path(), "/tienda/db");
  EXPECT_EQ(config.cache_capacity(), Ledger::kCacheMotor);
  // 256 << 20 is 256 MiB, a ceiling and not the exact budget: `kCacheMotor` may go down freely,
  // but not above this.
  EXPECT_LE(Ledger::kCacheMotor, std::uint64_t{256} << 20);
  EXPECT_EQ(config.flush_every_ms(), motor.flush_every_ms());
  EXPECT_EQ(config.segment_size(), motor.segment_size());
}

}  // namespace
}  // namespace velmora
