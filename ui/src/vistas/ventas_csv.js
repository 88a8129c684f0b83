// The report of one shift as a CSV file ("jornada_{id}.csv"): a byte-order
// mark first so that spreadsheets read it as UTF-8, rows ended by CR LF,
// every cell between double quotes with inner quotes doubled. A cell that a
// spreadsheet would take as a formula (starting with "=", "+", "@", or a "-"
// followed by something other than a digit) gets a leading apostrophe, so
// that names and labels typed by users are never run as formulas.

import { formatearFechaHora, formatearNumero, formatearTasa, leerNumero } from '../nucleo/formato.js';
import { cajerosTexto, textoDuracion, textoFin, textoInicio } from './ventas_calculos.js';

export const TIPO_CSV = 'text/csv;charset=utf-8;';
export const BOM = '\uFEFF';
const FIN_DE_FILA = '\r\n';

/** Whether a spreadsheet would read the text as a formula. */
export function pareceFormula(texto) {
  const primero = texto.charAt(0);
  if (primero === '=' || primero === '+' || primero === '@') return true;
  return primero === '-' && texto.length > 1 && !/[0-9]/.test(texto.charAt(1));
}

/** One quoted cell. */
export function celdaCsv(valor) {
  let texto = valor === null || valor === undefined ? '' : String(valor);
  if (pareceFormula(texto)) texto = `'${texto}`;
  return `"${texto.replaceAll('"', '""')}"`;
}

export function filaCsv(celdas) {
  return celdas.map(celdaCsv).join(',');
}

const usd = (v) => `$${formatearNumero(v ?? 0)}`;
const bs = (v) => `Bs. ${formatearNumero(v ?? 0)}`;

export function nombreInformeCsv(jornada) {
  return `jornada_${jornada?.id ?? ''}.csv`;
}

/** The whole file's text (byte-order mark included) of a shift and its tickets. */
export function informeCsv(jornada, tickets, ahoraUnix) {
  const j = jornada ?? {};
  const relevo = (j.operadoresRelevo ?? []).filter((n) => String(n ?? '').trim());
  const filas = [
    ['INFORME DE JORNADA', j.id ?? ''],
    ['Estado', j.estado === 'abierta' ? 'En curso' : 'Cerrada'],
    ['Apertura', textoInicio(j)],
    ['Cierre', textoFin(j) || '-'],
    ['Duracion', textoDuracion(j, ahoraUnix)],
    ['Operadores', relevo.length ? relevo.join(' / ') : cajerosTexto(j)],
    ['Total USD', usd(j.ventasTotalUsd)],
    ['Total Bs', bs(j.ventasTotalBs)],
    ['Tickets emitidos', leerNumero(j.ticketsEmitidos)],
    ['Vuelto pagado Bs', bs(j.vueltoPagadoBs)],
    ['Vuelto retenido Bs', bs(j.vueltoRetenidoBs)],
    ['Deudas liquidadas USD', usd(j.deudasLiquidadasUsd)],
    ['Entradas stock', leerNumero(j.entradasStockReg)],
    ['Mermas', leerNumero(j.mermasStockReg)],
    ['Cambios de precio', leerNumero(j.cambiosPrecioReg)],
    ['Tasa apertura', `Bs. ${formatearTasa(j.tasaInicio)}`],
    ['Tasa cierre', j.tasaFin === null || j.tasaFin === undefined || j.tasaFin === '' ? '-' : `Bs. ${formatearTasa(j.tasaFin)}`],
  ];
  if (j.checksumSha256) filas.push(['SHA-256', j.checksumSha256]);
  filas.push([], ['TICKETS DE LA JORNADA'], ['ID Ticket', 'Fecha/Hora', 'Canal', 'Operador', 'Metodo(s) de Pago', 'Total USD', 'Total Bs']);
  for (const t of tickets ?? []) {
    const pagos = Array.isArray(t?.pagos) ? t.pagos : [];
    filas.push([
      t?.ventaId ?? '',
      leerNumero(t?.fechaUnix) > 0 ? formatearFechaHora(t.fechaUnix) : t?.fechaHora || '',
      t?.canal || 'VENTA DIRECTA',
      t?.operador || 'Principal',
      pagos.length ? pagos.map((p) => `${p?.metodo ?? ''}:${usd(p?.montoUsd)}`).join(' | ') : 'DIRECTO',
      usd(t?.totalUsd),
      bs(t?.totalBs),
    ]);
  }
  return BOM + filas.map((f) => (f.length ? filaCsv(f) : '') + FIN_DE_FILA).join('');
}
