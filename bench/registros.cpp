// Encode and decode of a 20-line sale in the store's binary form, beside the
// same sale written and read as JSON with nlohmann-json (the peer), measured
// in the same run. The ratios at the end are binary time / JSON time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "models/decimal.hpp"
#include "models/venta.hpp"

#include "razones.hpp"

namespace velmora {
namespace {

// One fixed sale feeds four timing loops: binary encode, JSON write, binary decode and JSON read.
// Each benchmark builds its input before its loop, so the sale, the encoded bytes or the JSON text
// are made once and stay out of the measured time. The JSON pair mirrors itself: de_json reads the
// keys a_json writes, so a field added to one belongs in the other. Parsed values and optionals
// are dereferenced without a check, so the sale must hold only valid texts and have every optional
// that a_json reads filled in.
Decimal D(const char* t) {
  return *Decimal::parsear(t);
}

// The values are fixed, so both formats and every run get the same content. SKUs run from SKU-1000
// to SKU-1019. Of the 20 lines, 7 (i = 0, 3, ... 18) have quantity 0.750 and 5 (i = 0, 4, ... 16)
// are sold as "paquete". The totals are literals, not sums of the lines.
Venta venta_de_20_lineas() {
  Venta v;
  v.id = "3f2b8c1e-9d4a-4f6b-8e2d-7a1c5b9e0f3d";
  v.estado = EstadoVenta::Cerrada;
  for (int i = 0; i < 20; ++i) {
    const std::string sku = "SKU-" + std::to_string(1000 + i);
    const std::string nombre = "Producto de prueba numero " + std::to_string(i);
    v.lineas.agregar(*Sku::nuevo(sku), *Nombre::nuevo(nombre), D(i % 3 == 0 ? "0.750" : "2"),
                     D("3.25"), D("36.5410"), i % 4 == 0 ? "paquete" : "unidad");
  }
  v.tasa_del_dia = D("36.5410");
  v.total_usd = D("118.6250");
  v.total_bs = D("4334.6951250");
  v.monto_recibido_bs = D("4400.00");
  v.vuelto_bs = D("65.30");
  // Both the exchange rate and the reference are given because a_json dereferences them for each
  // payment.
  v.pagos.push_back(PagoVenta{"Pago movil", "BS", D("118.63"), D("4400.00"), D("36.5410"),
                              std::string("0123456789")});
  v.estado_vuelto = "PAGADO";
  v.metodo_vuelto = "Efectivo";
  v.monto_vuelto_usd = D("1.78");
  v.tasa_vuelto = D("36.5410");
  v.fecha_apertura_unix = 1700000000;
  v.fecha_unix = 1700000123;
  // 64 characters is the length of a SHA-256 digest in hexadecimal, so the field has a realistic
  // size with no hashing.
  v.firma_sha256 = std::string(64, 'a');
  v.canal = "venta";
  v.cliente = "Ana, Luis";
  return v;
}

// Decimals travel as text, never as JSON numbers, so no amount passes through a double and the
// reader has to parse each one.
nlohmann::json a_json(const Venta& v) {
  nlohmann::json j;
  j["id"] = v.id;
  j["etiqueta"] = v.etiqueta;
  j["es_cuenta"] = v.es_cuenta;
  j["estado"] = static_cast<int>(v.estado);
  // Starting from array() makes an empty list come out as [] where a default json value would be
  // null.
  auto textos = [](const std::vector<Decimal>& ds) {
    nlohmann::json a = nlohmann::json::array();
    for (const auto& d : ds) a.push_back(texto_decimal(d));
    return a;
  };
  nlohmann::json skus = nlohmann::json::array(), nombres = nlohmann::json::array();
  for (const auto& s : v.lineas.skus) skus.push_back(s.como_texto());
  for (const auto& n : v.lineas.nombres) nombres.push_back(n.como_texto());
  // The lines are written as six parallel arrays, not as one object per line: position i in each
  // array belongs to line i.
  j["lineas"] = {{"skus", skus},
                 {"nombres", nombres},
                 {"cantidades", textos(v.lineas.cantidades)},
                 {"precios_usd", textos(v.lineas.precios_usd)},
                 {"tasas_bloqueadas", textos(v.lineas.tasas_bloqueadas)},
                 {"modos_venta", v.lineas.modos_venta}};
  j["tasa_del_dia"] = texto_decimal(v.tasa_del_dia);
  j["total_usd"] = texto_decimal(v.total_usd);
  j["total_bs"] = texto_decimal(v.total_bs);
  j["monto_recibido_bs"] = texto_decimal(v.monto_recibido_bs);
  j["vuelto_bs"] = texto_decimal(v.vuelto_bs);
  nlohmann::json pagos = nlohmann::json::array();
  for (const auto& p : v.pagos) {
    pagos.push_back({{"metodo", p.metodo},
                     {"moneda", p.moneda},
                     {"monto_usd", texto_decimal(p.monto_usd)},
                     {"monto_bs", texto_decimal(p.monto_bs)},
                     {"tasa_cambio", texto_decimal(*p.tasa_cambio)},
                     {"referencia", *p.referencia}});
  }
  j["pagos"] = pagos;
  j["estado_vuelto"] = *v.estado_vuelto;
  j["metodo_vuelto"] = *v.metodo_vuelto;
  j["monto_vuelto_usd"] = texto_decimal(*v.monto_vuelto_usd);
  j["tasa_vuelto"] = texto_decimal(*v.tasa_vuelto);
  j["fecha_apertura_unix"] = v.fecha_apertura_unix;
  j["fecha_unix"] = v.fecha_unix;
  j["firma_sha256"] = v.firma_sha256;
  j["canal"] = v.canal;
  j["cliente"] = *v.cliente;
  return j;
}

// Reads the JSON back into a Venta, parsing every decimal and checking every
// code and name, as the binary reader does.
Venta de_json(const nlohmann::json& j) {
  Venta v;
  // Since j is const, operator[] cannot add a missing key; each key read here must already be
  // present.
  v.id = j["id"].get<std::string>();
  v.etiqueta = j["etiqueta"].get<std::string>();
  v.es_cuenta = j["es_cuenta"].get<bool>();
  v.estado = static_cast<EstadoVenta>(j["estado"].get<int>());
  const auto& l = j["lineas"];
  auto decimales = [](const nlohmann::json& a) {
    std::vector<Decimal> r;
    for (const auto& e : a) r.push_back(*leer_texto_decimal(e.get<std::string>()));
    return r;
  };
  // The columns are filled directly instead of through agregar, so their equal length rests on the
  // arrays having been written with one entry per line.
  for (const auto& s : l["skus"]) v.lineas.skus.push_back(*Sku::nuevo(s.get<std::string>()));
  for (const auto& n : l["nombres"]) {
    v.lineas.nombres.push_back(*Nombre::nuevo(n.get<std::string>()));
  }
  v.lineas.cantidades = decimales(l["cantidades"]);
  v.lineas.precios_usd = decimales(l["precios_usd"]);
  v.lineas.tasas_bloqueadas = decimales(l["tasas_bloqueadas"]);
  v.lineas.modos_venta = l["modos_venta"].get<std::vector<std::string>>();
  // Looks up keys of the top-level object only; the payments below parse the fields of their own
  // objects.
  auto d = [&](const char* k) { return *leer_texto_decimal(j[k].get<std::string>()); };
  v.tasa_del_dia = d("tasa_del_dia");
  v.total_usd = d("total_usd");
  v.total_bs = d("total_bs");
  v.monto_recibido_bs = d("monto_recibido_bs");
  v.vuelto_bs = d("vuelto_bs");
  for (const auto& p : j["pagos"]) {
    v.pagos.push_back(PagoVenta{p["metodo"].get<std::string>(), p["moneda"].get<std::string>(),
                                *leer_texto_decimal(p["monto_usd"].get<std::string>()),
                                *leer_texto_decimal(p["monto_bs"].get<std::string>()),
                                *leer_texto_decimal(p["tasa_cambio"].get<std::string>()),
                                p["referencia"].get<std::string>()});
  }
  v.estado_vuelto = j["estado_vuelto"].get<std::string>();
  v.metodo_vuelto = j["metodo_vuelto"].get<std::string>();
  v.monto_vuelto_usd = d("monto_vuelto_usd");
  v.tasa_vuelto = d("tasa_vuelto");
  v.fecha_apertura_unix = j["fecha_apertura_unix"].get<std::int64_t>();
  v.fecha_unix = j["fecha_unix"].get<std::int64_t>();
  v.firma_sha256 = j["firma_sha256"].get<std::string>();
  v.canal = j["canal"].get<std::string>();
  v.cliente = j["cliente"].get<std::string>();
  return v;
}

void BM_CodificarVenta20(benchmark::State& state) {
  const Venta v = venta_de_20_lineas();
  for (auto _ : state) benchmark::DoNotOptimize(codificar_venta(v));
}
BENCHMARK(BM_CodificarVenta20);

// Building the json tree and dumping it are both timed, since the encoder it is compared with also
// goes from a Venta to finished output.
void BM_JsonEscribirVenta20(benchmark::State& state) {
  const Venta v = venta_de_20_lineas();
  for (auto _ : state) benchmark::DoNotOptimize(a_json(v).dump());
}
BENCHMARK(BM_JsonEscribirVenta20);

// DoNotOptimize keeps the compiler from discarding a decode whose result is otherwise unused.
void BM_DecodificarVenta20(benchmark::State& state) {
  const Bytes b = codificar_venta(venta_de_20_lineas());
  for (auto _ : state) benchmark::DoNotOptimize(decodificar_venta(b));
}
BENCHMARK(BM_DecodificarVenta20);

// Each pass parses the text into a tree and then converts the tree to a Venta, to match a decoder
// that goes from bytes to a sale.
void BM_JsonLeerVenta20(benchmark::State& state) {
  const std::string texto = a_json(venta_de_20_lineas()).dump();
  for (auto _ : state) benchmark::DoNotOptimize(de_json(nlohmann::json::parse(texto)));
}
BENCHMARK(BM_JsonLeerVenta20);


}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
  // Each pair names the binary benchmark first and its JSON peer second, so 2 us against 10 us
  // prints 0.2. The names are matched as text against the registered functions: after a rename on
  // one side only, or a filter that leaves one out, that ratio is not printed and no error is
  // raised.
  return velmora::bench::ejecutar_con_razones(
      argc, argv,
      {{"BM_CodificarVenta20", "BM_JsonEscribirVenta20"},
       {"BM_DecodificarVenta20", "BM_JsonLeerVenta20"}});
}
