// The owner panel's figures that the page computes itself: the catalogue
// margins, the money per category when the back end sends none, the figures
// of a chosen period recomputed from the sales list, and the shortened Bs
// amounts of the KPI cards. Pure functions over the answers of the back end
// (decimal texts), exact Decimal arithmetic for money; no DOM.

import { Decimal } from '../nucleo/decimal.js';
import { formatearNumero, instanteCaracas, leerDecimal, leerNumero } from '../nucleo/formato.js';
import { etiquetaUnidad } from './inventario_calculo.js';

/** The newest sales that `listar_ventas` answers at most. */
export const LIMITE_VENTAS = 2000;

const MIL_MILLONES = Decimal.de('1000000000');
const MILLON = Decimal.de('1000000');
const CIEN = Decimal.de(100);
const DIA_MS = 86400000;

/** Days back from the present of each range button. */
export const RANGOS = [
  ['24H', 1],
  ['7D', 7],
  ['30D', 30],
  ['1A', 365],
  ['TODO', 5 * 365],
];

/**
 * A large Bs amount as the KPI cards show it: "1,23 Mil Millones" from
 * 1,000,000,000, "4,56 Millones" from 1,000,000, else the plain amount.
 */
export function bsCorto(valor) {
  const v = leerDecimal(valor);
  const abs = v.abs();
  if (abs.comparar(MIL_MILLONES) >= 0) return `${formatearNumero(v.dividir(MIL_MILLONES, 2))} Mil Millones`;
  if (abs.comparar(MILLON) >= 0) return `${formatearNumero(v.dividir(MILLON, 2))} Millones`;
  return formatearNumero(v);
}

/** A quantity as short es-VE text: "12", "12,5", "1.250,125" (at most three decimals). */
export function cantidadCorta(valor) {
  const t = leerDecimal(valor).redondear(3).aTextoCorto();
  const decimales = t.includes('.') ? t.split('.')[1].length : 0;
  return formatearNumero(t, decimales);
}

/**
 * A percentage with one decimal after a point, as the back end writes its
 * percentage texts ("33.3", "100.0"); a text that is not a number reads 0.0.
 */
export function pct1(valor) {
  return leerDecimal(valor).redondear(1).aTexto(1);
}

/** a / b × 100 with one decimal (point, as the back end writes it); "0.0" when b is not above 0. */
export function porcentaje(a, b) {
  const divisor = leerDecimal(b);
  if (!divisor.esPositivo()) return '0.0';
  return leerDecimal(a).multiplicar(CIEN).dividir(divisor, 1).aTexto(1);
}

const mayor0 = (v) => (v.esNegativo() ? Decimal.cero() : v);

/**
 * Catalogue margins over the products priced above 0: gross = round((P − C)
 * / P × 100), a product without a cost adding its price and no cost; net =
 * gross − 12, not below 0. Both 0 without such products.
 */
export function calcularMargenes(productos) {
  let precios = Decimal.cero();
  let costos = Decimal.cero();
  for (const p of productos ?? []) {
    const precio = leerDecimal(p?.precioUsd);
    if (!precio.esPositivo()) continue;
    precios = precios.sumar(precio);
    const costo = leerDecimal(p?.precioBrutoUsd);
    if (costo.esPositivo()) costos = costos.sumar(costo);
  }
  if (!precios.esPositivo()) return { margenBrutoPct: 0, margenNetoPct: 0 };
  const bruto = precios.restar(costos).multiplicar(CIEN).dividir(precios, 0).aNumero();
  return { margenBrutoPct: bruto, margenNetoPct: Math.max(0, bruto - 12) };
}

/**
 * Money per category from the catalogue, in the back end's row shape, for
 * figures that carry none: one row per category plus "cat-general"
 * ("General"); a product under an id that is not in the list makes a row of
 * that id named "General".
 */
