// The till's arithmetic, free of the page: sale modes with their price and
// stock factor, weighed lines, the product filter and its pages, the stock a
// cart asks of one product. Money and quantities are exact decimals.
//
// One rounding rule for money: every amount is computed exactly, as the back
// end computes the sale (a line is quantity × price, in Bs times the ticket's
// rate; a total is the sum of the exact lines), and is rounded to the cent,
// halves away from zero, only where it is shown or paid. So a line of 0.750 kg
// reads at the till as on the receipt, and the payment window's total is the
// back end's own.

import { contieneTodas, palabrasBusqueda } from '../nucleo/busqueda.js';
import { Decimal } from '../nucleo/decimal.js';
import { leerDecimal } from '../nucleo/formato.js';
import { etiquetaUnidad } from './inventario_calculo.js';

export const POR_PAGINA_PROD = 24;
export const PASO_PESABLE = '0.25';
const BIT_PESABLE = 2;

const d = (v) => leerDecimal(v);

function presentacionDe(producto, modo) {
  if (modo === 'unidad') return null;
  const m = String(modo).toLowerCase();
  return (producto?.presentaciones ?? []).find((x) => String(x?.nombre ?? '').toLowerCase() === m) ?? null;
}

/** The product has a package to sell: a package price, or it is a box of more than one unit. */
export function tienePaquete(producto) {
  return Boolean(producto?.precioPaqueteUsd) || (producto?.esCaja === true && Number(producto?.unidadesPorCaja) > 1);
}

/**
 * The sale mode of a product: its price per item, units of stock per item
 * and its kind ("presentacion", "paquete" or "unidad"). The factor is the
 * one the back end takes out of stock for the mode, so that the cart's stock
 * check and the charge agree.
 */
export function modoDeVenta(producto, modo = 'unidad') {
  const m = String(modo ?? 'unidad');
  const p = presentacionDe(producto, m);
  if (p) return { modo: m, tipo: 'presentacion', precio: d(p.precioUsd), factor: d(p.unidades || 1) };
  if (m === 'paquete' && tienePaquete(producto)) {
    const factor = d(producto.unidadesPorCaja || 1);
    const precio = producto.precioPaqueteUsd ? d(producto.precioPaqueteUsd) : d(producto.precioUsd).multiplicar(factor);
    return { modo: m, tipo: 'paquete', precio, factor };
  }
  return { modo: m, tipo: 'unidad', precio: d(producto?.precioUsd), factor: Decimal.de(1) };
}

/**
 * The package button of a product without presentations, the same on the
 * till's cards and the accounts' picker: a package price with its own
 * name, or a box of more than one unit.
 */
export function tieneBotonPaquete(producto) {
  const nombrado = Boolean(producto?.precioPaqueteUsd) && Boolean(String(producto?.nombrePaquete ?? '').trim());
  return nombrado || (producto?.esCaja === true && Number(producto?.unidadesPorCaja) > 1);
}

/** A cart line's dollars (quantity × price) and Bs (those dollars at `tasa`), both exact. */
export function importeLinea(linea, tasa) {
  const usd = d(linea.precioUsd).multiplicar(d(linea.cantidad));
  return { usd, bs: usd.multiplicar(d(tasa)) };
}

/** Weighed goods (capability bit 2) take fractions in their unit mode; every other line whole items. */
export function esPesable(producto, tipo = 'unidad') {
  return tipo === 'unidad' && (Number(producto?.capacidades) & BIT_PESABLE) !== 0;
}

/**
 * The unit a quantity of a line is counted in: the product's own ("kg",
 * "ml") for a weighed line, "un." for a line sold by the item, a package or
 * a presentation.
 */
export function unidadDeLinea(producto, modo = 'unidad') {
  return esPesable(producto, modoDeVenta(producto, modo).tipo) ? etiquetaUnidad(producto) : 'un.';
}

/** A quantity as the cart keeps it: three decimals for a weighed line, whole otherwise, never below 0. */
export function cantidadDeLinea(valor, pesable) {
  const q = d(valor).redondear(pesable ? 3 : 0);
  return q.esNegativo() ? Decimal.cero() : q;
}

/** Units of stock the cart's lines of `sku` take, leaving out the line `excluida`. */
export function unidadesEnCarrito(carrito, producto, sku, excluida = null) {
  let suma = Decimal.cero();
  for (const l of carrito) {
    if (l === excluida || l.sku !== sku) continue;
    suma = suma.sumar(l.cantidad.multiplicar(modoDeVenta(producto, l.modoVenta).factor));
  }
  return suma;
}

/**
 * The products whose name or code holds every word of the search (case
 * and accents aside), in catalogue order; all when it is blank. `claves`
 * are the products' search keys, made once per catalogue.
 */
export function filtrarProductos(productos, claves, busqueda) {
  const palabras = palabrasBusqueda(busqueda);
  if (!palabras.length) return productos;
  const salida = [];
  for (let i = 0; i < productos.length; i++) if (contieneTodas(claves[i], palabras)) salida.push(productos[i]);
  return salida;
}

export function totalPaginas(n, porPagina = POR_PAGINA_PROD) {
  return Math.max(1, Math.ceil(n / porPagina));
}

/** The page `pagina` clamped into 1..pages, with its items. */
export function paginaDe(lista, pagina, porPagina = POR_PAGINA_PROD) {
  const n = totalPaginas(lista.length, porPagina);
  const p = Math.min(Math.max(1, Math.trunc(pagina) || 1), n);
  return { pagina: p, items: lista.slice((p - 1) * porPagina, p * porPagina) };
}

