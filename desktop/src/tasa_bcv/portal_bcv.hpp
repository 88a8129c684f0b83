#pragma once
// The central bank's portal as the source of the dollar rate: its address
// (a setting) and the reading of its rate, the part of `consultar_bcv` that
// talks to the portal and changes nothing.
//
// `leer_tasa_portal`: one GET of the address with the program's client (no
// retry), then:
// - a transport failure of any kind (`ClienteHttp::get`) or a status from
//   400 to 599 is `error_de_red` of it; any other status goes on, also a 2xx
//   without content;
// - the body is read as UTF-8 with replacement (`utf8_con_reemplazo`),
//   whatever character set the answer declares, and searched for the dollar
//   value (`extraer_valor_usd`); none is "BCV sin valor USD legible" / "La
//   estructura del portal BCV no expuso el recuadro USD; se conserva la ultima
//   tasa cacheada";
// - a value above 1,000,000 (or not above zero) is "tasa BCV fuera de rango:
//   {value}" / "El portal devolvio un valor improbable; se conserva la tasa
//   vigente".
//
// Thread safety: free functions; any number may run at once.
#include <expected>
#include <string_view>

#include "json/ui_error.hpp"
#include "models/decimal.hpp"
#include "tasa_bcv/cliente_http.hpp"

namespace velmora {

// The portal's home page.
inline constexpr std::string_view kDireccionPortalBcv = "https://www.bcv.org.ve/";

// The dollar rate that the page at `direccion` shows, checked as plausible.
[[nodiscard]] std::expected<Decimal, UIError> leer_tasa_portal(const ClienteHttp& cliente,
                                                               std::string_view direccion);

}  // namespace velmora
