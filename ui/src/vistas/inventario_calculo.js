// The inventory screen's arithmetic and texts, free of the page: the input
// filters of its fields, the live price / margin / cost computation, stock
// texts with boxes, the traffic light, list filtering and paging, and the
// records sent to the product commands. Every amount is an exact Decimal;
// each computed figure is one exact quotient rounded once, so 7.69 is never
// 7.6899999 nor rounded twice.

import { claveBusqueda, contieneTodas, palabrasBusqueda } from '../nucleo/busqueda.js';
import { Decimal } from '../nucleo/decimal.js';
import { camposCaracas, instanteCaracas, leerDecimal } from '../nucleo/formato.js';

const CIEN = Decimal.de(100);
const DIEZ_MIL = Decimal.de(10000);

/** What a field reads: es-VE ("1.234,56") or point decimals, 0 when unreadable. */
export const leerCampo = (texto) => leerDecimal(texto ?? '');

/** Cuts (never rounds) a Decimal to `n` places. */
export function truncar(valor, n) {
  const d = Decimal.de(valor);
  if (d.e <= n) return d;
  const m = d.m / 10n ** BigInt(d.e - n);
  return new Decimal(m, n);
}

// --- Input filters -----------------------------------------------------------

/**
 * A decimal field while it is typed in: only digits, "." and ","; cut to
 * `largo`; with a comma (the es-VE decimal separator; points before it group
 * thousands) at most two decimals after it and no second comma; a value
 * above `max` becomes `max`. Points alone are left as typed, since "1.234"
 * may be on its way to "1.234,56"; the field is written out in full when it
 * is left (`cerrarDecimal`).
 */
export function filtrarDecimal(texto, { max, largo }) {
  let t = String(texto ?? '').replace(/[^0-9.,]/g, '');
  const coma = t.indexOf(',');
  if (coma >= 0) {
    const decimales = t.slice(coma + 1).replace(/[.,]/g, '').slice(0, 2);
    t = `${t.slice(0, coma)},${decimales}`;
  }
  t = t.slice(0, largo);
  if (max !== undefined && leerCampo(t).comparar(max) > 0) return Decimal.de(max).aTextoCorto();
  return t;
}

/**
 * A decimal field when it is left: the amount it reads, with a point and at
 * most two decimals (cut), within `max`; empty stays empty.
 */
export function cerrarDecimal(texto, { max, largo, decimales = 2 }) {
  const t = filtrarDecimal(texto, { max, largo: Infinity });
  if (!/\d/.test(t)) return '';
  let d = truncar(leerCampo(t), decimales);
  if (max !== undefined && d.comparar(max) > 0) d = Decimal.de(max);
  return d.aTexto().slice(0, largo);
}

/** A whole-number field while typed: digits only, cut to `largo`, above `max` becomes `max`. */
export function filtrarEntero(texto, { max, largo }) {
  const t = String(texto ?? '').replace(/\D/g, '').slice(0, largo);
  if (t !== '' && max !== undefined && Number(t) > max) return String(max);
  return t;
}

/**
 * A whole-number field when left. Below `min` (empty included) it takes back
 * `previo`, what it held before it was edited, when that is itself a number
 * within bounds: an emptied "units per box" never turns into a box of 2 the
 * user did not type. Without such a `previo` it becomes `min`.
 */
export function cerrarEntero(texto, { min, max, largo, previo }) {
  const t = filtrarEntero(texto, { max, largo });
  if (min !== undefined && (t === '' ? 0 : Number(t)) < min) {
    const antes = previo === undefined ? '' : filtrarEntero(previo, { max, largo });
    return antes !== '' && Number(antes) >= min ? String(Number(antes)) : String(min);
  }
  return t === '' ? t : String(Number(t));
}

