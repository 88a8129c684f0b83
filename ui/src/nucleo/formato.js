// Numbers and dates as the shop reads them. Amounts use the es-VE form
// ("1.234,50": thousands grouped with a point, decimals after a comma), by
// our own code so that it is the same in every webview. Dates are shown in
// the time zone America/Caracas through the webview's Intl, whatever the zone
// of the machine: the zone knows the years Caracas was four and a half hours
// west of UTC, which a fixed offset does not (the back end keeps its own
// fixed UTC−4 for the days it counts).

import { Decimal } from './decimal.js';

/**
 * Reads a value as a number and never fails: numbers as they are (non-finite
 * ones as 0), absent as 0; a text is trimmed, "1,5" reads 1.5 and "1.234,56"
 * reads 1234.56, then its leading number is taken (trailing characters
 * ignored), 0 when none.
 */
export function leerNumero(valor) {
  if (typeof valor === 'number') return Number.isFinite(valor) ? valor : 0;
  if (valor === null || valor === undefined) return 0;
  if (valor instanceof Decimal) return valor.aNumero();
  const n = Number.parseFloat(normalizarTextoNumero(String(valor)));
  return Number.isFinite(n) ? n : 0;
}

/** The same reading as `leerNumero`, exact: a Decimal (0 when nothing reads). */
export function leerDecimal(valor) {
  if (valor instanceof Decimal) return valor;
  if (typeof valor === 'number') return Decimal.de(valor);
  if (valor === null || valor === undefined) return Decimal.cero();
  const t = normalizarTextoNumero(String(valor));
  const inicio = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/.exec(t);
  if (!inicio) return Decimal.cero();
  return Decimal.de(inicio[0]);
}

function normalizarTextoNumero(texto) {
  let t = texto.trim();
  if (t.includes(',')) {
    if (t.includes('.')) t = t.replaceAll('.', '');
    t = t.replace(',', '.');
  }
  return t;
}

/** es-VE text of an amount with exactly `decimales` places: 1234.5 → "1.234,50". */
export function formatearNumero(valor, decimales = 2) {
  const texto = leerDecimal(valor).aTexto(decimales);
  const negativo = texto.startsWith('-');
  const [entero, fraccion] = (negativo ? texto.slice(1) : texto).split('.');
  const agrupado = entero.replace(/\B(?=(\d{3})+(?!\d))/g, '.');
  return (negativo ? '-' : '') + agrupado + (fraccion ? `,${fraccion}` : '');
}

export const formatearBs = (valor) => `Bs. ${formatearNumero(valor)}`;

/**
 * es-VE text of an exchange rate with the decimals it has, two at least:
 * "36.5" → "36,50", "36.555" → "36,555" (a rate typed with three decimals is
 * shown as it prices, not rounded to cents); "" for an absent one.
 */
export function formatearTasa(valor) {
  if (valor === null || valor === undefined || valor === '') return '';
  const t = leerDecimal(valor);
  const fraccion = t.aTexto().split('.')[1] ?? '';
  return formatearNumero(t, Math.max(2, fraccion.replace(/0+$/, '').length));
}

/** es-VE percentage with `decimales` places: "12,5%"; with `conSigno` one above 0 reads "+0,15%". */
export function formatearPorcentaje(valor, decimales = 2, conSigno = false) {
  const v = leerDecimal(valor);
  return `${conSigno && v.esPositivo() ? '+' : ''}${formatearNumero(v, decimales)}%`;
}
export const formatearUsd = (valor) => `$${formatearNumero(valor)}`;

/** Error texts are shown without double quotes (the back end's record arrives as JSON). */
export function sinComillas(texto) {
  return String(texto ?? '').replaceAll('"', '');
}

// --- Dates -----------------------------------------------------------------

export const ZONA_CARACAS = 'America/Caracas';

const dos = (n) => String(n).padStart(2, '0');

let partesCaracas = null;

/** The calendar fields of an instant in Caracas. */
export function camposCaracas(fecha) {
  const t = fecha instanceof Date ? fecha.getTime() : Number(fecha);
  partesCaracas ??= new Intl.DateTimeFormat('es-VE', {
    timeZone: ZONA_CARACAS,
    hourCycle: 'h23',
    year: 'numeric',
    month: 'numeric',
    day: 'numeric',
    hour: 'numeric',
    minute: 'numeric',
    second: 'numeric',
  });
  const c = {};
  for (const p of partesCaracas.formatToParts(new Date(t))) if (p.type !== 'literal') c[p.type] = Number(p.value);
  return { anio: c.year, mes: c.month, dia: c.day, hora: c.hour % 24, minuto: c.minute, segundo: c.second };
}

/**
 * The instant (ms since 1970) of a wall-clock time in Caracas: the offset of
 * the zone at that moment is found by comparing what the zone shows with the
 * time asked for, twice, so that a day of an offset change lands right.
 */
export function instanteCaracas(anio, mes, dia, hora = 0, minuto = 0, segundo = 0) {
  const pared = Date.UTC(anio, mes - 1, dia, hora, minuto, segundo);
  if (!Number.isFinite(pared)) return Number.NaN;
  let t = pared;
  for (let i = 0; i < 2; i++) {
    const c = camposCaracas(t);
    const visto = Date.UTC(c.anio, c.mes - 1, c.dia, c.hora, c.minuto, c.segundo);
    t += pared - visto;
  }
  return t;
}

/** "dd/mm/aaaa, hh:mm[:ss]" on a 24-hour clock in Caracas; "-" for an invalid date. */
export function formatearFecha(fecha, conSegundos = false) {
  const t = fecha instanceof Date ? fecha.getTime() : Number(fecha);
  if (!Number.isFinite(t)) return '-';
  const c = camposCaracas(t);
  const hora = `${dos(c.hora)}:${dos(c.minuto)}${conSegundos ? `:${dos(c.segundo)}` : ''}`;
  return `${dos(c.dia)}/${dos(c.mes)}/${c.anio}, ${hora}`;
}

/** Unix seconds as date and time with seconds; "-" when absent or not above 0. */
export function formatearFechaHora(unix) {
  const s = Number(unix);
  if (unix === null || unix === undefined || !Number.isFinite(s) || s <= 0) return '-';
  return formatearFecha(new Date(s * 1000), true);
}

/** "h:mm a. m." / "h:mm p. m." on a 12-hour clock in Caracas. */
export function horaCorta12(fecha) {
  const c = camposCaracas(fecha);
  const h = c.hora % 12 === 0 ? 12 : c.hora % 12;
  return `${h}:${dos(c.minuto)} ${c.hora < 12 ? 'a. m.' : 'p. m.'}`;
}

/** How long ago, for lists: "Hoy (reciente)", "Hoy (hace 3h)", "Hace 1 día", "Hace 4 días". */
export function fechaRelativa(unix, ahoraMs = Date.now()) {
  const t = Number(unix);
  if (unix === null || unix === undefined || !Number.isFinite(t) || t <= 0) return 'Hoy';
  const d = Math.max(0, Math.floor(ahoraMs / 1000) - t);
  if (d < 3600) return 'Hoy (reciente)';
  if (d < 86400) return `Hoy (hace ${Math.floor(d / 3600)}h)`;
  const n = Math.floor(d / 86400);
  return n === 1 ? 'Hace 1 día' : `Hace ${n} días`;
}
