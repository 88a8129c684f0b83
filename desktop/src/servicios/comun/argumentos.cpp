#include "servicios/comun/argumentos.hpp"

#include <array>
#include <utility>

#include "json/json_lector.hpp"

namespace velmora {

namespace {

using Vacio = std::expected<void, std::string>;

constexpr std::array<CampoRegistro, 3> kCamposPresentacion{
    {{"nombre"}, {"precioUsd"}, {"unidades"}}};
constexpr FormaRegistro kFormaPresentacion{
    "struct PresentacionDto", "struct PresentacionDto with 3 elements", kCamposPresentacion, 3};

constexpr std::array<CampoRegistro, 17> kCamposProducto{{{"sku"},
                                                         {"nombre"},
                                                         {"precioUsd"},
                                                         {"impuestoPct"},
                                                         {"stockInicial"},
                                                         {"pesable"},
                                                         {"perecedero"},
                                                         {"categoriaId"},
                                                         {"precioBrutoUsd"},
                                                         {"margenPct"},
                                                         {"sinStock"},
                                                         {"unidad"},
                                                         {"esCaja"},
                                                         {"unidadesPorCaja"},
                                                         {"precioPaqueteUsd"},
                                                         {"nombrePaquete"},
                                                         {"presentaciones"}}};
constexpr FormaRegistro kFormaProducto{"struct ProductoInput",
                                       "struct ProductoInput with 17 elements", kCamposProducto, 6};

constexpr std::array<CampoRegistro, 3> kCamposItem{
    {{"sku"}, {"cantidad"}, {"modoVenta", "modo_venta"}}};
constexpr FormaRegistro kFormaItem{"struct ItemVentaDto", "struct ItemVentaDto with 3 elements",
                                   kCamposItem, 2};

constexpr std::array<CampoRegistro, 6> kCamposPago{
    {{"metodo"}, {"moneda"}, {"montoUsd"}, {"montoBs"}, {"tasaCambio"}, {"referencia"}}};
constexpr FormaRegistro kFormaPago{"struct PagoTicketDto", "struct PagoTicketDto with 6 elements",
                                   kCamposPago, 6};

constexpr std::array<CampoRegistro, 5> kCamposResolucion{
    {{"estado"}, {"metodo"}, {"montoBs"}, {"montoUsd"}, {"tasa"}}};
constexpr FormaRegistro kFormaResolucion{"struct ResolucionVueltoDto",
                                         "struct ResolucionVueltoDto with 5 elements",
                                         kCamposResolucion, 5};

constexpr std::array<CampoRegistro, 1> kCamposBackupRuta{{{"ruta"}}};
constexpr FormaRegistro kFormaBackupRuta{"struct BackupRuta", "struct BackupRuta with 1 element",
                                         kCamposBackupRuta, 1};

auto texto_opcional(const JsonValor& v) {
  return leer_opcional(v, leer_texto);
}

// The first required member (in declaration order) that the walk did not set.
Vacio exigir_presentes(const FormaRegistro& forma,
                       std::initializer_list<std::pair<std::size_t, bool>> requeridos) {
  for (auto [indice, presente] : requeridos) {
    if (!presente) return std::unexpected(error_campo_faltante(forma.campos[indice].clave));
  }
  return {};
}

}  // namespace

std::expected<PresentacionDto, std::string> leer_presentacion_dto(const JsonValor& valor) {
  PresentacionDto p;
  std::array<bool, 3> visto{};
  auto r =
      recorrer_registro(valor, kFormaPresentacion, [&](std::size_t i, const JsonValor& v) -> Vacio {
        visto[i] = true;
        switch (i) {
          case 0:
            return guardar(leer_texto(v), p.nombre);
          case 1:
            return guardar(leer_texto(v), p.precio_usd);
          default:
            return guardar(leer_u32(v), p.unidades);
        }
      });
  if (!r) return std::unexpected(std::move(r.error()));
  if (auto f = exigir_presentes(kFormaPresentacion, {{0, visto[0]}, {1, visto[1]}, {2, visto[2]}});
      !f) {
    return std::unexpected(std::move(f.error()));
  }
  return p;
}

std::expected<ProductoInput, std::string> leer_producto_input(const JsonValor& valor) {
  ProductoInput p;
  std::array<bool, 17> visto{};
  auto r =
      recorrer_registro(valor, kFormaProducto, [&](std::size_t i, const JsonValor& v) -> Vacio {
        visto[i] = true;
        switch (i) {
          case 0:
            return guardar(leer_texto(v), p.sku);
          case 1:
            return guardar(leer_texto(v), p.nombre);
          case 2:
            return guardar(leer_texto(v), p.precio_usd);
          case 3:
            return guardar(leer_texto(v), p.impuesto_pct);
          case 4:
            return guardar(leer_texto(v), p.stock_inicial);
          case 5:
            return guardar(leer_booleano(v), p.pesable);
          case 6:
            return guardar(leer_booleano(v), p.perecedero);
          case 7:
            return guardar(texto_opcional(v), p.categoria_id);
          case 8:
            return guardar(texto_opcional(v), p.precio_bruto_usd);
          case 9:
            return guardar(texto_opcional(v), p.margen_pct);
          case 10:
            return guardar(leer_opcional(v, leer_booleano), p.sin_stock);
          case 11:
            return guardar(texto_opcional(v), p.unidad);
          case 12:
            return guardar(leer_opcional(v, leer_booleano), p.es_caja);
          case 13:
            return guardar(leer_opcional(v, leer_u32), p.unidades_por_caja);
          case 14:
            return guardar(texto_opcional(v), p.precio_paquete_usd);
          case 15:
            return guardar(texto_opcional(v), p.nombre_paquete);
          default:
            return guardar(leer_opcional(v,
                                         [](const JsonValor& lista) {
                                           return leer_lista(lista, leer_presentacion_dto);
                                         }),
                           p.presentaciones);
        }
      });
  if (!r) return std::unexpected(std::move(r.error()));
  if (auto f = exigir_presentes(kFormaProducto, {{0, visto[0]},
                                                 {1, visto[1]},
                                                 {2, visto[2]},
                                                 {3, visto[3]},
                                                 {4, visto[4]},
                                                 {5, visto[5]}});
      !f) {
    return std::unexpected(std::move(f.error()));
  }
  return p;
}

std::expected<ItemVentaDto, std::string> leer_item_venta(const JsonValor& valor) {
  ItemVentaDto item;
  std::array<bool, 3> visto{};
  auto r = recorrer_registro(valor, kFormaItem, [&](std::size_t i, const JsonValor& v) -> Vacio {
    visto[i] = true;
    switch (i) {
      case 0:
        return guardar(leer_texto(v), item.sku);
      case 1:
        return guardar(leer_texto(v), item.cantidad);
      default:
        return guardar(texto_opcional(v), item.modo_venta);
    }
  });
  if (!r) return std::unexpected(std::move(r.error()));
  if (auto f = exigir_presentes(kFormaItem, {{0, visto[0]}, {1, visto[1]}}); !f) {
    return std::unexpected(std::move(f.error()));
  }
  return item;
}

std::expected<PagoTicketDto, std::string> leer_pago_ticket(const JsonValor& valor) {
  PagoTicketDto pago;
  std::array<bool, 6> visto{};
  auto r = recorrer_registro(valor, kFormaPago, [&](std::size_t i, const JsonValor& v) -> Vacio {
    visto[i] = true;
    switch (i) {
      case 0:
        return guardar(leer_texto(v), pago.metodo);
      case 1:
        return guardar(texto_opcional(v), pago.moneda);
      case 2:
        return guardar(leer_texto(v), pago.monto_usd);
      case 3:
        return guardar(leer_texto(v), pago.monto_bs);
      case 4:
        return guardar(texto_opcional(v), pago.tasa_cambio);
      default:
        return guardar(texto_opcional(v), pago.referencia);
    }
  });
  if (!r) return std::unexpected(std::move(r.error()));
  if (auto f = exigir_presentes(kFormaPago, {{0, visto[0]}, {2, visto[2]}, {3, visto[3]}}); !f) {
    return std::unexpected(std::move(f.error()));
  }
  return pago;
}

std::expected<ResolucionVueltoDto, std::string> leer_resolucion_vuelto(const JsonValor& valor) {
  ResolucionVueltoDto res;
  std::array<bool, 5> visto{};
  auto r =
      recorrer_registro(valor, kFormaResolucion, [&](std::size_t i, const JsonValor& v) -> Vacio {
        visto[i] = true;
        switch (i) {
          case 0:
            return guardar(leer_texto(v), res.estado);
          case 1:
            return guardar(texto_opcional(v), res.metodo);
          case 2:
            return guardar(texto_opcional(v), res.monto_bs);
          case 3:
            return guardar(texto_opcional(v), res.monto_usd);
          default:
            return guardar(texto_opcional(v), res.tasa);
        }
      });
  if (!r) return std::unexpected(std::move(r.error()));
  if (auto f = exigir_presentes(kFormaResolucion, {{0, visto[0]}}); !f) {
    return std::unexpected(std::move(f.error()));
  }
  return res;
}

std::expected<BackupRuta, std::string> leer_backup_ruta(const JsonValor& valor) {
  BackupRuta b;
  bool visto = false;
  auto r =
      recorrer_registro(valor, kFormaBackupRuta, [&](std::size_t, const JsonValor& v) -> Vacio {
        visto = true;
        return guardar(leer_texto(v), b.ruta);
      });
  if (!r) return std::unexpected(std::move(r.error()));
  if (!visto) return std::unexpected(error_campo_faltante("ruta"));
  return b;
}

namespace {

const JsonValor* argumento(const JsonValor& argumentos, std::string_view clave) {
  if (argumentos.tipo() != JsonValor::Tipo::Objeto) return nullptr;
  return argumentos.buscar(clave);
}

template <class T>
std::expected<T, ErrorArgumento> como_argumento(std::expected<T, std::string> leido) {
  if (!leido) return std::unexpected(ErrorArgumento{false, std::move(leido.error())});
  return std::move(*leido);
}

ErrorArgumento ausente() {
  return ErrorArgumento{true, {}};
}

}  // namespace

std::expected<std::vector<ItemVentaDto>, ErrorArgumento> deserializar_items_venta(
    const JsonValor& argumentos) {
  const JsonValor* v = argumento(argumentos, "items");
  if (v == nullptr) return std::unexpected(ausente());
  return como_argumento(leer_lista(*v, leer_item_venta));
}

std::expected<std::optional<std::vector<PagoTicketDto>>, ErrorArgumento> deserializar_pagos(
    const JsonValor& argumentos) {
  const JsonValor* v = argumento(argumentos, "pagos");
  if (v == nullptr) return std::optional<std::vector<PagoTicketDto>>();
  return como_argumento(leer_opcional(
      *v, [](const JsonValor& lista) { return leer_lista(lista, leer_pago_ticket); }));
}

std::expected<std::optional<ResolucionVueltoDto>, ErrorArgumento> deserializar_resolucion_vuelto(
    const JsonValor& argumentos) {
  const JsonValor* v = argumento(argumentos, "resolucionVuelto");
  if (v == nullptr) return std::optional<ResolucionVueltoDto>();
  return como_argumento(leer_opcional(*v, leer_resolucion_vuelto));
}

std::expected<ProductoInput, ErrorArgumento> deserializar_producto_input(
    const JsonValor& argumentos) {
  const JsonValor* v = argumento(argumentos, "input");
  if (v == nullptr) return std::unexpected(ausente());
  return como_argumento(leer_producto_input(*v));
}

std::expected<BackupRuta, ErrorArgumento> deserializar_backup_ruta(const JsonValor& argumentos) {
  const JsonValor* v = argumento(argumentos, "payload");
  if (v == nullptr) return std::unexpected(ausente());
  return como_argumento(leer_backup_ruta(*v));
}

}  // namespace velmora
