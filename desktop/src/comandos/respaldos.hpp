#pragma once
// The backup commands.
//
// - `get_backup_dir`: the backup folder's path as text, the folder created
//   when missing (servicios/respaldos/carpeta.hpp); it needs no state, so it
//   answers even before the set-up has registered one.
//
// Thread safety: run by the frame on the main thread.
#include "comandos/despacho.hpp"
#include "servicios/respuesta.hpp"

namespace velmora {

namespace comandos {

[[nodiscard]] Respuesta get_backup_dir(const Contexto& contexto);

}  // namespace comandos

}  // namespace velmora
