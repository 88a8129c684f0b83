// Every command the sample shop answers. Any other name answers null: among
// them get_backup_dir, so that no automatic backup runs outside the program.

import { comandosCatalogo } from './catalogo.js';
import { comandosConfiguracion } from './configuracion.js';
import { comandosCuentas } from './cuentas.js';
import { comandosHistorial } from './historial.js';
import { comandosJornadas } from './jornadas.js';
import { comandosProductos } from './productos.js';
import { comandosRespaldos } from './respaldos.js';
import { comandosTasa } from './tasa.js';
import { comandosVentas } from './ventas.js';

export const COMANDOS = Object.freeze({
  ...comandosConfiguracion,
  ...comandosProductos,
  ...comandosVentas,
  ...comandosCuentas,
  ...comandosHistorial,
  ...comandosCatalogo,
  ...comandosJornadas,
  ...comandosTasa,
  ...comandosRespaldos,
});
