// The automatic backup of a page load: at most one, and none when the last
// successful one is less than an hour old. A stored time that is not a
// number, or that lies in the future (a clock set back, a copied profile),
// counts as no backup at all, so it can never stop backups for good.

import { CLAVE_ULTIMO_AUTO_BACKUP, INTERVALO_MIN_AUTO_BACKUP_MS, MAX_AUTO_BACKUPS } from './nucleo/config.js';
import { escribirClave, leerClave } from './nucleo/almacenamiento.js';

export function debeRespaldar(guardado, ahoraMs) {
  const texto = guardado === null || guardado === undefined ? '' : String(guardado).trim();
  const ultimo = texto === '' ? NaN : Number(texto);
  if (!Number.isFinite(ultimo) || ultimo > ahoraMs) return true;
  return ahoraMs - ultimo >= INTERVALO_MIN_AUTO_BACKUP_MS;
}

export class RespaldoAutomatico {
  constructor(servicio) {
    this.api = servicio;
    this.ejecutadoEnSesion = false;
  }

  async ejecutar() {
    if (this.ejecutadoEnSesion) return;
    const ahora = Date.now();
    if (!debeRespaldar(leerClave(CLAVE_ULTIMO_AUTO_BACKUP), ahora)) {
      this.ejecutadoEnSesion = true;
      return;
    }
    try {
      const directorio = await this.api.getBackupDir();
      if (typeof directorio !== 'string' || directorio === '') return;
      const resultado = await this.api.autoBackup(directorio, MAX_AUTO_BACKUPS);
      this.ejecutadoEnSesion = true;
      escribirClave(CLAVE_ULTIMO_AUTO_BACKUP, String(ahora));
      console.info(`[Backup] Auto-backup generado: ${resultado?.totalRegistros} registros`);
    } catch (e) {
      console.warn('[Backup] Auto-backup falló:', e);
    }
  }
}