export function calcularDineroPorCategoria(productos, categorias, tasa) {
  const filas = new Map();
  const fila = (id, nombre) => {
    if (!filas.has(id)) {
      filas.set(id, {
        categoriaId: id,
        nombre,
        cantidad: 0,
        unidades: Decimal.cero(),
        bruto: Decimal.cero(),
        venta: Decimal.cero(),
      });
    }
    return filas.get(id);
  };
  for (const c of categorias ?? []) fila(String(c?.id ?? ''), String(c?.nombre ?? ''));
  fila('cat-general', 'General');

  let capital = Decimal.cero();
  for (const p of productos ?? []) {
    const id = p?.categoriaId ? String(p.categoriaId) : 'cat-general';
    const f = fila(id, 'General');
    const stock = Decimal.intentar(typeof p?.stock === 'string' ? p.stock.trim() : p?.stock) ?? Decimal.cero();
    const bruto = stock.multiplicar(leerDecimal(p?.precioBrutoUsd));
    f.cantidad += 1;
    f.unidades = f.unidades.sumar(stock);
    f.bruto = f.bruto.sumar(bruto);
    f.venta = f.venta.sumar(stock.multiplicar(leerDecimal(p?.precioUsd)));
    capital = capital.sumar(bruto);
  }

  const t = leerDecimal(tasa);
  return [...filas.values()].map((f) => {
    const margen = mayor0(f.venta.restar(f.bruto));
    return {
      categoriaId: f.categoriaId,
      nombre: f.nombre,
      cantidadProductos: f.cantidad,
      unidadesStock: f.unidades.aTextoCorto(),
      dineroBrutoUsd: f.bruto.aTexto(2),
      dineroBrutoBs: f.bruto.multiplicar(t).aTexto(2),
      dineroVentaUsd: f.venta.aTexto(2),
      dineroVentaBs: f.venta.multiplicar(t).aTexto(2),
      margenBrutoProyectadoUsd: margen.aTexto(2),
      margenBrutoPct: porcentaje(margen, f.venta),
      porcentajeCapital: porcentaje(f.bruto, capital),
    };
  });
}

const UNIDADES_STOCK = ['un.', 'kg', 'ml'];

/** The key of `stockPorUnidad` that holds the whole catalogue. */
export const STOCK_TOTAL = Symbol('total');

/**
 * The stock of each category in the units it is counted in, from the
 * catalogue: category id (as `calcularDineroPorCategoria` files it) → unit
 * ("un.", "kg", "ml") → Decimal, and `STOCK_TOTAL` → the same over every
 * product. Kilograms and millilitres are never added to units: the back end's
 * `unidadesStock` is one sum of every stock of the category. A product sold
 * without stock counts 0, as in that sum.
 */
export function stockPorUnidad(productos) {
  const por = new Map();
  const sumar = (clave, unidad, q) => {
    if (!por.has(clave)) por.set(clave, new Map());
    const m = por.get(clave);
    m.set(unidad, (m.get(unidad) ?? Decimal.cero()).sumar(q));
  };
  for (const p of productos ?? []) {
    const id = p?.categoriaId ? String(p.categoriaId) : 'cat-general';
    const stock = p?.sinStock === true ? Decimal.cero() : (Decimal.intentar(typeof p?.stock === 'string' ? p.stock.trim() : p?.stock) ?? Decimal.cero());
    const unidad = etiquetaUnidad(p);
    sumar(id, unidad, stock);
    sumar(STOCK_TOTAL, unidad, stock);
  }
  return por;
}

/**
 * A stock by unit as the category table writes it: "8 un.", "5 un. + 3 kg";
 * a unit with nothing in stock is left out unless nothing is in stock at all.
 */
export function textoStockPorUnidad(unidades) {
  const partes = [];
  for (const u of UNIDADES_STOCK) {
    const q = unidades?.get(u);
    if (q && !q.esCero()) partes.push(`${cantidadCorta(q.aTexto())} ${u}`);
  }
  if (partes.length) return partes.join(' + ');
  const primera = UNIDADES_STOCK.find((u) => unidades?.has(u)) ?? 'un.';
  return `0 ${primera}`;
}

/** Sums of a category table's footer. */
export function totalesCategorias(filas) {
  let productos = 0;
  let unidades = Decimal.cero();
  let bruto = Decimal.cero();
  let brutoBs = Decimal.cero();
  let venta = Decimal.cero();
  for (const f of filas ?? []) {
    productos += leerNumero(f?.cantidadProductos);
    unidades = unidades.sumar(leerDecimal(f?.unidadesStock));
    bruto = bruto.sumar(leerDecimal(f?.dineroBrutoUsd));
    brutoBs = brutoBs.sumar(leerDecimal(f?.dineroBrutoBs));
    venta = venta.sumar(leerDecimal(f?.dineroVentaUsd));
  }
  const margen = mayor0(venta.restar(bruto));
  return { productos, unidades, bruto, brutoBs, venta, margen, margenPct: porcentaje(margen, venta) };
}

