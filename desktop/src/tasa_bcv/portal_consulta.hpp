#pragma once
// `consultar_bcv`: the dollar rate fetched from the central bank's portal and
// made the current rate. One GET of the portal's page, no retry; the page's
// dollar value, checked as plausible (`leer_tasa_portal`), is then taken by
// `tomar_tasa_bcv`: the current rate in memory, a rate event in the store and
// the cache file, unless a manual rate is in force and `forzar` is false, in
// which case the answer is that manual rate and nothing is written. On any
// failure (network, status, no value, improbable value) the answer is the
// error and the current rate stays as it was.
//
// The portal's address is a setting: `consultar_bcv` fetches the portal's
// home page (`kDireccionPortalBcv`); `consultar_bcv_en` takes another
// address in its place.
//
// Thread safety: callable from any thread, at the same time as other fetches,
// a manual rate and every reader of the rate. No lock is held during the
// request, the body read or the extraction.
#include <expected>
#include <string_view>

#include "json/ui_error.hpp"
#include "tasa_bcv/servicio_tasa.hpp"
#include "tasa_bcv/tasa_info.hpp"

namespace velmora {

[[nodiscard]] std::expected<TasaInfo, UIError> consultar_bcv(ServicioTasa& servicio, bool forzar);

// The same fetch from the page at `direccion`. A service without an HTTP
// client answers the network error of a client that could not be built.
[[nodiscard]] std::expected<TasaInfo, UIError> consultar_bcv_en(std::string_view direccion,
                                                                ServicioTasa& servicio,
                                                                bool forzar);

}  // namespace velmora
