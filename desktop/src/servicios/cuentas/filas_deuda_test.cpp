/*
 * Checks how sales become debt rows and how those rows are filtered. The helpers build sales in
 * memory, then drain the two step-by-step functions, `siguiente_fila_deuda` and
 * `siguiente_deuda_filtrada`, until each reports its end. Both work on a span that shrinks as they
 * go, so a test can also look at what is left after an error. The fixture turns three sales into
 * rows once per test, and the filter tests compare the ids that come out, in order.
 */
#include "servicios/cuentas/filas_deuda.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "ventas_prueba.hpp"

namespace velmora {
namespace {

using prueba::D;

Venta deuda(std::string id, std::string etiqueta, bool abierta, std::int64_t apertura,
            std::int64_t cierre) {
  Venta v;
  v.id = std::move(id);
  v.etiqueta = std::move(etiqueta);
  v.canal = "deuda";
  v.es_cuenta = true;
  v.estado = abierta ? EstadoVenta::Abierta : EstadoVenta::Cerrada;
  v.fecha_apertura_unix = apertura;
  v.fecha_unix = cierre;
  return v;
}

// The outer result tells an error from a step, the inner optional tells a row from the end. An
// error fails the expectation and also breaks the loop, so a bad sale cannot make it run forever.
std::vector<FilaDeuda> filas(const std::vector<Venta>& ventas) {
  std::vector<FilaDeuda> salida;
  std::span<const Venta> resto(ventas);
  while (true) {
    auto r = siguiente_fila_deuda(resto);
    EXPECT_TRUE(r.has_value());
    if (!r || !*r) break;
    salida.push_back(std::move(**r));
  }
  return salida;
}

FiltroDeudas filtro(std::string texto, std::string situacion = "", std::size_t indice = 0,
                    Periodo periodo = {}) {
  FiltroDeudas f;
  f.texto = std::move(texto);
  f.situacion = std::move(situacion);
  f.indice_tiempo = indice;
  f.periodo = periodo;
  return f;
}

// The end is a null pointer; ids are copied, so the result does not depend on `todas`.
std::vector<std::string> filtrar(const std::vector<FilaDeuda>& todas, const FiltroDeudas& f) {
  std::vector<std::string> ids;
  std::span<const FilaDeuda> resto(todas);
  while (const FilaDeuda* fila = siguiente_deuda_filtrada(resto, f)) ids.push_back(fila->id);
  return ids;
}

TEST(FilasDeuda, SoloCanalDeudaExacto) {
  std::vector<Venta> ventas = {deuda("a", "Ana", true, 10, 0), deuda("b", "Beto", true, 10, 0),
                               deuda("c", "Caro", true, 10, 0)};
  // The channel is matched byte for byte: a capital letter is enough to leave the sale out.
  ventas[1].canal = "Deuda";
  ventas[2].canal = "venta";
  const auto r = filas(ventas);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].id, "a");
}

TEST(FilasDeuda, TotalesYSaldo) {
  Venta abierta = deuda("a", "  JOSÉ Pérez ", true, 100, 0);
  // Open debt: 2 × 1.25 + 1 × 3.00 = 5.50, less 1.00 paid leaves 4.50.
  prueba::linea(abierta, "P1", "2", "1.25", "36.50");
  prueba::linea(abierta, "P2", "1", "3.00", "40");
  abierta.total_usd = D("999");  // ignored while open
  abierta.abonos_usd = D("1.00");
  abierta.cliente = "Ñandú S.A.";
  Venta pagada_de_mas = deuda("b", "B", true, 100, 0);
  prueba::linea(pagada_de_mas, "P1", "1", "1.00", "40");
  pagada_de_mas.abonos_usd = D("5");
  Venta liquidada = deuda("c", "C", false, 100, 200);
  prueba::linea(liquidada, "P1", "1", "1.00", "40");
  // Once settled, the stored 7.50 counts and not the 1.00 of the lines; the balance is 0 although
  // only 2 was paid.
  liquidada.total_usd = D("7.50");
  liquidada.abonos_usd = D("2");

  const auto r = filas({abierta, pagada_de_mas, liquidada});
  ASSERT_EQ(r.size(), 3u);
  EXPECT_TRUE(r[0].abierta);
  EXPECT_EQ(r[0].total.texto(), "5.50");
  EXPECT_EQ(r[0].abonos.texto(), "1.00");
  EXPECT_EQ(r[0].saldo.texto(), "4.50");
  EXPECT_EQ(r[0].nombre, "  JOSÉ Pérez ");
  EXPECT_EQ(r[0].nombre_normalizado, "jose perez");
  EXPECT_EQ(r[0].cliente_normalizado, "nandu s.a.");
  EXPECT_EQ(r[1].saldo.texto(), "0");  // payments beyond the lines: no negative balance
  EXPECT_FALSE(r[2].abierta);
  EXPECT_EQ(r[2].total.texto(), "7.50");
  EXPECT_EQ(r[2].saldo.texto(), "0");
  EXPECT_EQ(r[2].tiempos, (std::array<std::int64_t, 2>{100, 200}));
  // A debt without payments reports them as zero.
  EXPECT_EQ(filas({deuda("d", "D", true, 1, 0)})[0].abonos.texto(), "0");
}