/**
 * The time of a ticket in Unix seconds: fechaUnix when above 0, else its
 * fechaHora read as "yyyy-mm-dd hh:mm:ss" (or with a "T") in UTC, else
 * `siNo` (the panel takes the present, the sales screen 0).
 */
export function tiempoTicket(ticket, siNo) {
  const f = Number(ticket?.fechaUnix);
  if (Number.isFinite(f) && f > 0) return f;
  const m = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2}):(\d{2})/.exec(String(ticket?.fechaHora ?? ''));
  if (m) {
    const t = Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]);
    if (Number.isFinite(t)) return Math.floor(t / 1000);
  }
  return siNo;
}

// A part payment on an account is money of the period but no ticket: its
// account's settlement is the ticket (as the back end counts them).
const esAbono = (v) => String(v?.canal ?? '').toUpperCase() === 'ABONO A CUENTA';

function sumarVentas(ventas) {
  let usd = Decimal.cero();
  let bs = Decimal.cero();
  let tickets = 0;
  for (const v of ventas) {
    usd = usd.sumar(leerDecimal(v?.totalUsd));
    bs = bs.sumar(leerDecimal(v?.totalBs));
    if (!esAbono(v)) tickets += 1;
  }
  return { usd, bs, tickets };
}

function ordenarPorIngreso(grupos) {
  return [...grupos].sort((a, b) => b.total.comparar(a.total));
}

/**
 * The figures of the last `dias` days, recomputed from the sales list over
 * the figures in force: sales, gross and net profit at the catalogue
 * margins, tickets, and the ten best sellers by revenue grouped by SKU.
 */
export function figurasDeRango(ventas, dias, { ahoraMs = Date.now(), margenes, figuras = {} } = {}) {
  const inicio = Math.floor((ahoraMs - dias * DIA_MS) / 1000);
  const ahora = Math.floor(ahoraMs / 1000);
  const elegidas = (ventas ?? []).filter((v) => tiempoTicket(v, ahora) >= inicio);
  const s = sumarVentas(elegidas);

  const grupos = new Map();
  for (const v of elegidas) {
    for (const l of v?.lineas ?? []) {
      const sku = String(l?.sku ?? '');
      const g = grupos.get(sku) ?? { nombre: String(l?.nombre ?? sku), cantidad: Decimal.cero(), total: Decimal.cero() };
      g.cantidad = g.cantidad.sumar(leerDecimal(l?.cantidad));
      g.total = g.total.sumar(leerDecimal(l?.subtotalUsd));
      grupos.set(sku, g);
    }
  }
  const topProductos = ordenarPorIngreso(grupos.values())
    .slice(0, 10)
    .map((g) => ({
      nombre: g.nombre,
      cantidad: g.cantidad.redondear(0).aTexto(),
      ...(g.total.esCero() ? {} : { totalUsd: g.total.aTexto(2) }),
      porcentaje: porcentaje(g.total, s.usd),
    }));

  const bruto = leerNumero(margenes?.margenBrutoPct);
  const neto = leerNumero(margenes?.margenNetoPct);
  return {
    ...figuras,
    ventas24hUsd: s.usd.aTexto(2),
    ventas24hBs: s.bs.aTexto(2),
    tickets24h: s.tickets,
    gananciaBrutaUsd: s.usd.multiplicar(bruto).dividir(100, 2).aTexto(2),
    gananciaNetaUsd: s.usd.multiplicar(neto).dividir(100, 2).aTexto(2),
    topProductos,
  };
}

/** Units of stock that one item of a line's mode takes. */
export function factorLinea(producto, modo) {
  const m = String(modo ?? 'unidad');
  const presentacion = (producto?.presentaciones ?? []).find(
    (p) => String(p?.nombre ?? '').toLowerCase() === m.toLowerCase(),
  );
  if (presentacion) return leerDecimal(presentacion.unidades);
  const porCaja = leerNumero(producto?.unidadesPorCaja);
  if (m === 'paquete' && (producto?.precioPaqueteUsd || (producto?.esCaja && porCaja > 1))) {
    return Decimal.de(porCaja > 0 ? producto.unidadesPorCaja : 1);
  }
  return Decimal.de(1);
}

/**
 * Unix seconds of 00:00:00 of a "yyyy-mm-dd" date in Caracas, the zone
 * every date of the page is shown in; null for a text that is not a date.
 */
export function inicioDelDia(fecha) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(fecha ?? '').trim());
  if (!m) return null;
  const t = instanteCaracas(+m[1], +m[2], +m[3]);
  return Number.isFinite(t) ? Math.floor(t / 1000) : null;
}

