// Helpers shared by the sample shop's commands: exact amounts as texts,
// the sample rate, products and their sale modes.

import { Decimal } from '../../nucleo/decimal.js';
import { ErrorInvocacion } from '../../nucleo/puente.js';

export const d = (v) => Decimal.de(v);
export const dos = (v) => Decimal.de(v).aTexto(2);
export const cuatro = (v) => Decimal.de(v).aTexto(4);
export const max0 = (v) => (Decimal.de(v).esNegativo() ? Decimal.cero() : Decimal.de(v));

/** A refusal of the sample shop, with the real command's text. */
export function rechazo(texto) {
  return new Error(texto);
}

/**
 * A refusal in the program's own form, the error record {message,
 * diagnosis}, for the commands whose texts the sample shop shares with it.
 */
export function errorDelPrograma(message, diagnosis) {
  const valor = { message, diagnosis };
  return new ErrorInvocacion(JSON.stringify(valor), valor);
}

/** The unit a product's stock is counted in: "kg", "ml", else "un.". */
function unidadDe(p) {
  const u = String(p?.unidad ?? '').toLowerCase();
  return u === 'kg' || u === 'ml' ? u : 'un.';
}

/** The refusal of a change beyond a product's stock: its name and what there is, in its unit. */
export function stockInsuficiente(p) {
  return rechazo(`Stock insuficiente para "${p.nombre}". Disponible: ${d(p.stock).aTextoCorto()} ${unidadDe(p)}`);
}

/** The program's reading of a decimal text: trimmed, every "," a "."; null when it is none. */
export function decimalDe(texto) {
  if (typeof texto !== 'string') return null;
  const t = texto.trim().replaceAll(',', '.');
  return /^[+-]?(\d+\.?\d*|\.\d+)$/.test(t) ? Decimal.de(t) : null;
}

export const bytesUtf8 = (texto) => new TextEncoder().encode(String(texto)).length;

export function tasaDemo(almacen) {
  return Decimal.de(almacen.estado.tasaActual?.valor);
}

/** The given rate when above 0, else the sample rate. */
export function tasaDeCobro(almacen, tasaCobro) {
  const t = Decimal.intentar(typeof tasaCobro === 'string' ? tasaCobro.replace(',', '.') : tasaCobro);
  return t && t.esPositivo() ? t : tasaDemo(almacen);
}

export function normalizarSku(sku) {
  return String(sku ?? '').trim().toUpperCase();
}

export function buscarProducto(almacen, sku) {
  const clave = normalizarSku(sku);
  return almacen.estado.productos.find((p) => p.sku === clave) ?? null;
}

/** Price of one item and units of stock per item of a sale mode. */
export function modoDeVenta(producto, modo) {
  const m = String(modo ?? 'unidad');
  if (m !== 'unidad') {
    const p = (producto.presentaciones ?? []).find((x) => String(x.nombre).toLowerCase() === m.toLowerCase());
    if (p) return { precio: d(p.precioUsd), factor: d(p.unidades || 1) };
  }
  const tienePaquete = producto.precioPaqueteUsd || (producto.esCaja && Number(producto.unidadesPorCaja) > 1);
  if (m === 'paquete' && tienePaquete) {
    const factor = d(producto.unidadesPorCaja || 1);
    return {
      precio: producto.precioPaqueteUsd ? d(producto.precioPaqueteUsd) : d(producto.precioUsd).multiplicar(factor),
      factor,
    };
  }
  return { precio: d(producto.precioUsd), factor: d(1) };
}

export function cantidadPositiva(texto) {
  const q = Decimal.intentar(typeof texto === 'string' ? texto.trim().replace(',', '.') : texto);
  return q && q.esPositivo() ? q : null;
}

export function hexAleatorio(largo = 64) {
  const bytes = new Uint8Array(Math.ceil(largo / 2));
  globalThis.crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('').slice(0, largo);
}

export const digitosAleatorios = (n) =>
  Array.from({ length: n }, () => Math.floor(Math.random() * 10)).join('');

/** Random base-36 characters, upper-cased. */
export function idAleatorio(largo = 5) {
  let t = '';
  while (t.length < largo) t += Math.random().toString(36).slice(2);
  return t.slice(0, largo).toUpperCase();
}

export const ahoraUnix = () => Math.floor(Date.now() / 1000);

/** Rows kept in the sample rate history. */
export const MAX_HISTORICO_TASAS = 50;
