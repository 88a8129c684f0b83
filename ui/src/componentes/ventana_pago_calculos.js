// The payment window's arithmetic, free of the page: the payments it starts
// with (from a kept draft), the balance against the total in Bs, a mixed
// payment, a change of method, and what is sent to the back end. Amounts are
// exact decimals rounded to cents (halves away from zero) where stated; a
// ticket's total is paid at the cent.

import { Decimal } from '../nucleo/decimal.js';
import { formatearNumero, leerDecimal } from '../nucleo/formato.js';

/** Used when the back end's list of payment methods cannot be read. */
export const METODOS_POR_DEFECTO = Object.freeze([
  { nombre: 'PUNTOD.VENTA', moneda: 'BS' },
  { nombre: 'BIOPAGO', moneda: 'BS' },
  { nombre: 'PAGO MOVIL', moneda: 'BS' },
  { nombre: 'TRANSF.BS.', moneda: 'BS' },
  { nombre: 'BS.EFEC.', moneda: 'BS' },
  { nombre: 'DOL.CASH', moneda: 'USD' },
  { nombre: 'ZELLE', moneda: 'USD' },
  { nombre: 'BINAN.USDT', moneda: 'USD' },
]);

export const METODO_VUELTO_POR_DEFECTO = 'BS.EFEC.';
const UMBRAL = Decimal.de('0.009');
const TOLERANCIA = Decimal.de('0.01');

const d = (v) => leerDecimal(v);
const cero = () => Decimal.cero();
export const centimos = (v) => d(v).redondear(2);

/**
 * Whether a ticket's change is change: above 0.009 Bs, the threshold of the
 * balance. The total is exact and the payments are cents, so a sale paid to
 * the cent leaves a fraction of a cent, which is rounding, not change.
 */
export const hayVueltoEnTicket = (vueltoBs) => d(vueltoBs).comparar(UMBRAL) > 0;
const noNegativo = (v) => (v.esNegativo() ? cero() : v);

/**
 * A ticket's change at the cent, as the back end books it: the amount
 * received less the total at the cent, 0 when nothing was received or it
 * does not cover that. (The ticket's own vueltoBs is received less the exact
 * total, a fraction of a cent away.)
 */
export function vueltoDelTicket(tk) {
  const recibido = d(tk?.montoRecibidoBs);
  if (!recibido.esPositivo()) return cero();
  return noNegativo(recibido.restar(centimos(tk?.totalBs)));
}

/** a / t to cents, 0 when t is not above 0. */
export function dividirTasa(a, t) {
  const tasa = d(t);
  if (!tasa.esPositivo()) return cero();
  return d(a).dividir(tasa, 2);
}

export function idPago(azar = Math.random) {
  let t = '';
  while (t.length < 5) t += azar().toString(36).slice(2);
  return `p-${t.slice(0, 5)}`;
}

/** The rate a USD payment counts at: its own when above 0, else the ticket rate. */
export function tasaDePago(pago, t) {
  const propia = d(pago?.tasaCambio);
  return propia.esPositivo() ? propia : d(t);
}

/** The Bs value of a payment (unrounded). */
export function valorBs(pago, t) {
  if (pago?.moneda === 'USD') return d(pago.monto).multiplicar(tasaDePago(pago, t));
  return d(pago?.monto);
}

/**
 * The method a new window starts with: the one named `preferido` (else the
 * first); without a preference the one named BIOPAGO, else the first in Bs,
 * else the first.
 */
export function metodoPorDefecto(metodos, preferido) {
  if (preferido) return metodos.find((m) => m.nombre === preferido) ?? metodos[0] ?? METODOS_POR_DEFECTO[0];
  return metodos.find((m) => m.nombre === 'BIOPAGO') ?? metodos.find((m) => m.moneda === 'BS') ?? metodos[0] ?? METODOS_POR_DEFECTO[0];
}

function primeroDe(metodos, moneda) {
  return metodos.find((m) => m.moneda === moneda) ?? metodos[0] ?? null;
}

/** Payments whose method and currency are not among the methods take the first method of their currency. */
export function ajustarAMetodos(pagos, metodos) {
  return pagos.map((p) => {
    if (metodos.some((m) => m.nombre === p.metodo && m.moneda === p.moneda)) return p;
    const m = primeroDe(metodos, p.moneda);
    return m ? { ...p, metodo: m.nombre, moneda: m.moneda } : p;
  });
}

/**
 * The payments a window opens with, for a total of a dollars / r Bs at the
 * ticket rate t: one payment of the default method for the whole total, or
 * the kept draft (one payment: reset to the total; several: the last one
 * takes what the others leave).
 */