/** "dd/mm/aaaa" of a "yyyy-mm-dd" date. */
export function fechaCorta(fecha) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(fecha ?? '').trim());
  return m ? `${m[3]}/${m[2]}/${m[1]}` : String(fecha ?? '');
}

export const TEXTO_SIN_FECHAS = 'Selecciona una fecha Desde o Hasta para iniciar el diagnóstico.';
export const TEXTO_RANGO_INVERTIDO = 'Rango inválido: la fecha "Desde" es posterior a la fecha "Hasta".';

/**
 * The date diagnosis: the sales from 00:00:00 of "Desde" to 23:59:59 of
 * "Hasta" (either may be empty), their cost of goods from the catalogue, a
 * gross and a net profit of sales minus that cost, and every product sold
 * in the period by revenue. { error } when there is no date or the range is
 * inverted.
 */
export function diagnosticoDeFechas(ventas, desde, hasta, { productos = [], figuras = {}, ahoraMs = Date.now() } = {}) {
  if (!desde && !hasta) return { error: TEXTO_SIN_FECHAS };
  const inicio = desde ? inicioDelDia(desde) ?? 0 : 0;
  const fin = hasta ? (inicioDelDia(hasta) ?? 0) + 86399 : Number.POSITIVE_INFINITY;
  if (inicio > fin) return { error: TEXTO_RANGO_INVERTIDO };

  const ahora = Math.floor(ahoraMs / 1000);
  const elegidas = (ventas ?? []).filter((v) => {
    const t = tiempoTicket(v, ahora);
    return t >= inicio && t <= fin;
  });
  const s = sumarVentas(elegidas);
  const porSku = new Map((productos ?? []).map((p) => [String(p?.sku ?? ''), p]));

  let costo = Decimal.cero();
  const grupos = new Map();
  let lineas = 0;
  for (const v of elegidas) {
    for (const l of v?.lineas ?? []) {
      lineas += 1;
      const p = porSku.get(String(l?.sku ?? ''));
      const cantidad = leerDecimal(l?.cantidad);
      if (p) costo = costo.sumar(leerDecimal(p.precioBrutoUsd).multiplicar(cantidad).multiplicar(factorLinea(p, l?.modoVenta)));
      const nombre = String(l?.nombre ?? l?.sku ?? '');
      let subtotal = leerDecimal(l?.subtotalUsd);
      if (subtotal.esCero()) subtotal = cantidad.multiplicar(leerDecimal(l?.precioUsd));
      const g = grupos.get(nombre) ?? { nombre, cantidad: Decimal.cero(), total: Decimal.cero() };
      g.cantidad = g.cantidad.sumar(cantidad);
      g.total = g.total.sumar(subtotal);
      grupos.set(nombre, g);
    }
  }
  const ganancia = mayor0(s.usd.restar(costo));
  let topProductos;
  if (!elegidas.length) topProductos = [];
  else if (!lineas) topProductos = figuras.topProductos ?? [];
  else {
    const ordenados = ordenarPorIngreso(grupos.values());
    const total = ordenados.reduce((t, g) => t.sumar(g.total), Decimal.cero());
    topProductos = ordenados.map((g) => ({
      nombre: g.nombre,
      cantidad: g.cantidad.aTextoCorto(),
      ...(g.total.esCero() ? {} : { totalUsd: g.total.aTexto(2) }),
      porcentaje: porcentaje(g.total, total),
    }));
  }
  return {
    ventas: elegidas,
    costo,
    figuras: {
      ...figuras,
      ventas24hUsd: s.usd.aTexto(2),
      ventas24hBs: s.bs.aTexto(2),
      tickets24h: s.tickets,
      gananciaBrutaUsd: ganancia.aTexto(2),
      gananciaNetaUsd: ganancia.aTexto(2),
      topProductos,
    },
    estado: `Diagnóstico activo (${desde ? fechaCorta(desde) : 'Inicio'} al ${hasta ? fechaCorta(hasta) : 'Actualidad'}): ${elegidas.length} transacciones registradas`,
  };
}

/** Average ticket: sales / tickets with two decimals, "0.00" without tickets. */
export function ticketPromedio(ventasUsd, tickets) {
  const n = leerNumero(tickets);
  if (!(n > 0)) return '0.00';
  return leerDecimal(ventasUsd).dividir(Decimal.de(n), 2).aTexto(2);
}
