// The customer accounts screen's arithmetic, free of the page: what an
// account still owes or has in favour, the list's filter and pages, the
// figure boxes, a payment on account's credited dollars, the correction of the
// total paid, and the settlement's check against the back end's own total.

import { Decimal } from '../nucleo/decimal.js';
import { leerDecimal } from '../nucleo/formato.js';

export const POR_PAGINA_CUENTAS = 15;
export const POR_PAGINA_PROD_CTA = 12;
export const MAX_ABONO_USD = 50000;
/** A settlement absorbs this much drift per payment (cents rounded on each); a larger gap is a new total. */
export const DERIVA_POR_PAGO = Decimal.de('0.01');

const d = (v) => leerDecimal(v);
const cero = () => Decimal.cero();
const max0 = (v) => (v.esNegativo() ? cero() : v);

export const esDeuda = (c) => c?.tipo === 'deuda';

/** total, paid, pending (total − paid, not below 0) and credit (paid − total, not below 0). */
export function saldos(c) {
  const total = d(c?.totalParcialUsd);
  const pagado = d(c?.abonosUsd);
  return { total, pagado, pendiente: max0(total.restar(pagado)), credito: max0(pagado.restar(total)) };
}

/** Names and searches keep letters, digits, accented vowels, ñ, ü, space and . , / _ # - only. */
export function filtrarTexto(texto, maximo) {
  return String(texto ?? '').slice(0, maximo).replace(/[^a-zA-Z0-9áéíóúÁÉÍÓÚñÑüÜ .,/_#-]/g, '');
}

export function cuentasFiltradas(cuentas, tab, busqueda) {
  const q = String(busqueda ?? '').trim().toLowerCase();
  return (cuentas ?? []).filter((c) => {
    if (tab === 'activa' && !(c.tipo === 'activa' || !c.tipo)) return false;
    if (tab === 'deuda' && c.tipo !== 'deuda') return false;
    if (!q) return true;
    return [c.etiqueta, c.cliente, c.nota, c.ventaId].some((x) => String(x ?? '').toLowerCase().includes(q));
  });
}

export function conteos(cuentas) {
  const lista = cuentas ?? [];
  const deudas = lista.filter(esDeuda).length;
  return { todas: lista.length, activa: lista.filter((c) => c.tipo === 'activa' || !c.tipo).length, deuda: deudas };
}

/** One page of a list (page clamped into range) with the page count. */
export function pagina(lista, p, porPagina) {
  const paginas = Math.max(1, Math.ceil(lista.length / porPagina));
  const actual = Math.min(Math.max(1, p), paginas);
  return { items: lista.slice((actual - 1) * porPagina, actual * porPagina), pagina: actual, paginas };
}

/** The figure boxes at the working rate. */
export function figuras(cuentas, tasa) {
  const t = d(tasa);
  let deudas = cero();
  let locales = cero();
  let abonos = cero();
  let nDeudas = 0;
  let nLocales = 0;
  for (const c of cuentas ?? []) {
    const s = saldos(c);
    if (esDeuda(c)) {
      deudas = deudas.sumar(s.pendiente);
      nDeudas += 1;
    } else {
      locales = locales.sumar(s.pendiente);
      nLocales += 1;
    }
    abonos = abonos.sumar(s.pagado);
  }
  return { nDeudas, deudasUsd: deudas, deudasBs: deudas.multiplicar(t), nLocales, localesUsd: locales, abonosUsd: abonos, abonosBs: abonos.multiplicar(t) };
}

/**
 * A payment on account: its Bs value (a dollar amount at its own rate, else at the
 * working rate s) and the dollars it credits at s. The page sends only those
 * dollars, so that the back end lowers what is due once.
 */
export function abono({ moneda, monto, tasaMetodo, tasa }) {
  const s = d(tasa);
  const m = d(monto);
  const tm = d(tasaMetodo);
  const bs = moneda === 'USD' ? m.multiplicar(tm.esPositivo() ? tm : s) : m;
  const usd = s.esPositivo() ? bs.dividir(s, 10) : cero();
  return { bs, usd };
}

/** The preview of a payment on account or correction against the account: 'nada', 'favor', 'pendiente' or 'exacto'. */
export function resultadoAbono(total, nuevoPagado) {
  const dif = d(nuevoPagado).restar(d(total));
  if (dif.comparar('0.001') > 0) return { caso: 'favor', diferencia: dif };
  if (dif.comparar('-0.001') < 0) return { caso: 'pendiente', diferencia: dif.negar() };
  return { caso: 'exacto', diferencia: cero() };
}

/**
 * The new total paid of a correction, in dollars: the dollar field as typed,
 * or the Bs field at the working rate `tasa` (ten places, as a payment on
 * account credits it); null when the field reads no number or there is no rate.
 */
export function nuevoPagado(tab, usd, bs, tasa) {
  const texto = String((tab === 'usd' ? usd : bs) ?? '').trim();
  const valor = Decimal.intentar(texto === '' ? '0' : texto);
  if (!valor) return null;
  if (tab === 'usd') return valor;
  return d(tasa).esPositivo() ? valor.dividir(d(tasa), 10) : null;
}

/** The other currency of a correction's field, with two decimals and a point. */
export function equivalenteCorreccion(tab, usd, bs, tasa) {
  const t = d(tasa);
  if (tab === 'usd') return d(usd).multiplicar(t).aTexto(2);
  return t.esPositivo() ? d(bs).dividir(t, 2).aTexto(2) : '0.00';
}

/** The correction of the total paid: refused outside 0..50,000; asked when it moves by more than 0.009. */
export function correccion(valor, pagado) {
  const n = valor === null || valor === undefined ? null : Decimal.intentar(valor);
  if (!n || n.esNegativo() || n.comparar(MAX_ABONO_USD) > 0) return { valido: false };
  return { valido: true, valor: n, preguntar: n.restar(d(pagado)).abs().comparar('0.009') > 0 };
}

/** The Bs the settlement window expects: pending dollars at the rate, to the cent. */
export const bsEsperados = (pendiente, tasa) => d(pendiente).multiplicar(d(tasa)).redondear(2);

/**
 * The back end's total against the window's: the gap (rounded to cents) is
 * drift when it is at most 0.01 per payment; beyond that the account changed.
 */
export function desvioCierre(totalBackend, esperado, nPagos) {
  const gap = d(totalBackend).redondear(2).restar(d(esperado)).redondear(2);
  const tolerancia = DERIVA_POR_PAGO.multiplicar(Math.max(1, nPagos));
  return { gap, absorbido: gap.abs().comparar(tolerancia) <= 0 };
}
