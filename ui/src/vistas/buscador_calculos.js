// The search screen's pure parts: the type badges, the search arguments read
// from the screen's fields, and the page counts. No DOM.

import { formatearNumero } from '../nucleo/formato.js';
import { inicioDelDia } from './panel_calculos.js';

export const TEXTO_VACIO = 'Escriba el nombre de la deuda o elija un filtro para buscar en todo el historial.';
export const TEXTO_RANGO_INVERTIDO = 'Rango inválido: la fecha "desde" es mayor que "hasta".';
export const TEXTO_SIN_RESULTADOS = 'Sin resultados para esa búsqueda.';
export const TEXTO_ACOTAR = 'Acota por fecha para ver más resultados.';

export const TIPOS = [
  ['', 'TODOS'],
  ['directa', 'VENTAS'],
  ['cuenta', 'CUENTAS'],
  ['deuda', 'DEUDAS'],
  ['liquidacion', 'LIQUIDADAS'],
  ['saldo', 'SALDOS'],
];

export const PRESETS = [
  ['hoy', 'HOY'],
  ['3dias', '3 DÍAS'],
  ['semana', 'SEMANA'],
  ['mes', 'MES'],
  ['rango', 'RANGO'],
  ['fecha', 'FECHA'],
];

const INSIGNIAS = {
  venta_directa: ['VENTA', 'bg-blue-100 text-blue-800 border-blue-600'],
  cuenta_abierta: ['CUENTA', 'bg-amber-100 text-amber-800 border-amber-500'],
  cuenta_liquidada: ['CTA. LIQ.', 'bg-green-100 text-green-800 border-green-600'],
  deuda_abierta: ['DEUDA', 'bg-amber-200 text-amber-900 border-amber-700'],
  liquidacion_deuda: ['LIQ. DEUDA', 'bg-green-100 text-green-800 border-green-600'],
  saldo_a_favor: ['SALDO FAVOR', 'bg-purple-100 text-purple-800 border-purple-600'],
  abono: ['ABONO', 'bg-teal-100 text-teal-800 border-teal-600'],
};

/** [text, classes] of a row's type badge. */
export function insignia(canal) {
  return INSIGNIAS[canal] ?? [String(canal ?? '').toUpperCase(), 'bg-gray-100 text-gray-700 border-gray-400'];
}

/** An amount with the plain number conversion, es-VE with two decimals; "0,00" when not a number. */
export function montoBuscador(valor) {
  const n = Number(valor);
  if (!Number.isFinite(n)) return '0,00';
  return formatearNumero(n);
}

/** Last second (23:59:59) of a "yyyy-mm-dd" date at Caracas time. */
export function finDelDia(fecha) {
  const inicio = inicioDelDia(fecha);
  return inicio === null ? null : inicio + 86399;
}

/**
 * The search arguments from the screen's state, or { vacio } when nothing is
 * chosen, or { error } for an inverted range. "desde" is the start of its
 * day; "hasta" the end of its day, so that a range ending on a day includes
 * that whole day.
 */
export function argumentosBusqueda({ texto, tipo, campoFecha, preset, operador, metodo, desde, hasta, pagina }) {
  const t = String(texto ?? '').trim();
  if (t.length < 2 && !tipo && !preset && !operador && !metodo) return { vacio: true };
  const desdeUnix = desde ? inicioDelDia(desde) : null;
  const hastaUnix = hasta ? finDelDia(hasta) : null;
  if (preset === 'rango' && desdeUnix !== null && hastaUnix !== null && desdeUnix > hastaUnix) {
    return { error: TEXTO_RANGO_INVERTIDO };
  }
  const argumentos = {};
  if (t) argumentos.texto = t;
  if (tipo) argumentos.tipo = tipo;
  if (campoFecha) argumentos.campoFecha = campoFecha;
  if (preset) argumentos.preset = preset;
  if (desdeUnix !== null) argumentos.desdeUnix = desdeUnix;
  if (hastaUnix !== null) argumentos.hastaUnix = hastaUnix;
  if (operador) argumentos.operador = operador;
  if (metodo) argumentos.metodo = metodo;
  argumentos.pagina = pagina;
  return { argumentos };
}

export function paginasDe(resultado) {
  const total = Number(resultado?.total) || 0;
  const por = Number(resultado?.porPagina) || 50;
  return Math.max(1, Math.ceil(total / por));
}

/** The time a row is dated by: the opening for an open item, else the settlement, else the opening. */
export function fechaDeFila(item) {
  if (item?.abierta) return item?.aperturaUnix;
  return item?.cierreUnix ?? item?.aperturaUnix;
}