const NO_TEXTO = /[^a-zA-Z0-9áéíóúÁÉÍÓÚñÑüÜ .,/_#-]/g;

/** Names and searches: letters, digits, Spanish accented letters, space and . , / _ # - */
export function filtrarTexto(texto, largo) {
  return String(texto ?? '').replace(NO_TEXTO, '').slice(0, largo);
}

// --- Price, margin and cost ----------------------------------------------------

const factor = (pct) => CIEN.sumar(leerCampo(pct));

/**
 * The price from the cost: cost × (1 + margin/100) × (1 + tax/100) with two
 * decimals, or null when the cost is not above 0.
 */
export function precioDesdeCosto({ costo, margen, impuesto }) {
  const c = leerCampo(costo);
  if (!c.esPositivo()) return null;
  return c.multiplicar(factor(margen)).multiplicar(factor(impuesto)).dividir(DIEZ_MIL, 2).aTexto(2);
}

/** The cost that a price holds at a margin and a tax, two decimals; null when it cannot be. */
export function costoDesdePrecio({ precio, margen, impuesto }) {
  const divisor = factor(margen).multiplicar(factor(impuesto));
  if (!divisor.esPositivo()) return null;
  return leerCampo(precio).multiplicar(DIEZ_MIL).dividir(divisor, 2);
}

/**
 * What a typed price changes: with a cost above 0 that the user typed, the
 * margin (one decimal, not below 0); otherwise, with a margin above 0, the
 * cost (two decimals). A cost that an earlier keystroke of the price wrote
 * (`costoEscrito` false) is no cost of the user's: the price typed key by key
 * keeps deriving the cost from the margin, so "11.60" typed gives the cost of
 * 11.60, not the margin of 11.60 over the cost of "1".
 * Answers { margen } or { costo } as field texts, or {} when nothing changes.
 */
export function desdePrecio({ precio, costo, margen, impuesto, costoEscrito = true }) {
  const p = leerCampo(precio);
  if (!p.esPositivo()) return {};
  const c = costoEscrito ? leerCampo(costo) : Decimal.cero();
  const t = factor(impuesto);
  if (c.esPositivo()) {
    if (!t.esPositivo()) return {};
    // (p·100/(100+t) − c) / c · 100 = (p·100 − c·(100+t)) · 100 / (c·(100+t))
    let m = p.multiplicar(CIEN).restar(c.multiplicar(t)).multiplicar(CIEN).dividir(c.multiplicar(t), 1);
    if (m.esNegativo()) m = Decimal.de('0.0');
    return { margen: m.aTexto(1) };
  }
  if (leerCampo(margen).esPositivo()) {
    const costoNuevo = costoDesdePrecio({ precio: p, margen, impuesto });
    return costoNuevo ? { costo: costoNuevo.aTexto(2) } : {};
  }
  return {};
}

/** Stock in base units of a number of boxes; null when boxes or units do not apply. */
export function stockDeCajas(cajas, unidades) {
  const c = String(cajas ?? '').trim();
  const u = Number(unidades);
  if (c === '' || !/^\d+$/.test(c) || !Number.isInteger(u) || u <= 1) return null;
  return String(BigInt(c) * BigInt(u));
}

// --- Products as the lists show them ---------------------------------------------

export const CATEGORIA_GENERAL = 'cat-general';

const tieneTexto = (v) => typeof v === 'string' && v.trim() !== '';

/** The category a product counts under: its own id, "cat-general" without one. */
export function categoriaDe(producto) {
  return tieneTexto(producto?.categoriaId) ? producto.categoriaId : CATEGORIA_GENERAL;
}

/** The category's name, "General" for none and for an id not in the list. */
export function nombreCategoria(producto, categorias) {
  const id = categoriaDe(producto);
  return (categorias ?? []).find((c) => c.id === id)?.nombre ?? 'General';
}

/** "kg", "ml" or "un." */
export function etiquetaUnidad(producto) {
  const u = String(producto?.unidad ?? '').toLowerCase();
  if (u === 'kg') return 'kg';
  if (u === 'ml') return 'ml';
  if (u === 'un') return 'un.';
  return (Number(producto?.capacidades) & 2) !== 0 ? 'kg' : 'un.';
}

/** A quantity as the shop reads it: es-VE, without trailing zeros ("12,5", "1.200"). */
export function formatearCantidad(valor) {
  const t = leerDecimal(valor).aTextoCorto();
  const negativo = t.startsWith('-');
  const [entero, fraccion] = (negativo ? t.slice(1) : t).split('.');
  const agrupado = entero.replace(/\B(?=(\d{3})+(?!\d))/g, '.');
  return (negativo ? '-' : '') + agrupado + (fraccion ? `,${fraccion}` : '');
}

/** Units per box of a product sold in boxes, or 0 when it is not. */
export function unidadesPorCaja(producto) {
  const u = Number(producto?.unidadesPorCaja);
  return producto?.esCaja === true && Number.isInteger(u) && u > 1 ? u : 0;
}

function cajasYResto(producto) {
  const u = BigInt(unidadesPorCaja(producto));
  const stock = leerDecimal(producto.stock);
  // Whole boxes: floor(m / 10^e / u), exact for any scale of the stock.
  const cajas = stock.esNegativo() ? 0n : stock.m / (u * 10n ** BigInt(stock.e));
  const resto = stock.restar(new Decimal(cajas * u, 0));
  return { cajas: cajas.toString(), resto: formatearCantidad(resto), stock: formatearCantidad(stock) };
}

/** The catalogue's stock badge: "LIBRE", "1 cj. + 8 un. (20 un.)" or "12,5 kg". */
export function textoStockCatalogo(producto) {
  if (producto?.sinStock) return 'LIBRE';
  if (unidadesPorCaja(producto)) {
    const { cajas, resto, stock } = cajasYResto(producto);
    return `${cajas} cj. + ${resto} un. (${stock} un.)`;
  }
  return `${formatearCantidad(producto?.stock)} ${etiquetaUnidad(producto)}`;
}

/** The stock list's text: "Venta libre", "3 cajas y 8 un. (44 un.)" or "12,5 kg". */
export function textoStockRepo(producto) {
  if (producto?.sinStock) return 'Venta libre';
  if (unidadesPorCaja(producto)) {
    const { cajas, resto, stock } = cajasYResto(producto);
    return `${cajas} cajas y ${resto} un. (${stock} un.)`;
  }
  return `${formatearCantidad(producto?.stock)} ${etiquetaUnidad(producto)}`;
}

/** "libre" (no stock kept), "rojo", "ambar" or "verde" by the shop's thresholds. */
export function semaforoDe(producto, { rojoMax = 5, amarilloMax = 15 } = {}) {
  if (producto?.sinStock) return 'libre';
  const s = leerDecimal(producto?.stock);
  if (s.comparar(rojoMax) <= 0) return 'rojo';
  if (s.comparar(amarilloMax) <= 0) return 'ambar';
  return 'verde';
}

// --- Lists ---------------------------------------------------------------------

/** Products whose name or SKU holds every word of the search (as the till finds them) and whose category matches. */
export function filtrarProductos(productos, { busqueda = '', categoria = 'todas' } = {}) {
  const palabras = palabrasBusqueda(busqueda);
  return (productos ?? []).filter((p) => {
    if (categoria !== 'todas' && categoriaDe(p) !== categoria) return false;
    if (!palabras.length) return true;
    return contieneTodas(claveBusqueda(p), palabras);
  });
}

/** Products per category id (those without one under "cat-general"). */
export function contarPorCategoria(productos) {
  const cuenta = new Map();
  for (const p of productos ?? []) cuenta.set(categoriaDe(p), (cuenta.get(categoriaDe(p)) ?? 0) + 1);
  return cuenta;
}

/** One page of a list; the page is held within 1 and the last page. */
export function paginar(lista, pagina, porPagina) {
  const paginas = Math.max(1, Math.ceil(lista.length / porPagina));
  const p = Math.min(Math.max(1, Math.trunc(Number(pagina)) || 1), paginas);
  return { items: lista.slice((p - 1) * porPagina, p * porPagina), pagina: p, paginas, total: lista.length };
}

// --- Stock movements ---------------------------------------------------------------

/** The most one stock entry, reduction or shrinkage may move (in the units or boxes typed). */
export const MAX_CANTIDAD_STOCK = '9999';

export const MENSAJES_STOCK = {
  vacia: 'Escriba la cantidad del movimiento.',
  invalida: 'Cantidad inválida: escriba solo números, con coma o punto decimal (ej: 5 o 2,5).',
  positiva: 'La cantidad debe ser mayor a cero.',
  maxima: 'La cantidad máxima por movimiento es 9.999. Registre cantidades mayores en varios movimientos.',
};

/**
 * The quantity of a stock action read as typed, never changed to fit:
 * { cantidad } for a number above 0 and at most 9,999 (comma or point as
 * the decimal separator), else { error } with the text to show. A minus
 * sign is a negative quantity, refused, not dropped.
 */
export function cantidadMovimiento(texto) {
  const t = String(texto ?? '').trim();
  if (!t) return { error: MENSAJES_STOCK.vacia };
  if (!/^[+-]?(?:\d+(?:[.,]\d+)?|[.,]\d+)$/.test(t) && !/^[+-]?\d{1,3}(?:\.\d{3})+(?:,\d+)?$/.test(t)) {
    return { error: MENSAJES_STOCK.invalida };
  }
  const cantidad = leerCampo(t);
  if (!cantidad.esPositivo()) return { error: MENSAJES_STOCK.positiva };
  if (cantidad.comparar(MAX_CANTIDAD_STOCK) > 0) return { error: MENSAJES_STOCK.maxima };
  return { cantidad };
}

/** A stock quantity field while typed: digits, separators and signs only, so that what cannot be taken is seen and refused. */
export function filtrarCantidadMovimiento(texto, largo = 12) {
  return String(texto ?? '').replace(/[^0-9.,+-]/g, '').slice(0, largo);
}

// --- The new-product form ------------------------------------------------------------

export const MAX_PRECIO = '99999.99';
export const MAX_STOCK = '99999';

export const MENSAJES_ALTA = {
  nombre: 'El nombre del producto o servicio es obligatorio.',
  precio: 'El precio neto final debe ser un monto positivo entre $0.01 y $99,999.99 USD.',
  stock: 'El stock inicial debe estar comprendido entre 0 y 99,999 unidades.',
  stockEntero:
    'Los productos vendidos por Unidad (un.) deben tener un stock entero exacto (ej: 10). Para registrar ' +
    'fracciones o decimales, seleccione Tipo de Medida "Por Peso (kg)" o "Por Volumen (ml)".',
  paquete: 'Indique el nombre del empaque y un precio por empaque mayor a cero.',
};

/** Presentation rows that can be sold: a name, a price above 0 and whole units of at least 1. */
export function presentacionesValidas(filas) {
  const validas = [];
  for (const f of filas ?? []) {
    const nombre = String(f.nombre ?? '').trim();
    const precio = leerCampo(f.precio);
    const unidades = String(f.unidades ?? '').trim();
    if (!nombre || !precio.esPositivo() || !/^\d+$/.test(unidades) || Number(unidades) < 1) continue;
    validas.push({ nombre, precioUsd: precio.redondear(2).aTexto(2), unidades: Number(unidades) });
  }
  return validas;
}

/**
 * Checks the new-product form and builds the `crear_producto` input.
 * Answers { error, campo } for the first check that fails, else { input }.
 * @param {{nombre, categoriaId, impuesto, costo, margen, precio, stock, unidad, sinStock, perecedero,
 *          caja: {activa, unidades}, paquete: {activo, nombre, precio}, presentaciones}} f
 */
export function entradaNuevoProducto(f) {
  const nombre = String(f.nombre ?? '').trim();
  if (!nombre) return { error: MENSAJES_ALTA.nombre, campo: 'nombre' };
  const precio = leerCampo(f.precio);
  if (!precio.esPositivo() || precio.comparar(MAX_PRECIO) > 0) return { error: MENSAJES_ALTA.precio, campo: 'precio' };
  const stock = leerCampo(f.stock);
  if (!f.sinStock) {
    // An emptied stock is no stock of 0 the user typed.
    if (!tieneTexto(f.stock)) return { error: MENSAJES_ALTA.stock, campo: 'stock' };
    if (stock.esNegativo() || stock.comparar(MAX_STOCK) > 0) return { error: MENSAJES_ALTA.stock, campo: 'stock' };
    if (f.unidad === 'un' && stock.comparar(truncar(stock, 0)) !== 0) {
      return { error: MENSAJES_ALTA.stockEntero, campo: 'stock' };
    }
  }
  // A package sold at no price, or without a name the till can show, is no package.
  if (f.paquete?.activo) {
    if (!String(f.paquete.nombre ?? '').trim()) return { error: MENSAJES_ALTA.paquete, campo: 'paqueteNombre' };
    if (!leerCampo(f.paquete.precio).esPositivo()) return { error: MENSAJES_ALTA.paquete, campo: 'paquetePrecio' };
  }

  const impuesto = tieneTexto(f.impuesto) ? leerCampo(f.impuesto) : Decimal.cero();
  const margen = tieneTexto(f.margen) ? leerCampo(f.margen) : Decimal.de(30);
  let costo = leerCampo(f.costo);
  if (!costo.esPositivo()) costo = costoDesdePrecio({ precio, margen, impuesto }) ?? Decimal.cero();

  let unidadesCaja;
  if (f.caja?.activa) {
    const u = String(f.caja.unidades ?? '').trim();
    unidadesCaja = /^\d+$/.test(u) ? Math.max(2, Number(u)) : 12;
  }
  const presentaciones = presentacionesValidas(f.presentaciones);
  const unidad = f.unidad || 'un';
  const input = {
    nombre,
    precioBrutoUsd: costo.redondear(2).aTexto(2),
    margenPct: margen.aTexto(),
    precioUsd: precio.redondear(2).aTexto(2),
    impuestoPct: impuesto.aTexto(),
    stockInicial: f.sinStock ? '0' : stock.aTexto(),
    categoriaId: f.categoriaId ?? '',
    sinStock: Boolean(f.sinStock),
    pesable: unidad === 'kg' || unidad === 'ml',
    perecedero: Boolean(f.perecedero),
    unidad,
    esCaja: Boolean(f.caja?.activa),
    unidadesPorCaja: unidadesCaja,
    precioPaqueteUsd: f.paquete?.activo ? leerCampo(f.paquete.precio).redondear(2).aTexto(2) : undefined,
    nombrePaquete: f.paquete?.activo ? String(f.paquete.nombre).trim() : undefined,
    presentaciones: presentaciones.length ? presentaciones : undefined,
  };
  return { input };
}

// --- The edit window -------------------------------------------------------------------

export const MENSAJES_EDICION = {
  nombre: 'El nombre del producto es obligatorio.',
  precio: 'El precio neto debe ser un número mayor a cero.',
  unidadesCaja: 'Las unidades por caja deben ser un número entero entre 2 y 1000.',
};

/** Whether the product is sold in boxes of loose units. */
export const tieneCaja = (producto) => producto?.esCaja === true;

/** Whether the product has a price for its whole package. */
export const tienePaquete = (producto) => tieneTexto(producto?.nombrePaquete) || tieneTexto(producto?.precioPaqueteUsd);

/**
 * The choice of a select that is the product's own value: the option whose
 * value equals it (numerically when `numerico`), else null, so that the
 * caller shows the product's value instead of another option.
 */
export function opcionPropia(opciones, valor, { numerico = false } = {}) {
  if (numerico) {
    const d = Decimal.intentar(String(valor ?? '').trim().replace(',', '.'));
    if (!d) return null;
    return opciones.find((o) => Decimal.intentar(String(o.valor).trim())?.comparar(d) === 0) ?? null;
  }
  return opciones.find((o) => o.valor === valor) ?? null;
}

/**
 * Builds the `actualizar_producto` input from the edit window's fields over
 * the product as listed. Answers { error } or { input }. The box's units
 * (`f.caja.unidades`) and the package's name and price (`f.paquete`) are
 * those typed when the window shows them, else the product's.
 */
export function entradaEdicion(producto, f) {
  const nombre = String(f.nombre ?? '').trim();
  if (!nombre) return { error: MENSAJES_EDICION.nombre };
  const precio = leerCampo(f.precio);
  if (!precio.esPositivo()) return { error: MENSAJES_EDICION.precio };
  let unidadesPorCaja = producto.unidadesPorCaja;
  if (f.caja) {
    const u = String(f.caja.unidades ?? '').trim();
    if (!/^\d+$/.test(u) || Number(u) < 2 || Number(u) > 1000) return { error: MENSAJES_EDICION.unidadesCaja };
    unidadesPorCaja = Number(u);
  }
  let precioPaqueteUsd = producto.precioPaqueteUsd;
  let nombrePaquete = producto.nombrePaquete;
  if (f.paquete) {
    if (!String(f.paquete.nombre ?? '').trim() || !leerCampo(f.paquete.precio).esPositivo()) return { error: MENSAJES_ALTA.paquete };
    precioPaqueteUsd = leerCampo(f.paquete.precio).redondear(2).aTexto(2);
    nombrePaquete = String(f.paquete.nombre).trim();
  }
  const costo = String(f.costo ?? '').trim();
  const margen = String(f.margen ?? '').trim();
  return {
    input: {
      sku: producto.sku,
      nombre,
      precioUsd: precio.redondear(2).aTexto(2),
      impuestoPct: String(f.impuesto ?? producto.impuestoPct),
      precioBrutoUsd: costo ? leerCampo(costo).redondear(2).aTexto(2) : producto.precioBrutoUsd,
      margenPct: margen ? leerCampo(margen).aTexto() : producto.margenPct,
      categoriaId: f.categoriaId ?? '',
      sinStock: producto.sinStock === true,
      unidad: producto.unidad,
      esCaja: producto.esCaja === true,
      unidadesPorCaja,
      precioPaqueteUsd,
      nombrePaquete,
      perecedero: Boolean(f.perecedero),
      presentaciones: presentacionesValidas(f.presentaciones),
    },
  };
}

// --- Batches ------------------------------------------------------------------------------

/**
 * The last second of a calendar day ("aaaa-mm-dd") in Caracas, the zone
 * every date of the page is shown in; null for a text that is no date.
 */
export function caduceDeFecha(fecha) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(fecha ?? ''));
  if (!m) return null;
  const ms = instanteCaracas(Number(m[1]), Number(m[2]), Number(m[3]), 23, 59, 59);
  if (!Number.isFinite(ms)) return null;
  return Math.floor(ms / 1000);
}

/** "dd/mm/aaaa" of Unix seconds in Caracas. */
export function fechaCorta(unix) {
  const c = camposCaracas(Number(unix) * 1000);
  return `${String(c.dia).padStart(2, '0')}/${String(c.mes).padStart(2, '0')}/${c.anio}`;
}
