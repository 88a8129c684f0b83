// Settings of the page that are fixed when it is built. The address of the
// public dollar-rate service is the one setting a shop may need to change
// (the service moves, or a shop points it at its own mirror); only the path
// and the field read from its answer are part of its contract.

/** Base address of the public dollar-rate JSON service, without a trailing "/". */
export const URL_TASA_PUBLICA = 'https://ve.dolarapi.com';
/** Path of the official dollar rate at that service. */
export const RUTA_TASA_PUBLICA = '/v1/dolares/oficial';
/** A query that has not answered after this long is given up. */
export const ESPERA_MAX_TASA_PUBLICA_MS = 8000;

/** Host name under which the desktop program serves the page. */
export const HOST_PROGRAMA = 'velmora.localhost';
/** Looks for the program's bridge, and the pause after each miss. */
export const INTENTOS_PUENTE = 100;
export const PAUSA_PUENTE_MS = 50;
/** Under the program's origin a failed configuration load is retried after this pause. */
export const PAUSA_REINTENTO_CONFIG_MS = 3000;

export const INTERVALO_LATIDO_MS = 5000;
export const INTERVALO_TASA_MS = 300000;
export const INTERVALO_MIN_AUTO_BACKUP_MS = 3600000;
export const MAX_AUTO_BACKUPS = 5;

/** Keys of the page's local storage (all values are texts). */
export const CLAVE_MODO_TASA_MANUAL = 'velmora_modo_tasa_manual';
export const CLAVE_ULTIMO_AUTO_BACKUP = 'velmora_ultimo_auto_backup_ts';
export const CLAVE_ESTADO_DEMO = 'velmora_demo_universal_v1';
export const CLAVES_DEMO_ANTIGUAS = [
  'velmora_demo_licoreria_db',
  'velmora_demo_panaderia_db',
  'velmora_demo_retail_db',
  'velmora_demo_licoreria_v2',
];

/** Page events (dispatched on window; the back end sends the page no events). */
export const EVENTO_TASA_ACTUALIZADA = 'tasa_actualizada';
export const EVENTO_INVENTARIO_ACTUALIZADO = 'inventario_actualizado';
/**
 * Raised by the program's shell after it has written a file that the page
 * downloaded: detail { archivo, ruta } when saved, { archivo, error } when
 * not (see ui/README.md, "Downloads").
 */
export const EVENTO_DESCARGA_GUARDADA = 'descarga_guardada';
export const EVENTO_DESCARGA_FALLIDA = 'descarga_fallida';

/** Business-type bits 1, 2, 4 and 8 of the configuration; the first-run wizard sends all four. */
export const RUBROS_TODOS = 15;
/** Capability bits of the configuration and of each product. */
export const CAPACIDAD = {
  UNIDAD: 1,
  PESABLE: 2,
  PERECEDERO: 4,
  CUENTAS: 8,
  SERIALES: 16,
  VARIANTES: 32,
  TODAS: 255,
};
