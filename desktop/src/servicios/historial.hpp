#pragma once
// The sales history search: every record of the tree `ventas` (direct sales,
// customer accounts open and settled, debts open and settled, credit
// balances) as one row each, filtered by text, type, period, cashier and
// payment method, newest first, one page of 50 rows at a time.
//
// The walk is one pass that keeps at most (page × 50) rows, at most 10,000
// (pages above 200 are answered as page 200), so the memory of a search does
// not grow with the store: when the kept rows exceed that bound the oldest is
// dropped. The count and the debtor summary still take every matching row.
// Over the sales summary (`recorrer_historial`) the pass keeps only each
// matching row's time, id and key, picks the page's 50 among them and writes
// those alone: a deep page costs what the first does (writing 10,000 rows to
// keep 50 was most of page 200's time).
//
// `BusquedaHistorialDto` {"total","pagina","porPagina","limiteAlcanzado",
// ("resumenDeudor"),"items"}; `ResumenDeudorDto` {"abiertas","saldoUsd",
// "historicoUsd","totalDeudas"}; `HistorialItemDto` {"id","canal",
// ("etiqueta"),("operador"),"abierta","aperturaUnix",("cierreUnix"),
// "totalUsd","totalBs","metodos"}; members in parentheses are omitted when
// absent.
//
// Thread safety: plain values; `recorrer_historial` runs while the caller
// holds the store mutex.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/ledger.hpp"
#include "json/json_escritor.hpp"
#include "json/ui_error.hpp"
#include "models/decimal.hpp"
#include "models/jornada.hpp"
#include "models/venta.hpp"
#include "models/venta_resumida.hpp"
#include "servicios/periodo.hpp"

namespace velmora {

inline constexpr std::uint32_t kHistorialPorPagina = 50;
inline constexpr std::uint32_t kHistorialPaginaMaxima = 200;
// Characters (not bytes) of the search text that are searched.
inline constexpr std::size_t kHistorialTextoMaximo = 40;

struct HistorialItemDto {
  std::string id;
  std::string canal;  // the row type
  std::optional<std::string> etiqueta;
  std::optional<std::string> operador;
  bool abierta = false;
  std::int64_t apertura_unix = 0;
  std::optional<std::int64_t> cierre_unix;
  Decimal total_usd;
  Decimal total_bs;
  std::vector<std::string> metodos;
};

struct ResumenDeudorDto {
  std::uint32_t abiertas = 0;
  Decimal saldo_usd;
  Decimal historico_usd;
  std::uint32_t total_deudas = 0;
};

struct BusquedaHistorialDto {
  std::uint64_t total = 0;
  std::uint32_t pagina = 1;
  std::uint32_t por_pagina = kHistorialPorPagina;
  bool limite_alcanzado = false;
  std::optional<ResumenDeudorDto> resumen_deudor;
  std::vector<HistorialItemDto> items;
};

// The row type of a sale, in this order: "deuda_abierta" (an open account of
// canal "deuda"), "liquidacion_deuda" (any other record of canal "deuda"),
// "saldo_a_favor", "abono" (a part payment on an account), "cuenta_abierta",
// "cuenta_liquidada", "venta_directa".
[[nodiscard]] std::string_view tipo_fila_historial(const VentaResumida& venta);

// One search's filters, as read from the page's arguments.
struct FiltroHistorial {
  std::string texto;        // the first 40 characters, normalised; empty: no text filter
  std::string tipo;         // as received; empty: every type
  bool por_liquidacion = false;  // the date field is the settlement time
  Periodo periodo;
  std::string operador;     // trimmed; empty: no cashier filter
  std::string metodo;       // trimmed; empty: no method filter
  std::uint32_t pagina = 1;  // the page answered, 1 to 200
  bool limite_alcanzado = false;  // the page asked for was above 200
};

[[nodiscard]] FiltroHistorial filtro_historial(
    const std::optional<std::string>& texto, const std::optional<std::string>& tipo,
    const std::optional<std::string>& campo_fecha, const std::optional<std::string>& preset,
    std::optional<std::int64_t> desde_unix, std::optional<std::int64_t> hasta_unix,
    const std::optional<std::string>& operador, const std::optional<std::string>& metodo,
    std::optional<std::uint32_t> pagina);

// The shift windows of `jornadas` ordered by start (`ordenar_historial`).
[[nodiscard]] std::vector<VentanaTurno> ventanas_de_turno(const std::vector<Jornada>& jornadas);

// The cashier on duty at `t`: of the windows starting at or before `t`, the
// latest-starting one, when `t` is not past its end; none when `t` is 0 or
// less. `ventanas` ordered by `ordenar_historial`.
[[nodiscard]] const std::string* cajero_en(std::span<const VentanaTurno> ventanas,
                                           std::int64_t t);

// One search in progress: each sale of the walk goes through `agregar`, and
// `terminar` answers the page.
class BusquedaHistorial {
 public:
  BusquedaHistorial(FiltroHistorial filtro, std::vector<VentanaTurno> ventanas);