export function pagosIniciales({ borrador, metodos, totalUsd, totalBs, tasa, preferido }) {
  const a = d(totalUsd);
  const r = centimos(totalBs);
  const t = d(tasa);
  const para = (moneda) => (moneda === 'USD' ? a : r);
  let pagos;
  if (!Array.isArray(borrador) || !borrador.length) {
    const m = metodoPorDefecto(metodos, preferido);
    pagos = [{ id: 'p-1', metodo: m.nombre, moneda: m.moneda, monto: para(m.moneda), tasaCambio: t, referencia: '' }];
  } else if (borrador.length === 1) {
    pagos = [{ ...borrador[0], monto: para(borrador[0].moneda), tasaCambio: t }];
  } else {
    const otros = borrador.slice(0, -1);
    const ultimo = borrador.at(-1);
    const usados = otros.reduce((s, p) => s.sumar(valorBs(p, t)), cero());
    const resto = noNegativo(centimos(r.restar(usados)));
    const monto = ultimo.moneda === 'USD' ? dividirTasa(resto, t) : resto;
    pagos = [...otros.map((p) => ({ ...p })), { ...ultimo, monto, tasaCambio: t }];
  }
  return ajustarAMetodos(pagos, metodos);
}

/** The change settlement a window opens with: estado, metodo, tasa. */
export function resolucionInicial(borrador, metodos, tasa, porDefecto = METODO_VUELTO_POR_DEFECTO) {
  let metodo = borrador?.metodo ?? porDefecto;
  if (!metodos.some((m) => m.nombre === metodo)) metodo = metodos[0]?.nombre ?? METODO_VUELTO_POR_DEFECTO;
  return {
    estado: borrador?.estado === 'RETENIDO' ? 'RETENIDO' : 'PAGADO',
    metodo,
    tasa: borrador?.tasa !== undefined && borrador?.tasa !== null ? d(borrador.tasa) : d(tasa),
  };
}

/**
 * What the payments cover of a total of r Bs at the ticket rate t. The
 * total is charged at the cent (halves away from zero, as the back end
 * books it): Bs 158,775 is paid with 158,78 and leaves no change, and the
 * change of 160 is 1,22.
 */
export function balance(pagos, totalBs, tasa) {
  const r = centimos(totalBs);
  const t = d(tasa);
  const cubiertoBs = centimos(pagos.reduce((s, p) => s.sumar(valorBs(p, t)), cero()));
  const faltanteBs = noNegativo(centimos(r.restar(cubiertoBs)));
  const vueltoBs = noNegativo(centimos(cubiertoBs.restar(r)));
  return {
    cubiertoBs,
    cubiertoUsd: dividirTasa(cubiertoBs, t),
    faltanteBs,
    faltanteUsd: dividirTasa(faltanteBs, t),
    vueltoBs,
    vueltoUsd: dividirTasa(vueltoBs, t),
    hayFaltante: faltanteBs.comparar(UMBRAL) > 0,
    hayVuelto: vueltoBs.comparar(UMBRAL) > 0,
    puedeConfirmar: cubiertoBs.comparar(r.restar(TOLERANCIA)) >= 0 && pagos.length > 0 && pagos.every((p) => d(p.monto).esPositivo()),
  };
}

/** The method a new payment of a mixed charge takes: the first no payment uses. */
export function agregarPagoMixto(pagos, metodos, totalBs, tasa, nuevoId = idPago()) {
  const t = d(tasa);
  let lista = pagos.map((p) => ({ ...p }));
  if (lista.length === 1 && balance(lista, totalBs, t).faltanteBs.comparar(TOLERANCIA) <= 0) {
    const p = lista[0];
    const mitad = centimos(valorBs(p, t).dividir(2, 10));
    lista = [{ ...p, monto: p.moneda === 'USD' ? dividirTasa(mitad, tasaDePago(p, t)) : mitad }];
  }
  const libre = metodos.find((m) => !lista.some((p) => p.metodo === m.nombre)) ?? metodos[0] ?? METODOS_POR_DEFECTO[0];
  const falta = balance(lista, totalBs, t).faltanteBs;
  lista.push({
    id: nuevoId,
    metodo: libre.nombre,
    moneda: libre.moneda,
    monto: libre.moneda === 'USD' ? dividirTasa(falta, t) : falta,
    tasaCambio: t,
    referencia: '',
  });
  return lista;
}

/** A payment moved to another method (name and currency of the chosen option). */
export function cambiarMetodo(pagos, id, nombre, moneda, metodos, { totalUsd, totalBs, tasa }) {
  const t = d(tasa);
  const m = metodos.find((x) => x.nombre === nombre && x.moneda === moneda) ?? metodos.find((x) => x.nombre === nombre) ?? { nombre, moneda };
  return pagos.map((p) => {
    if (p.id !== id) return p;
    let monto = p.monto;
    if (pagos.length === 1) monto = m.moneda === 'USD' ? d(totalUsd) : centimos(totalBs);
    else if (m.moneda !== p.moneda) {
      monto = p.moneda === 'BS' ? dividirTasa(p.monto, t) : centimos(d(p.monto).multiplicar(t));
    }
    return { ...p, metodo: m.nombre, moneda: m.moneda, monto, tasaCambio: t };
  });
}

/** Payments after a method was removed: those that used it take the first of the new list. */
export function trasEliminarMetodo(pagos, nombre, metodos) {
  const primero = metodos[0] ?? { nombre: 'PUNTOD.VENTA', moneda: 'BS' };
  return pagos.map((p) => (p.metodo === nombre ? { ...p, metodo: primero.nombre, moneda: primero.moneda } : p));
}

