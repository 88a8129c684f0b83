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
// Over the sales summary (`recorrer_historial`) the search is two walks. The
// first, in key order as the plain walk goes (so that the count, the debtor
// summary and the first refusal are the plain walk's), counts the matching
// rows reading of each only the fields its filters look at; labels are
// normalised once each a search (the summary keeps each label once), a row's
// id is searched in place. It keeps the time, id and key of the matching
// rows while they are few (`kHistorialMarcasMinimas`, or one row in eight);
// the page's 50 are then picked among those. Past that the second walk goes
// newest first over the summary's time order (from the period's first row
// when the period is of the settlement time), tests each row again and
// stops at the page's last row, so that a first page of a broad search reads
// a few rows and page N about N × 50 divided by the share of rows that match.
// Only the page's rows are written.
// Over the history's blocks (`buscar_en_bloques`) the walk keeps the matching
// rows that may be on the page, at most twice (page × 50), below a bound that
// rises as it goes; a block kept in memory none of whose rows can pass the
// bound is counted from its summary when the filters take or refuse its rows
// alike (historial_columnas.hpp), its debts and open accounts looked at one by
// one, so that a later search looks at about the rows of its page.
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
#include "servicios/comun/periodo.hpp"

namespace velmora {

inline constexpr std::uint32_t kHistorialPorPagina = 50;
inline constexpr std::uint32_t kHistorialPaginaMaxima = 200;
// Characters (not bytes) of the search text that are searched.
inline constexpr std::size_t kHistorialTextoMaximo = 40;
// Matching rows whose time, id and key the walk over the summary keeps at
// least, to pick the page among them instead of walking the time order.
inline constexpr std::size_t kHistorialMarcasMinimas = 4096;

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

  // Every row of `resumen` (the two walks above), its page's rows written;
  // `marcas_maximas` is the least number of matching rows whose time, id and
  // key are kept for the page. Fails as `agregar` would on the first row in
  // key order. The caller holds the store mutex.
  [[nodiscard]] std::expected<void, UIError> buscar_en(
      const ResumenVentas& resumen, std::size_t marcas_maximas = kHistorialMarcasMinimas);

  // Every row of the history's blocks (historial_bloques.hpp), its page's
  // rows written: the same answer as `buscar_en`, or the same refusal. False
  // when the blocks are not complete (nothing is then counted). The caller
  // holds the store mutex.
  [[nodiscard]] std::expected<bool, UIError> buscar_en_bloques(const Ledger& ledger);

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
  // What the filters found of a row that passes them.
  struct Pasa {
    std::int64_t t = 0;
    std::uint8_t tipo = 0;    // the row type's place in the order of `tipo_fila_historial`
    std::size_t ventana = 0;  // the cashier's window, or the count of windows
  };
  // A matching row of the walk over the blocks that may be on the page: its
  // time, id and key, the row itself read again for the page's rows alone.
  struct FilaPagina {
    std::int64_t t = 0;
    std::string_view id;
    std::span<const std::uint8_t> clave;
    // The id and the key of a row read from the engine, where the views
    // point; a row kept in memory is there for the whole walk.
    Bytes propio;
  };
  // Orders the heap so that its top is the oldest kept row (and, for the
  // rows of the walk over the blocks, puts the newest first).
  struct MasNueva {
    bool operator()(const Fila& a, const Fila& b) const;
    bool operator()(const Marcada& a, const Marcada& b) const;
    bool operator()(const FilaPagina& a, const FilaPagina& b) const;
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
  // The filters alone, over the fields of a row: none when one refuses it.
  // `R` is `VentaResumida` or `ResumenVentas::Lectura`; the cashier's
  // window is found when `con_ventana` or a filter needs it.
  template <class R>
  [[nodiscard]] std::optional<Pasa> pasa(const R& fila, bool con_ventana) const;
  // The count and the debtor summary of a row that passed, and its totals.
  [[nodiscard]] std::expected<Aceptada, UIError> contabilizar(const VentaResumida& venta,
                                                              const Pasa& p);
  [[nodiscard]] Aceptada aceptada_de(const VentaResumida& venta, const Pasa& p) const;
  [[nodiscard]] static HistorialItemDto item_de(const VentaResumida& venta, const Aceptada& a);

