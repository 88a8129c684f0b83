// Closing the open shift, shared by the screens that offer it. The back end
// refuses while customer accounts are open; then each open account is turned
// into a debt (holder and note asked one by one) and the close is tried again.

import { api } from '../nucleo/api.js';
import { textoDeError } from '../nucleo/puente.js';
import { mostrarAviso, solicitarDato } from './dialogos.js';

const RECHAZO_CUENTAS = 'cuentas activas abiertas';

function avisarCerrado(jornada) {
  mostrarAviso(`Turno cerrado exitosamente. ID: ${jornada?.id ?? ''}`, 'success');
  return jornada;
}

/** Closes the open shift; answers the closed shift, or nothing when it stayed open. */
export async function cerrarTurno(servicio = api) {
  try {
    return avisarCerrado(await servicio.cerrarJornada());
  } catch (e) {
    const texto = textoDeError(e);
    if (!texto.includes(RECHAZO_CUENTAS)) {
      mostrarAviso(`Error al cerrar el turno: ${texto}`, 'error');
      return undefined;
    }
  }

  let cuentas;
  try {
    cuentas = await servicio.cuentas();
  } catch (e) {
    mostrarAviso(`Error al cerrar el turno: ${textoDeError(e)}`, 'error');
    return undefined;
  }
  if (!Array.isArray(cuentas) || !cuentas.length) {
    mostrarAviso('El turno no pudo cerrarse. Reintente en unos segundos.', 'error');
    return undefined;
  }
  for (const c of cuentas) {
    const etiqueta = c?.etiqueta ?? '';
    const titular = await solicitarDato(`Titular responsable de la cuenta "${etiqueta}"`, c?.cliente ?? '', 'PASAR A DEUDA');
    if (titular === null) return undefined;
    const nota = await solicitarDato(`Nota de compromiso para "${etiqueta}" (opcional)`, c?.nota ?? '', 'PASAR A DEUDA');
    if (nota === null) return undefined;
    try {
      await servicio.convertirCuentaADeuda(c.ventaId, titular.trim() || 'Sin titular', nota.trim() || undefined);
      mostrarAviso(`Cuenta ${etiqueta} pasada a deuda.`, 'success');
    } catch (e) {
      mostrarAviso(`No se pudo pasar ${etiqueta} a deuda: ${textoDeError(e)}`, 'error');
      return undefined;
    }
  }
  try {
    return avisarCerrado(await servicio.cerrarJornada());
  } catch (e) {
    mostrarAviso(`Error al cerrar el turno: ${textoDeError(e)}`, 'error');
    return undefined;
  }
}
