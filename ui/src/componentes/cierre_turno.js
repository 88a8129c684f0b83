// Closing the open shift, shared by the screens that offer it. The back end
// refuses while customer accounts are open; then each open account that is
// not a debt yet is turned into one (holder and note asked one by one; the
// holder again while the answer is empty) and the close is tried again.

import { api } from '../nucleo/api.js';
import { textoDeError } from '../nucleo/puente.js';
import { mostrarAviso, solicitarDato } from './dialogos.js';

const RECHAZO_CUENTAS = 'cuentas activas abiertas';
const esDeuda = (c) => c?.tipo === 'deuda';

/** Asks for the holder until the answer is not blank; null when cancelled. */
async function pedirTitular(etiqueta, inicial) {
  for (;;) {
    const titular = await solicitarDato(`Titular responsable de la cuenta "${etiqueta}"`, inicial, 'PASAR A DEUDA');
    if (titular === null || titular.trim()) return titular;
  }
}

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
    cuentas = (await servicio.cuentas()) ?? [];
  } catch (e) {
    mostrarAviso(`Error al cerrar el turno: ${textoDeError(e)}`, 'error');
    return undefined;
  }
  cuentas = Array.isArray(cuentas) ? cuentas.filter((c) => !esDeuda(c)) : [];
  if (!cuentas.length) {
    mostrarAviso('El turno no pudo cerrarse. Reintente en unos segundos.', 'error');
    return undefined;
  }
  for (const c of cuentas) {
    const etiqueta = c?.etiqueta ?? '';
    const titular = await pedirTitular(etiqueta, c?.cliente ?? '');
    if (titular === null) return undefined;
    const nota = await solicitarDato(`Nota de compromiso para "${etiqueta}" (opcional)`, c?.nota ?? '', 'PASAR A DEUDA');
    if (nota === null) return undefined;
    try {
      await servicio.convertirCuentaADeuda(c.ventaId, titular.trim(), nota.trim() || undefined);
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