  // The window whose cashier was on duty at `t` (`cajero_en`), or the count
  // of windows.
  [[nodiscard]] std::size_t ventana(std::int64_t t) const;
  bool pasa_fecha(std::int64_t fecha_unix, std::int64_t fecha_apertura_unix) const;
  // Whether the normalised label contains the search text: each label of
  // the summary looked at once a search, by where the summary keeps it.
  bool etiqueta_contiene(std::string_view etiqueta) const;
  // Of a block kept in memory, by its summary: none of its rows when they
  // cannot be on the page, counted from the summary when the filters take or
  // refuse them alike, else every row (`VisitaBloque`).
  [[nodiscard]] VisitaBloque visita(const ResumenBloque& r, const ColumnasHistorial& c);
  // The rows the walk over the blocks keeps cut to the newest `limite_`, the
  // oldest of them the bound below which no row is kept any more.
  void podar();
  // The page's rows of the marks kept by the walk over the blocks, each read
  // from its block; false when one cannot be read.
  [[nodiscard]] bool pagina_de_bloques(const Ledger& ledger);
  // One walk over the blocks (`buscar_en_bloques`); with `en_orden_de_clave`
  // the debts and open accounts are counted after it, in key order.
  [[nodiscard]] std::expected<bool, UIError> recorrer_bloques(const Ledger& ledger,
                                                              bool en_orden_de_clave);
  // The page's rows of the marks kept by the first walk.
  void pagina_de_marcas(const ResumenVentas& resumen);
  // The page's rows by the second walk, newest first.
  void pagina_por_tiempo(const ResumenVentas& resumen);
  // Adds a debt row to the debtor summary.
  [[nodiscard]] std::expected<void, UIError> sumar_deuda(const VentaResumida& venta, bool abierta,
                                                         const Decimal& total_usd);

  // The label filter and the method filter over a row kept in memory, each
  // label and list of methods looked at once a search, by its number.
  bool etiqueta_columna_contiene(const FilaColumna& v) const;
  bool paga_con_columna(const FilaColumna& v) const;
  bool paga_con_lista(const ColumnasHistorial& c, std::uint32_t lista) const;
  // The row type of a summary's kind (never a debt or an open account), by
  // its channel's number.
  std::uint8_t tipo_de_clase(const ColumnasHistorial& c, const ResumenBloque::Clase& k) const;

  // `normalizar_busqueda` of a label, each label normalised once a search.
  const std::string& etiqueta_normalizada(std::string_view etiqueta) const;

  struct HashTexto {
    using is_transparent = void;
    std::size_t operator()(std::string_view t) const { return std::hash<std::string_view>{}(t); }
  };

  FiltroHistorial filtro_;
  std::uint8_t tipos_ = 0;  // a bit per row type the type filter keeps, as `Pasa::tipo` counts
  std::vector<VentanaTurno> ventanas_;
  std::vector<std::int64_t> inicios_;  // of each window, for the search of a row's window
  std::vector<std::string> cajeros_normalizados_;  // of each window, for the text filter
  std::vector<bool> cajero_contiene_;  // of each window: its normalised cashier holds the text
  bool algun_cajero_contiene_ = false;
  std::vector<bool> operador_en_;      // of each window: the cashier filter is among its cashiers
  mutable std::unordered_map<std::string, std::string, HashTexto, std::equal_to<>> etiquetas_;
  mutable std::unordered_map<const char*, bool> etiquetas_resumen_;
  mutable std::vector<std::int8_t> etiquetas_columna_;  // by label number: -1 not looked at
  mutable std::vector<std::int8_t> pagos_columna_;      // by list number: -1 not looked at
  std::size_t limite_;
  std::vector<Fila> filas_;  // a heap under MasNueva: the oldest on top
  std::vector<Marcada> marcadas_;  // of `buscar_en`, while the matching rows are few
  // Of `buscar_en_bloques`: the matching rows that may be on the page, in no
  // order, at most twice `limite_` (`podar`); once `limite_` were seen, a row
  // not newer than `umbral_` is not kept.
  std::vector<FilaPagina> filas_pagina_;
  std::optional<FilaPagina> umbral_;
  mutable std::vector<std::int8_t> tipos_canal_;  // by channel number × 2 + account: -1 not looked at
  bool fuera_de_orden_ = false;  // the walk over the blocks must count in key order
  std::optional<std::vector<HistorialItemDto>> pagina_;  // of `buscar_en`
  std::uint64_t total_ = 0;
  ResumenDeudorDto resumen_;
};

// Every record of the tree `ventas` into `busqueda`, as the sales summary
// holds them (no record is read: `BusquedaHistorial::buscar_en`), and the
// page's rows written. A value that does not decode is skipped; an engine
// read failure while the summary is read again ends the walk with
// `error_de_db`. The caller holds the store mutex.
[[nodiscard]] std::expected<void, UIError> recorrer_historial(
    const Ledger& ledger, BusquedaHistorial& busqueda,
    std::size_t marcas_maximas = kHistorialMarcasMinimas);

void escribir_busqueda_historial(EscritorJson& e, const BusquedaHistorialDto& busqueda);

}  // namespace velmora