TEST(FilasDeuda, LineasFueraDeRangoSonUnError) {
  Venta v = deuda("a", "A", true, 1, 0);
  // This is 2^96 - 1, so multiplying it by 2 leaves the decimal range.
  prueba::linea(v, "P1", "79228162514264337593543950335", "2", "1");
  std::vector<Venta> ventas = {v};
  std::span<const Venta> resto(ventas);
  EXPECT_FALSE(siguiente_fila_deuda(resto).has_value());
  // The failing sale is consumed too, so a caller that goes on does not meet it again.
  EXPECT_TRUE(resto.empty());
}

class FiltroDeudasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ana and Caro are open (settlement time 0); only Beto has both times, 2000 and 5000.
    Venta ana = deuda("ana", "Ana", true, 1000, 0);
    ana.cliente = "José";
    todas_ = filas(
        {ana, deuda("beto", "Beto", false, 2000, 5000), deuda("caro", "Caro", true, 3000, 0)});
  }
  std::vector<FilaDeuda> todas_;
};

TEST_F(FiltroDeudasTest, TextoEnNombreOCliente) {
  // Found through the client "José", since the name "Ana" does not hold the text.
  EXPECT_EQ(filtrar(todas_, filtro("jose")), (std::vector<std::string>{"ana"}));
  EXPECT_EQ(filtrar(todas_, filtro("be")), (std::vector<std::string>{"beto"}));
  EXPECT_EQ(filtrar(todas_, filtro("")), (std::vector<std::string>{"ana", "beto", "caro"}));
}

TEST_F(FiltroDeudasTest, SituacionExacta) {
  EXPECT_EQ(filtrar(todas_, filtro("", "abierta")), (std::vector<std::string>{"ana", "caro"}));
  EXPECT_EQ(filtrar(todas_, filtro("", "liquidada")), (std::vector<std::string>{"beto"}));
  // An unknown situation filters nothing, so all three rows pass.
  EXPECT_EQ(filtrar(todas_, filtro("", "Abierta")).size(), 3u);
}

TEST_F(FiltroDeudasTest, PeriodoSobreLaFechaElegida) {
  // Bounds are inclusive: Beto, opened exactly at 2000, passes, while 1000 and 3000 fall outside.
  EXPECT_EQ(filtrar(todas_, filtro("", "", 0, {2000, 2500})), (std::vector<std::string>{"beto"}));
  EXPECT_EQ(filtrar(todas_, filtro("", "", 0, {1500, std::nullopt})),
            (std::vector<std::string>{"beto", "caro"}));
  // By settlement time: open debts (time 0) never pass an upper bound, nor a
  // lower bound above 0.
  EXPECT_EQ(filtrar(todas_, filtro("", "", 1, {std::nullopt, 9999})),
            (std::vector<std::string>{"beto"}));
  EXPECT_EQ(filtrar(todas_, filtro("", "", 1, {1, std::nullopt})),
            (std::vector<std::string>{"beto"}));
}

}  // namespace
}  // namespace velmora
