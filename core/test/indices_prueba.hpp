#pragma once
// The store's kept sales lists (db/indices_ventas.hpp) held to what reading
// every sale gives: each list, row by row in its order, the first damaged
// entry's error, every stamp against the stored bytes, and no entry more in
// any of the trees.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <kovra/kovra.hpp>

#include "db/indices_ventas.hpp"
#include "db/ledger.hpp"
#include "db/resumen_ventas.hpp"
#include "db/totales_cuentas.hpp"
#include "ventas_enteras_prueba.hpp"

namespace velmora::prueba {

struct ListasVentas {
  std::vector<std::string> recientes;
  std::vector<std::string> abiertas;
  std::vector<std::string> deudas;
  friend bool operator==(const ListasVentas&, const ListasVentas&) = default;
};

inline std::string texto_bytes(std::span<const std::uint8_t> b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// The lists as reading every sale gives them; a damaged entry makes each the
// error a read of every sale fails with.
inline ListasVentas listas_leidas(const Ledger& ledger) {
  ListasVentas l;
  ResumenVentas r;
  auto t = ledger.arbol(Arbol::Ventas);
  if (!t || !r.al_dia(*t)) return l;
  if (const ErrorCodificacion* d = r.primer_danado()) {
    const std::string e = "error " + texto_db_error(DbError(*d));
    return ListasVentas{{e}, {e}, {e}};
  }
  r.recorrer_recientes([&](std::span<const std::uint8_t> clave, const VentaResumida& v) {
    const std::string s = texto_bytes(clave) + " " + volcar_resumida(v);
    l.recientes.push_back(s);
    if (v.canal == "deuda") l.deudas.push_back(s);
    return true;
  });
  r.recorrer_cuentas_abiertas([&](std::span<const std::uint8_t> clave, const VentaResumida& v) {
    l.abiertas.push_back(texto_bytes(clave) + " " + volcar_resumida(v));
    return true;
  });
  return l;
}

// The lists as `ledger.recorrer_lista` hands them out; a row whose stamp is
// not its stored bytes' is marked.
inline ListasVentas listas_del_ledger(const Ledger& ledger) {
  ListasVentas l;
  auto t = ledger.arbol(Arbol::Ventas);
  const bool de_indices = ledger.indices_completos();
  for (auto [lista, salida] : {std::pair{ListaVentas::Recientes, &l.recientes},
                               std::pair{ListaVentas::CuentasAbiertas, &l.abiertas},
                               std::pair{ListaVentas::Deudas, &l.deudas}}) {
    auto r = ledger.recorrer_lista(lista, [&](std::span<const std::uint8_t> clave,
                                              const VentaResumida& v) {
      std::string s = texto_bytes(clave) + " " + volcar_resumida(v);
      if (de_indices) {
        auto valor = t->get(clave);
        if (!valor || !*valor || sello_de_valor((**valor).as_bytes()) != v.sello) {
          s += " (sello distinto)";
        }
      }
      salida->push_back(std::move(s));
      return true;
    });
    if (!r) *salida = {"error " + texto_db_error(r.error())};
  }
  return l;
}

inline std::uint64_t entradas_de(const Ledger& ledger, std::string_view arbol) {
  auto t = ledger.db().open_tree(arbol);
  std::uint64_t n = 0;
  if (!t) return n;
  kovra::Iter it = t->iter();
  while (auto e = it.next_view()) ++n;
  return n;
}

// What is wrong with the texts kept beside the lists of `ledger` (complete):
// each row's text is what the writers write for its stored sale (none where
// they refuse it, none at all without writers), and no text is kept more.
inline std::string textos_distintos(const Ledger& ledger) {
  const std::shared_ptr<const EscritoresTextos> escritores = ledger.escritores_textos();
  auto t = ledger.arbol(Arbol::Ventas);
  if (!t) return "sin ventas; ";
  std::string fallos;
  std::uint64_t dados = 0;
  for (const ListaVentas lista : {ListaVentas::Recientes, ListaVentas::CuentasAbiertas}) {
    const bool de_cuentas = lista == ListaVentas::CuentasAbiertas;
    auto r = ledger.recorrer_lista_con_textos(
        lista, [&](std::span<const std::uint8_t> clave, const VentaResumida& v,
                   std::optional<std::string_view> texto) {
          if (!de_cuentas && v.es_cuenta_abierta()) {
            if (texto) fallos += "ticket de una cuenta abierta; ";
            return true;
          }
          std::optional<std::string> esperado;
          if (escritores) {
            auto valor = t->get(clave);
            auto venta = valor && *valor ? decodificar_venta((**valor).as_bytes())
                                         : std::expected<Venta, ErrorCodificacion>(
                                               std::unexpected(ErrorCodificacion{}));
            if (venta) esperado = (de_cuentas ? escritores->cuenta : escritores->ticket)(*venta);
          }
          if (texto) ++dados;
          if (texto.has_value() != esperado.has_value() || (texto && *texto != *esperado)) {
            fallos += "texto distinto de " + texto_bytes(clave) + "; ";
          }
          return true;
        });
    if (!r) fallos += "error " + texto_db_error(r.error()) + "; ";
  }
  if (entradas_de(ledger, kArbolTextosTickets) + entradas_de(ledger, kArbolTextosCuentas) !=
      dados) {
    fallos += "textos de mas o de menos; ";
  }
  return fallos;
}

// What is wrong with the open accounts' totals `otro` reads (its lists
// complete) against the open accounts of `ledger` read from every sale: the
// counts, every amount, and "dinero en la calle" as the amounts added one by
// one in the lists' order give it (or none where that addition fails).
inline std::string totales_distintos(const Ledger& otro, const Ledger& ledger) {
  ResumenVentas r;
  auto t = ledger.arbol(Arbol::Ventas);
  if (!t || !r.al_dia(*t)) return "sin resumen; ";
  auto dados = otro.totales_cuentas();
  if (r.primer_danado() != nullptr) return dados ? "totales de ventas danadas; " : "";
  if (!dados || !*dados) return "sin totales; ";
  TotalesCuentas esperados;
  std::optional<Decimal> calle = Decimal();
  r.recorrer_cuentas_abiertas([&](std::span<const std::uint8_t>, const VentaResumida& v) {
    esperados.agregar(v, 1);
    if (v.canal != "deuda" || !calle) return true;
    auto saldo = saldo_de_cuenta(v);
    if (!saldo) {
      calle.reset();
    } else if (saldo->signo() > 0) {
      auto suma = calle->sumar(*saldo);
      calle = suma ? std::optional<Decimal>(*suma) : std::nullopt;
    }
    return true;
  });
  std::string fallos;
  if (**dados != esperados) fallos += "totales distintos; ";
  const std::optional<Decimal> leida = (*dados)->en_la_calle();
  if (leida.has_value() != calle.has_value() || (leida && !leida->identico(*calle))) {
    fallos += "dinero en la calle distinto; ";
  }
  if (entradas_de(ledger, kArbolTotalesCuentas) > 1) fallos += "totales de mas; ";
  return fallos;
}

// What is wrong with the kept lists of `ledger`'s store (empty when nothing),
// read by a store layer over the same engine that has read nothing, as at a
// start, with the same writers of texts. Only when they are complete:
// otherwise nothing is said of them.
inline std::string indices_distintos(const Ledger& ledger) {
  const Ledger otro(ledger.db());
  otro.usar_textos(ledger.escritores_textos());
  if (!otro.indices_completos()) return {};
  std::string fallos;
  const ListasVentas esperadas = listas_leidas(ledger);
  const ListasVentas dadas = listas_del_ledger(otro);
  if (dadas != esperadas) fallos += "listas distintas; ";
  if (otro.resumen_al_dia()) fallos += "el resumen se leyo; ";
  // No entry more than the rows of the sales.
  const std::uint64_t ventas = entradas_de(ledger, "ventas");
  if (entradas_de(ledger, kArbolVentasClaves) != ventas) fallos += "claves de mas o de menos; ";
  if (entradas_de(ledger, kArbolVentasPorFecha) + entradas_de(ledger, kArbolVentasDanadas) !=
      ventas) {
    fallos += "filas de mas o de menos; ";
  }
  const bool con_error =
      !dadas.recientes.empty() && dadas.recientes.front().rfind("error ", 0) == 0;
  if (!con_error) {
    if (entradas_de(ledger, kArbolCuentasAbiertas) != dadas.abiertas.size()) {
      fallos += "cuentas de mas o de menos; ";
    }
    if (entradas_de(ledger, kArbolDeudas) != dadas.deudas.size()) {
      fallos += "deudas de mas o de menos; ";
    }
    fallos += textos_distintos(otro);
  }
  fallos += totales_distintos(otro, ledger);
  return fallos;
}

}  // namespace velmora::prueba
