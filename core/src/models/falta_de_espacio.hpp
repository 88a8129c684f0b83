#pragma once
// Whether a failed file operation of the store layer (`DbError::Io`) was the
// disk's lack of space. The backup files' readers and writers keep only the
// system's text of an error (errores.hpp), and that text for ENOSPC or EDQUOT
// is what tells it; an engine error says so itself (`es_falta_de_espacio`).
//
// Thread safety: a pure function.
#include "models/errores.hpp"

namespace velmora {

[[nodiscard]] bool es_io_sin_espacio(const DbError& error);

}  // namespace velmora