/** The payments sent with the charge: those above 0, amounts as texts with two decimals. */
export function pagosAEnviar(pagos, tasa) {
  const t = d(tasa);
  const enviados = [];
  for (const p of pagos) {
    if (!d(p.monto).esPositivo()) continue;
    const usd = p.moneda === 'USD' ? d(p.monto) : dividirTasa(p.monto, t);
    const pago = { metodo: p.metodo, moneda: p.moneda, montoUsd: usd.aTexto(2), montoBs: valorBs(p, t).aTexto(2) };
    if (p.moneda === 'USD') pago.tasaCambio = tasaDePago(p, t).aTexto(2);
    const ref = String(p.referencia ?? '').trim();
    if (ref) pago.referencia = ref;
    enviados.push(pago);
  }
  if (!enviados.length) throw new Error('Debe especificar al menos un pago válido.');
  return enviados;
}

/** The amount received: the sum of the payments' Bs, two decimals. */
export function montoRecibido(enviados) {
  return enviados.reduce((s, p) => s.sumar(p.montoBs), cero()).aTexto(2);
}

/** One text for a negative amount, as the back end refuses it. */
export const TEXTO_MONTO_NEGATIVO = 'El monto recibido no puede ser negativo.';

/** Whether a payment's amount was typed below zero. */
export const hayMontoNegativo = (pagos) => pagos.some((p) => d(p.monto).esNegativo());

/** How many times the total an amount received may be before the cashier is asked to confirm it. */
export const VECES_TOTAL_A_CONFIRMAR = 10;

/**
 * The question to ask before a charge whose amount received is more than ten
 * times the total (a slip of the keyboard, most likely), with the change it
 * would give; null for an ordinary amount.
 */
export function preguntaMontoElevado(montoRecibidoBs, totalBs, vueltoBs) {
  const recibido = d(montoRecibidoBs);
  const total = d(totalBs);
  if (!total.esPositivo() || recibido.comparar(total.multiplicar(VECES_TOTAL_A_CONFIRMAR)) <= 0) return null;
  return `El monto recibido (Bs. ${formatearNumero(recibido)}) es más de ${VECES_TOTAL_A_CONFIRMAR} veces el total (Bs. ${formatearNumero(total)}): el vuelto sería de Bs. ${formatearNumero(vueltoBs)}. ¿Confirmas el cobro?`;
}

/**
 * The payments sent moved by a drift `gap` in Bs (the back end's total minus
 * the window's): the last one takes it (not below 0), its dollars follow at
 * the rate `tasa`, and the amount received is summed again. The change shown
 * stays the change recorded.
 */
export function absorberDeriva(pagos, gap, tasa) {
  const g = d(gap);
  if (!pagos.length || g.esCero()) return { pagos, montoRecibidoBs: montoRecibido(pagos) };
  const ultimo = pagos.at(-1);
  const bs = noNegativo(centimos(d(ultimo.montoBs).sumar(g)));
  const movido = { ...ultimo, montoBs: bs.aTexto(2), montoUsd: dividirTasa(bs, tasa).aTexto(2) };
  const lista = [...pagos.slice(0, -1), movido];
  return { pagos: lista, montoRecibidoBs: montoRecibido(lista) };
}

/** The rate at which a change in dollars is paid: the agreed one when above 0, else the ticket rate. */
export function tasaVuelto(resolucion, tasa) {
  const r = d(resolucion?.tasa);
  return r.esPositivo() ? r : d(tasa);
}

/** How the change is settled, as sent with the charge. */
export function resolucionAEnviar(bal, resolucion, metodos, tasa) {
  if (!bal.hayVuelto) return { estado: 'SIN_VUELTO' };
  const metodo = metodos.find((m) => m.nombre === resolucion.metodo);
  const enUsd = metodo?.moneda === 'USD';
  const tv = tasaVuelto(resolucion, tasa);
  const r = {
    estado: resolucion.estado,
    montoBs: bal.vueltoBs.aTexto(2),
    montoUsd: (enUsd ? dividirTasa(bal.vueltoBs, tv) : bal.vueltoUsd).aTexto(2),
  };
  if (resolucion.estado === 'PAGADO') {
    r.metodo = resolucion.metodo;
    if (enUsd) r.tasa = tv.aTexto(2);
  }
  return r;
}

/**
 * The amount filter of a typed amount or rate: digits and one separator (the
 * first; the rest of the digits after it), at most `largo` characters, at
 * most `maximo`.
 */
export function filtroMonto(texto, maximo, largo) {
  let s = String(texto ?? '').replace(/[^0-9.,]/g, '');
  const partes = s.split(/[.,]/);
  if (partes.length > 2) s = `${partes[0]}.${partes.slice(1).join('')}`;
  else s = s.replace(',', '.');
  s = s.slice(0, largo);
  const n = Number(s);
  if (Number.isFinite(n) && n > maximo) s = String(maximo);
  return s;
}
