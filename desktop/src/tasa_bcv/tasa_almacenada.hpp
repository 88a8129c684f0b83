#pragma once
// The rate kept in the store: the newest rate event as a current rate. The
// start takes it when the cache file gives none; a restore takes it when the
// program has no rate in force, so that a shop restored on a machine without
// a rate sells at once at the rate its books last held.
//
// Thread safety: each function takes the store mutex for its read and
// releases it before it takes the rate lock; the two are never held
// together.
#include <optional>

#include "db/base_datos.hpp"
#include "tasa_bcv/servicio_tasa.hpp"

namespace velmora {

// The newest rate event in the store (its source read as UTF-8, "BCV" when it
// is not); none when there is no event or it cannot be read.
[[nodiscard]] std::optional<TasaActual> tasa_de_ultimo_evento(BaseDatos& base_datos);

// When `servicio` has no rate above zero, the store's newest event becomes
// its current rate (a rate set meanwhile by another writer stays). True when
// it took one.
bool adoptar_tasa_almacenada(ServicioTasa& servicio, BaseDatos& base_datos);

}  // namespace velmora