  // Takes one sale: dropped when a filter refuses it, else counted (and
  // summed into the debtor summary) and kept while among the newest rows the
  // page needs. Fails only when its totals leave the decimal range.
  [[nodiscard]] std::expected<void, UIError> agregar(const VentaResumida& venta);
  [[nodiscard]] std::expected<void, UIError> agregar(const Venta& venta);

  // The same for a row of `resumen` under `clave`, of which only the time,
  // id and key are kept (views into the summary) until `elegir_pagina`.
  [[nodiscard]] std::expected<void, UIError> contar(std::span<const std::uint8_t> clave,
                                                    const VentaResumida& venta);
  // Writes the page's rows of those `contar` kept, read again from
  // `resumen`, unchanged since. The caller still holds the store mutex.
  void elegir_pagina(const ResumenVentas& resumen);

  [[nodiscard]] BusquedaHistorialDto terminar() &&;

 private:
  struct Fila {
    std::int64_t t = 0;  // settlement time when above 0, else opening time
    HistorialItemDto item;
  };
  struct Marcada {
    std::int64_t t = 0;
    std::string_view id;
    std::span<const std::uint8_t> clave;
  };
  // Orders the heap so that its top is the oldest kept row.
  struct MasNueva {
    bool operator()(const Fila& a, const Fila& b) const;
    bool operator()(const Marcada& a, const Marcada& b) const;
  };
  // What a matching row answers with, besides its own fields.
  struct Aceptada {
    std::int64_t t = 0;
    std::string_view tipo;
    const std::string* cajero = nullptr;
    bool abierta = false;
    Decimal total_usd;
    Decimal total_bs;
  };

  // The filters, the count and the debtor summary: none when a filter
  // refuses the row.
  [[nodiscard]] std::expected<std::optional<Aceptada>, UIError> aceptar(const VentaResumida& venta);
  [[nodiscard]] static HistorialItemDto item_de(const VentaResumida& venta, const Aceptada& a);

  bool pasa_tipo(std::string_view tipo) const;
  bool pasa_fecha(const VentaResumida& venta) const;
  bool pasa_texto(const VentaResumida& venta, std::size_t ventana) const;
  // Adds a debt row to the debtor summary.
  [[nodiscard]] std::expected<void, UIError> sumar_deuda(const VentaResumida& venta, bool abierta,
                                                         const Decimal& total_usd);

  // `normalizar_busqueda` of a label, each label normalised once a search.
  const std::string& etiqueta_normalizada(std::string_view etiqueta) const;

  struct HashTexto {
    using is_transparent = void;
    std::size_t operator()(std::string_view t) const { return std::hash<std::string_view>{}(t); }
  };

  FiltroHistorial filtro_;
  std::vector<VentanaTurno> ventanas_;
  std::vector<std::string> cajeros_normalizados_;  // of each window, for the text filter
  mutable std::unordered_map<std::string, std::string, HashTexto, std::equal_to<>> etiquetas_;
  std::size_t limite_;
  std::vector<Fila> filas_;  // a heap under MasNueva: the oldest on top
  std::vector<Marcada> marcadas_;  // of `contar`, every matching row
  std::optional<std::vector<HistorialItemDto>> pagina_;  // of `elegir_pagina`
  std::uint64_t total_ = 0;
  ResumenDeudorDto resumen_;
};

// Every record of the tree `ventas`, in key order, into `busqueda`, as the
// sales summary holds them (no record is read), and the page's rows written. A value that does not decode
// is skipped; an engine read failure while the summary is read again ends
// the walk with `error_de_db`. The caller holds the store mutex.
[[nodiscard]] std::expected<void, UIError> recorrer_historial(const Ledger& ledger,
                                                              BusquedaHistorial& busqueda);

void escribir_busqueda_historial(EscritorJson& e, const BusquedaHistorialDto& busqueda);

}  // namespace velmora
