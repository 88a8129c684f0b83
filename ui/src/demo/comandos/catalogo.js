// Categories, tax rates and payment methods of the sample shop. Each change
// answers the whole list. Categories and tax rates refuse a name or a
// percentage as the program does, with its texts.

import { bytesUtf8, d, errorDelPrograma, idAleatorio } from './comun.js';

function nombreDeLista(nombre) {
  const n = String(nombre ?? '').trim();
  if (bytesUtf8(n) < 1 || bytesUtf8(n) > 32) throw errorDelPrograma('nombre invalido', '1-32 caracteres');
  return n;
}

export function limpiarNombreMetodo(nombre) {
  return String(nombre ?? '')
    .trim()
    .toUpperCase()
    .replace(/[^A-Z0-9. _-]/g, '')
    .slice(0, 25);
}

export const comandosCatalogo = {
  listar_categorias: (a) => a.estado.categorias,
  crear_categoria: (a, { nombre }) => {
    const n = nombreDeLista(nombre);
    a.estado.categorias.push({ id: `cat-${idAleatorio(8).toLowerCase()}`, nombre: n });
    a.persist();
    return a.estado.categorias;
  },
  eliminar_categoria: (a, { id }) => {
    a.estado.categorias = a.estado.categorias.filter((c) => c.id !== id);
    a.persist();
    return a.estado.categorias;
  },

  listar_tasas_impuestos: (a) => a.estado.tasasImpuestos,
  crear_tasa_impuesto: (a, { nombre, porcentaje }) => {
    const n = nombreDeLista(nombre);
    const pct = Number(porcentaje);
    if (!(pct >= 0 && pct <= 100)) throw errorDelPrograma('porcentaje invalido', '0-100');
    a.estado.tasasImpuestos.push({ id: `tax-${idAleatorio(8).toLowerCase()}`, nombre: n, porcentaje: d(porcentaje).aTextoCorto() });
    a.persist();
    return a.estado.tasasImpuestos;
  },
  eliminar_tasa_impuesto: (a, { id }) => {
    a.estado.tasasImpuestos = a.estado.tasasImpuestos.filter((t) => t.id !== id);
    a.persist();
    return a.estado.tasasImpuestos;
  },

  listar_metodos_pago: (a) => a.estado.metodosPago,
  crear_metodo_pago: (a, { nombre, moneda }) => {
    const n = limpiarNombreMetodo(nombre);
    if (n && !a.estado.metodosPago.some((m) => m.nombre === n)) {
      a.estado.metodosPago.push({ nombre: n, moneda: moneda === 'USD' ? 'USD' : 'BS' });
      a.persist();
    }
    return a.estado.metodosPago;
  },
  eliminar_metodo_pago: (a, { nombre }) => {
    const n = limpiarNombreMetodo(nombre);
    a.estado.metodosPago = a.estado.metodosPago.filter((m) => m.nombre !== n);
    if (!a.estado.metodosPago.length) a.estado.metodosPago = [{ nombre: 'PUNTOD.VENTA', moneda: 'BS' }];
    a.persist();
    return a.estado.metodosPago;
  },
};
