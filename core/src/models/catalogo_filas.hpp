#pragma once
// Rows appended to a `Catalogo` one product at a time, for a command that
// builds the catalogue of a few products kept elsewhere (the store's decoded
// products) without copying each product first: each field is copied once,
// straight into its column.
//
// What must hold is the catalogue's own rule, which these leave to the
// caller: no code added twice (`Catalogo::desde_productos` keeps the first of
// a repeated code; a caller of `agregar_fila` leaves the repeats out itself).
//
// Thread safety: as the catalogue being built, one thread.
#include <cstddef>

#include "models/catalogo.hpp"
#include "models/producto.hpp"

namespace velmora {

// Room in every column for `filas` rows in all.
void reservar_filas(Catalogo& catalogo, std::size_t filas);
// `producto` as the catalogue's last row; the product is left as it was.
void agregar_fila(Catalogo& catalogo, const Producto& producto);

}  // namespace velmora
