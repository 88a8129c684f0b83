// The sales screen's reading of the back end's lists: which tickets belong
// to which shift, the sales outside every shift, a shift's texts, the sums
// per cashier and per payment method, and the search. Pure functions; no DOM.
//
// Both lists are capped by the back end (the newest 50 shifts, the newest
// 2,000 sales). A capped list is flagged so that the screen says so where it
// shows totals, and a sale older than the oldest shift listed is not counted
// as a sale outside shifts: it may belong to a shift the list left out.

import { Decimal } from '../nucleo/decimal.js';
import { formatearFechaHora, leerDecimal, leerNumero } from '../nucleo/formato.js';
import { bsDelTicket, esAbono } from './caja_calculos.js';
import { LIMITE_VENTAS, tiempoTicket } from './panel_calculos.js';

export const LIMITE_JORNADAS = 50;
export const ID_SIN_TURNO = 'JOR-SIN-TURNO';

/** The time of a ticket, 0 when it cannot be read. */
export const parseFechaUnix = (ticket) => tiempoTicket(ticket, 0);

export function perteneceA(ticket, jornada) {
  const t = parseFechaUnix(ticket);
  if (!(t > 0)) return false;
  if (t < leerNumero(jornada?.inicioUnix)) return false;
  const fin = jornada?.finUnix;
  return fin === null || fin === undefined || t <= Number(fin);
}

export function textoInicio(j) {
  if (j?.inicioStr) return String(j.inicioStr);
  return formatearFechaHora(j?.inicioUnix);
}

export function textoFin(j) {
  if (j?.finStr) return String(j.finStr);
  if (j?.finUnix === null || j?.finUnix === undefined) return '';
  const t = formatearFechaHora(j.finUnix);
  return t === '-' ? '' : t;
}

/** "{h}h {m}m" from the start to the end, or to the present while open. */
export function textoDuracion(j, ahoraUnix = Math.floor(Date.now() / 1000)) {
  const fin = j?.finUnix === null || j?.finUnix === undefined ? ahoraUnix : Number(j.finUnix);
  const s = Math.max(0, fin - leerNumero(j?.inicioUnix));
  return `${Math.floor(s / 3600)}h ${Math.floor((s % 3600) / 60)}m`;
}

export function cajerosTexto(j) {
  const relevo = (j?.operadoresRelevo ?? []).filter((n) => String(n ?? '').trim());
  return relevo.length ? relevo.join(', ') : String(j?.operadorActual ?? '');
}

/**
 * The screen's lists from the three answers: the shifts (the open one first,
 * then the history without it), each with its tickets, the tickets outside
 * every shift, and which lists the back end cut.
 */
export function organizar({ jornadaActual, historial, tickets }) {
  const hist = Array.isArray(historial) ? historial : [];
  const todos = Array.isArray(tickets) ? tickets : [];
  const jornadas = jornadaActual ? [jornadaActual, ...hist.filter((j) => j?.id !== jornadaActual.id)] : [...hist];
  const jornadasLimitadas = hist.length >= LIMITE_JORNADAS;
  const ventasLimitadas = todos.length >= LIMITE_VENTAS;
  // With a cut shift list, sales before the oldest shift shown may be of
  // shifts that were left out: they are not shown as outside shifts.
  const inicioMasAntiguo = jornadas.length ? Math.min(...jornadas.map((j) => leerNumero(j?.inicioUnix))) : 0;
  const ticketsPorJornada = new Map(jornadas.map((j) => [j.id, todos.filter((t) => perteneceA(t, j))]));
  const anteriores = [];
  const huerfanos = [];
  for (const t of todos) {
    if (jornadas.some((j) => perteneceA(t, j))) continue;
    const tiempo = parseFechaUnix(t);
    if (jornadasLimitadas && tiempo > 0 && tiempo < inicioMasAntiguo) anteriores.push(t);
    else huerfanos.push(t);
  }
  return { jornadas, ticketsPorJornada, huerfanos, anteriores, jornadasLimitadas, ventasLimitadas };
}

/** The figures of the header. */
export function cifras({ jornadas, huerfanos }) {
  let usd = Decimal.cero();
  let tickets = 0;
  for (const j of jornadas) {
    usd = usd.sumar(leerDecimal(j?.ventasTotalUsd));
    tickets += leerNumero(j?.ticketsEmitidos);
  }
  for (const t of huerfanos) usd = usd.sumar(leerDecimal(t?.totalUsd));
  return { facturadoUsd: usd, tickets: tickets + huerfanos.filter((t) => !esAbono(t)).length };
}

/** Dollar and Bs sums with a count (and one of part payments), per key, in the order keys are first met. */
function agrupar(entradas) {
  const grupos = new Map();
  for (const [clave, usd, bs, cuenta = 1, abonos = 0] of entradas) {
    const g = grupos.get(clave) ?? { nombre: clave, usd: Decimal.cero(), bs: Decimal.cero(), n: 0, abonos: 0 };
    g.usd = g.usd.sumar(leerDecimal(usd));
    g.bs = g.bs.sumar(leerDecimal(bs));
    g.n += cuenta;
    g.abonos += abonos;
    grupos.set(clave, g);
  }
  return [...grupos.values()];
}

/**
 * Per cashier: the money of every ticket (its Bs at the cent, as charged),
 * the count of tickets and, apart, of part payments (money, no ticket).
 */
export function porCajero(tickets, siNo) {
  return agrupar(tickets.map((t) => [t?.operador || siNo, t?.totalUsd, bsDelTicket(t), esAbono(t) ? 0 : 1, esAbono(t) ? 1 : 0]));
}

/** Per payment method; null when no ticket has payments. */
export function porMetodo(tickets) {
  const pagos = tickets.flatMap((t) => (Array.isArray(t?.pagos) ? t.pagos : []));
  if (!pagos.length) return null;
  return agrupar(pagos.map((p) => [String(p?.metodo ?? ''), p?.montoUsd, p?.montoBs]));
}

export function sumaTickets(tickets) {
  let usd = Decimal.cero();
  let bs = Decimal.cero();
  for (const t of tickets) {
    usd = usd.sumar(leerDecimal(t?.totalUsd));
    bs = bs.sumar(bsDelTicket(t));
  }
  return { usd, bs };
}

export function canalCorto(t) {
  if (t?.canal === 'ABONO A CUENTA') return 'ABONO';
  return t?.canal === 'CONSUMO EN CUENTA' || String(t?.ventaId ?? '').startsWith('CTA-') ? 'CUENTA' : 'VENTA';
}

export function metodoCorto(t) {
  const pagos = Array.isArray(t?.pagos) ? t.pagos : [];
  if (pagos.length >= 2) return 'MIXTO';
  if (pagos.length === 1) return String(pagos[0]?.metodo ?? '');
  return 'DIRECTO';
}

/** The search of the list, on the trimmed, lower-cased text. */
export function filtrar({ jornadas, huerfanos }, busqueda) {
  const q = String(busqueda ?? '').trim().toLowerCase();
  if (!q) return { jornadas, huerfanos };
  const tiene = (v) => String(v ?? '').toLowerCase().includes(q);
  return {
    jornadas: jornadas.filter(
      (j) => tiene(j?.id) || tiene(j?.operadorActual) || (j?.operadoresRelevo ?? []).some(tiene) || tiene(textoInicio(j)) || tiene(textoFin(j)),
    ),
    huerfanos: huerfanos.filter((t) => tiene(t?.ventaId) || tiene(t?.operador) || tiene(t?.fechaHora) || tiene(t?.canal)),
  };
}