/** A rate for the ticket: rounded once to cents; null for one that is not above 0. */
export function tasaParaBloquear(valor) {
  const t = d(valor).redondear(2);
  return t.esPositivo() ? t : null;
}

/** "sale-{ms}-{up to six base-36 characters}", new for every charge. */
export function claveIdempotencia(ahoraMs = Date.now(), azar = Math.random()) {
  return `sale-${ahoraMs}-${azar.toString(36).slice(2, 8)}`;
}

/** The text of a stock amount in refusals ("20", "12.5"). */
export const textoCantidad = (v) => d(v).aTextoCorto();

// --- The open shift's history ----------------------------------------------

const canalSaldo = (t) => String(t?.canal ?? '').toUpperCase() === 'SALDO A FAVOR';

/**
 * A part payment taken on a customer account ("ABONO A CUENTA"): money of its
 * shift, listed and summed with the sales, but no ticket of its own (its
 * account's settlement is), and corrected on its account, not voided.
 */
export const esAbono = (t) => String(t?.canal ?? '').toUpperCase() === 'ABONO A CUENTA';

/**
 * A ticket's bolivars as its customer was charged them: its exact total at
 * the cent, halves away from zero, as the shift's own total books it.
 */
export const bsDelTicket = (t) => d(t?.totalBs).redondear(2);

/**
 * Whether a rounding takes a ticket's exact total to its cents (the back
 * end's method "CENTIMOS"): it is inside the shift's total already, and no
 * change a customer left.
 */
export const esRedondeoDeCentimos = (r) => String(r?.metodo ?? '') === 'CENTIMOS';

/** "3 tkt", "3 tkt + 1 abono" ("3 + 1 abono" without a unit): what a line of tickets and part payments adds. */
export function textoTickets(n, abonos, unidad = 'tkt') {
  const tickets = unidad ? `${n} ${unidad}` : String(n);
  if (!abonos) return tickets;
  return `${tickets} + ${abonos} ${abonos === 1 ? 'abono' : 'abonos'}`;
}

/** The cashiers line of a shift. */
export function cajerosTurno(j, siNo = 'Sin asignar') {
  const activos = (j?.operadoresActivos ?? []).filter((n) => String(n ?? '').trim());
  if (activos.length) return activos.join(', ');
  return String(j?.operadorActual ?? '').trim() || siNo;
}

/**
 * The figures of the open shift: its totals and tickets as the shift itself
 * keeps them (the figures every screen shows), and over the sales since it
 * opened (credit balances listed but not counted; a part payment is money,
 * not a ticket) the sums per cashier and per payment method, the change
 * customers left (the roundings but the tickets' cents), and the closing
 * summary per method.
 */
export function figurasTurno(jornada, ventas, redondeos) {
  const inicio = Number(jornada?.inicioUnix) || 0;
  const tickets = (Array.isArray(ventas) ? ventas : []).filter((v) => (Number(v?.fechaUnix) || 0) >= inicio);
  const contados = tickets.filter((v) => !canalSaldo(v));
  const propios = (Array.isArray(redondeos) ? redondeos : []).filter((x) => (Number(x?.fechaUnix) || 0) >= inicio && !esRedondeoDeCentimos(x));
  let redondeoBs = Decimal.cero();
  let redondeoUsd = Decimal.cero();
  for (const x of propios) {
    redondeoBs = redondeoBs.sumar(d(x?.montoBs));
    const usd = d(x?.montoUsd);
    const tasa = d(x?.tasa);
    if (usd.esPositivo()) redondeoUsd = redondeoUsd.sumar(usd);
    else if (tasa.esPositivo()) redondeoUsd = redondeoUsd.sumar(d(x?.montoBs).dividir(tasa, 10));
  }
  const cajeros = new Map();
  const metodos = new Map();
  const sumar = (mapa, clave, usd, bs, cuenta = 1, abono = 0) => {
    const g = mapa.get(clave) ?? { nombre: clave, usd: Decimal.cero(), bs: Decimal.cero(), n: 0, abonos: 0 };
    g.usd = g.usd.sumar(d(usd));
    g.bs = g.bs.sumar(d(bs));
    g.n += cuenta;
    g.abonos += abono;
    mapa.set(clave, g);
  };
  for (const v of contados) {
    const abono = esAbono(v);
    sumar(cajeros, v?.operador || jornada?.operadorActual || 'Cajero', v?.totalUsd, bsDelTicket(v), abono ? 0 : 1, abono ? 1 : 0);
    for (const p of Array.isArray(v?.pagos) ? v.pagos : []) sumar(metodos, p?.metodo || 'EFECTIVO', p?.montoUsd, p?.montoBs);
  }
  const cierre = new Map();
  for (const v of tickets) {
    const pagos = Array.isArray(v?.pagos) ? v.pagos : [];
    if (!pagos.length) sumar(cierre, 'VENTA DIRECTA', v?.totalUsd, bsDelTicket(v));
    for (const p of pagos) sumar(cierre, p?.metodo || 'EFECTIVO', p?.montoUsd, p?.montoBs);
  }
  const porMetodoCierre = {};
  for (const [k, g] of cierre) porMetodoCierre[k] = { usd: g.usd.aTexto(2), bs: g.bs.aTexto(2), transacciones: g.n };
  return {
    tickets,
    contados: Number(jornada?.ticketsEmitidos) || 0,
    abonos: contados.filter(esAbono).length,
    totalUsd: d(jornada?.ventasTotalUsd),
    totalBs: d(jornada?.ventasTotalBs),
    redondeoBs,
    redondeoUsd,
    porCajero: [...cajeros.values()],
    porMetodo: [...metodos.values()],
    porMetodoCierre,
  };
}
