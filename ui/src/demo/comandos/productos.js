// Catalogue, stock, batches and the stock traffic light of the sample shop.
// Stock never goes below 0; a change answers the new stock as text.

import { ahoraUnix, buscarProducto, cantidadPositiva, d, idAleatorio, normalizarSku, rechazo } from './comun.js';

function productoDeEntrada(input, anterior) {
  const e = input ?? {};
  const capacidades = (anterior?.capacidades ?? 1) & ~6;
  const p = {
    sku: normalizarSku(e.sku),
    nombre: String(e.nombre ?? '').trim(),
    precioUsd: d(e.precioUsd).aTexto(2),
    impuestoPct: d(e.impuestoPct).aTextoCorto(),
    stock: anterior ? anterior.stock : d(e.stockInicial).aTextoCorto(),
    capacidades: capacidades | 1 | (e.pesable ? 2 : 0) | (e.perecedero ? 4 : 0),
  };
  if (e.categoriaId) p.categoriaId = e.categoriaId;
  if (e.precioBrutoUsd) p.precioBrutoUsd = d(e.precioBrutoUsd).aTexto(2);
  if (e.margenPct) p.margenPct = d(e.margenPct).aTexto(2);
  if (e.sinStock) p.sinStock = true;
  p.unidad = e.unidad || (e.pesable ? 'kg' : 'un');
  if (e.esCaja) p.esCaja = true;
  if (Number.isInteger(e.unidadesPorCaja)) p.unidadesPorCaja = e.unidadesPorCaja;
  if (e.precioPaqueteUsd) p.precioPaqueteUsd = d(e.precioPaqueteUsd).aTexto(2);
  if (e.nombrePaquete) p.nombrePaquete = e.nombrePaquete;
  if (Array.isArray(e.presentaciones) && e.presentaciones.length) {
    p.presentaciones = e.presentaciones.map((x) => ({
      nombre: String(x.nombre ?? ''),
      precioUsd: d(x.precioUsd).aTexto(2),
      unidades: Number(x.unidades) || 1,
    }));
  }
  return p;
}

function cambiarStock(a, sku, cantidad, signo) {
  const p = buscarProducto(a, sku);
  const q = cantidadPositiva(cantidad);
  if (!p || !q) return '0';
  let nuevo = signo > 0 ? d(p.stock).sumar(q) : d(p.stock).restar(q);
  if (nuevo.esNegativo()) nuevo = d(0);
  p.stock = nuevo.aTextoCorto();
  a.persist();
  return p.stock;
}

export const comandosProductos = {
  listar_productos: (a) => a.estado.productos,

  crear_producto: (a, { input }) => {
    const p = productoDeEntrada(input);
    if (!p.sku || !p.nombre) throw rechazo('Producto invalido: SKU y nombre son obligatorios');
    if (buscarProducto(a, p.sku)) throw rechazo(`Ya existe un producto con el SKU ${p.sku}`);
    a.estado.productos.push(p);
    a.persist();
    return null;
  },

  actualizar_producto: (a, { input }) => {
    const anterior = buscarProducto(a, input?.sku);
    if (!anterior) throw rechazo('Producto no encontrado');
    const i = a.estado.productos.indexOf(anterior);
    a.estado.productos[i] = productoDeEntrada(input, anterior);
    a.persist();
    return null;
  },

  eliminar_producto: (a, { sku }) => {
    const clave = normalizarSku(sku);
    a.estado.productos = a.estado.productos.filter((p) => p.sku !== clave);
    a.persist();
    return null;
  },

  compra_stock: (a, { sku, cantidad }) => cambiarStock(a, sku, cantidad, +1),
  reducir_stock: (a, { sku, cantidad }) => cambiarStock(a, sku, cantidad, -1),

  registrar_merma: (a, { sku, cantidad, loteId }) => {
    const q = cantidadPositiva(cantidad);
    const lote = loteId ? a.estado.lotes.find((l) => l.id === loteId) : null;
    if (lote && q) {
      const resto = d(lote.disponible).restar(q);
      lote.disponible = (resto.esNegativo() ? d(0) : resto).aTextoCorto();
    }
    return cambiarStock(a, sku, cantidad, -1);
  },

  listar_lotes: (a) => a.estado.lotes,

  crear_lote: (a, { sku, cantidad, caduceUnix }) => {
    const p = buscarProducto(a, sku);
    const q = cantidadPositiva(cantidad);
    const ahora = ahoraUnix();
    if (!p || !q || !(Number(caduceUnix) > ahora)) {
      throw rechazo('Lote invalido: producto existente, cantidad mayor a cero y caducidad futura');
    }
    const lote = {
      id: `LOT-${idAleatorio(6)}`,
      sku: p.sku,
      cantidadInicial: q.aTextoCorto(),
      disponible: q.aTextoCorto(),
      horneadoUnix: ahora,
      caduceUnix: Number(caduceUnix),
    };
    a.estado.lotes.push(lote);
    p.stock = d(p.stock).sumar(q).aTextoCorto();
    a.persist();
    return lote.id;
  },

  obtener_semaforo_stock: (a) => ({ ...a.estado.semaforoStock }),

  guardar_semaforo_stock: (a, { rojoMax, amarilloMax }) => {
    const rojo = Number.isInteger(rojoMax) && rojoMax >= 1 ? rojoMax : 5;
    const amarillo = Number.isInteger(amarilloMax) && amarilloMax > rojo ? amarilloMax : Math.max(15, rojo + 1);
    a.estado.semaforoStock = { rojoMax: rojo, amarilloMax: amarillo };
    a.persist();
    return { ...a.estado.semaforoStock };
  },
};
