// Catalogue, stock, batches and the stock traffic light of the sample shop.
// Products are kept as the program lists them, with its creation checks and
// the merge of an update. Stock changes and batches speak the sample shop's
// own words: a product not found, a quantity that is not above 0 and a
// change that would take the stock below 0 are refused (a reduction is never
// cut to what there is, as the program never cuts it), and a batch needs an
// existing product, a quantity above 0 and a future expiry.

import {
  ahoraUnix,
  buscarProducto,
  bytesUtf8,
  d,
  decimalDe,
  errorDelPrograma,
  idAleatorio,
  normalizarSku,
  rechazo,
  stockInsuficiente,
} from './comun.js';

const KOVRA = 'Fallo del almacenamiento local embebido (Kovra)';
const presente = (v) => v !== undefined && v !== null;
const indulgente = (v) => (typeof v === 'string' ? decimalDe(v)?.aTexto() : undefined);

function leerDecimalDe(texto) {
  const valor = decimalDe(texto);
  if (!valor) throw errorDelPrograma(`monto invalido: ${texto}`, 'Se esperaba un numero decimal');
  return valor;
}

function skuValido(sku) {
  const clave = normalizarSku(sku);
  if (bytesUtf8(clave) < 1 || bytesUtf8(clave) > 32) throw errorDelPrograma('SKU invalido', 'SKU invalido: longitud 1-32');
  return clave;
}

function nombreValido(nombre) {
  if (bytesUtf8(nombre) < 1 || bytesUtf8(nombre) > 128) throw errorDelPrograma('nombre invalido', 'Nombre invalido: longitud 1-128');
  return nombre;
}

function presentacionesDe(lista) {
  const salida = [];
  for (const x of lista ?? []) {
    const precio = indulgente(x?.precioUsd);
    if (precio === undefined) continue;
    salida.push({ nombre: String(x.nombre ?? ''), precioUsd: precio, unidades: Number(x.unidades) || 1 });
  }
  return salida;
}

/** A product with its members in the order the program lists them, absent ones left out. */
function comoListado(r) {
  const p = { sku: r.sku, nombre: r.nombre, precioUsd: r.precioUsd, impuestoPct: r.impuestoPct, stock: r.stock, capacidades: r.capacidades };
  for (const k of ['categoriaId', 'precioBrutoUsd', 'margenPct']) if (presente(r[k])) p[k] = r[k];
  if (r.sinStock === true) p.sinStock = true;
  if (presente(r.unidad)) p.unidad = r.unidad;
  if (r.esCaja === true) p.esCaja = true;
  for (const k of ['unidadesPorCaja', 'precioPaqueteUsd', 'nombrePaquete']) if (presente(r[k])) p[k] = r[k];
  if (Array.isArray(r.presentaciones) && r.presentaciones.length) p.presentaciones = r.presentaciones;
  return p;
}

function nuevoProducto(e) {
  const sku = skuValido(e.sku);
  const nombre = nombreValido(String(e.nombre ?? '').trim());
  const precio = leerDecimalDe(e.precioUsd);
  const impuesto = leerDecimalDe(e.impuestoPct);
  const stock = leerDecimalDe(e.stockInicial);
  if (!precio.esPositivo() || stock.esNegativo()) {
    throw errorDelPrograma('datos de producto invalidos', 'SKU y nombre obligatorios; precio mayor a cero; stock no negativo');
  }
  return comoListado({
    sku,
    nombre,
    precioUsd: precio.aTexto(),
    impuestoPct: impuesto.aTexto(),
    stock: stock.aTexto(),
    capacidades: 1 | (e.pesable ? 2 : 0) | (e.perecedero ? 4 : 0),
    categoriaId: typeof e.categoriaId === 'string' ? e.categoriaId : undefined,
    precioBrutoUsd: indulgente(e.precioBrutoUsd),
    margenPct: indulgente(e.margenPct),
    sinStock: e.sinStock === true,
    unidad: typeof e.unidad === 'string' ? e.unidad : undefined,
    esCaja: e.esCaja === true,
    unidadesPorCaja: Number.isInteger(e.unidadesPorCaja) ? e.unidadesPorCaja : undefined,
    precioPaqueteUsd: indulgente(e.precioPaqueteUsd),
    nombrePaquete: typeof e.nombrePaquete === 'string' ? e.nombrePaquete : undefined,
    presentaciones: presentacionesDe(e.presentaciones),
  });
}

/** What an update changes: present members only; stock, SKU and the weighed bit stay. */
function fusionar(anterior, e) {
  const r = { ...anterior };
  const nombre = String(e.nombre ?? '').trim();
  if (nombre) r.nombre = nombreValido(nombre);
  const precio = decimalDe(e.precioUsd);
  if (precio && precio.esPositivo()) r.precioUsd = precio.aTexto();
  const impuesto = decimalDe(e.impuestoPct);
  if (impuesto) r.impuestoPct = impuesto.aTexto();
  if (presente(e.precioBrutoUsd)) r.precioBrutoUsd = indulgente(e.precioBrutoUsd);
  if (presente(e.margenPct)) r.margenPct = indulgente(e.margenPct);
  if (presente(e.categoriaId)) r.categoriaId = String(e.categoriaId).trim() || undefined;
  if (presente(e.sinStock)) r.sinStock = e.sinStock === true;
  if (presente(e.unidad)) r.unidad = e.unidad;
  if (presente(e.esCaja)) r.esCaja = e.esCaja === true;
  if (presente(e.unidadesPorCaja)) r.unidadesPorCaja = e.unidadesPorCaja;
  if (presente(e.precioPaqueteUsd)) r.precioPaqueteUsd = indulgente(e.precioPaqueteUsd);
  if (presente(e.nombrePaquete)) r.nombrePaquete = e.nombrePaquete;
  if (presente(e.presentaciones)) r.presentaciones = presentacionesDe(e.presentaciones);
  r.capacidades = (Number(anterior.capacidades) & ~4) | (e.perecedero === true ? 4 : 0);
  return comoListado(r);
}

export const TEXTOS_STOCK = {
  sinProducto: 'Producto no encontrado',
  sinLote: 'Lote no encontrado',
  cantidad: 'Cantidad inválida: debe ser un número mayor a cero',
  lote: 'Lote invalido: producto existente, cantidad mayor a cero y caducidad futura',
};

function cantidadDe(texto) {
  const q = decimalDe(texto);
  if (!q || !q.esPositivo()) throw rechazo(TEXTOS_STOCK.cantidad);
  return q;
}

/** Adds `cambio` (signed) to the product's stock; below 0 is refused and nothing changes. */
function moverStock(a, sku, cambio) {
  const p = buscarProducto(a, sku);
  if (!p) throw rechazo(TEXTOS_STOCK.sinProducto);
  const nuevo = d(p.stock).sumar(cambio);
  if (nuevo.esNegativo()) throw stockInsuficiente(p);
  p.stock = nuevo.aTextoCorto();
  a.persist();
  return p.stock;
}

export const comandosProductos = {
  listar_productos: (a) => a.estado.productos,

  crear_producto: (a, { input }) => {
    const p = nuevoProducto(input ?? {});
    if (buscarProducto(a, p.sku)) {
      throw errorDelPrograma(`violacion de negocio: sku duplicado en el catalogo: ${p.sku}`, KOVRA);
    }
    a.estado.productos.push(p);
    a.persist();
    return null;
  },

  actualizar_producto: (a, { input }) => {
    const e = input ?? {};
    const sku = skuValido(e.sku);
    const anterior = buscarProducto(a, sku);
    if (!anterior) throw errorDelPrograma('producto inexistente', 'El SKU indicado no existe');
    const i = a.estado.productos.indexOf(anterior);
    a.estado.productos[i] = fusionar(anterior, e);
    a.persist();
    return null;
  },

  eliminar_producto: (a, { sku }) => {
    const clave = normalizarSku(sku);
    a.estado.productos = a.estado.productos.filter((p) => p.sku !== clave);
    a.persist();
    return null;
  },

  compra_stock: (a, { sku, cantidad }) => moverStock(a, sku, cantidadDe(cantidad)),
  reducir_stock: (a, { sku, cantidad }) => moverStock(a, sku, cantidadDe(cantidad).negar()),

  registrar_merma: (a, { sku, cantidad, loteId }) => {
    const q = cantidadDe(cantidad);
    const lote = presente(loteId) ? a.estado.lotes.find((l) => l.id === loteId) : null;
    if (presente(loteId) && !lote) throw rechazo(TEXTOS_STOCK.sinLote);
    if (lote && d(lote.disponible).comparar(q) < 0) throw rechazo(`Stock insuficiente en el lote ${lote.id}. Disponible: ${d(lote.disponible).aTextoCorto()}`);
    // The product's stock first: a refused change leaves the batch as it was.
    const stock = moverStock(a, sku, q.negar());
    if (lote) {
      lote.disponible = d(lote.disponible).restar(q).aTextoCorto();
      a.persist();
    }
    return stock;
  },

  listar_lotes: (a) => a.estado.lotes,

  crear_lote: (a, { sku, cantidad, caduceUnix }) => {
    const q = decimalDe(cantidad);
    const ahora = ahoraUnix();
    const p = buscarProducto(a, sku);
    if (!p || !q || !q.esPositivo() || !(Number(caduceUnix) > ahora)) throw rechazo(TEXTOS_STOCK.lote);
    const lote = {
      id: `LOT-${idAleatorio(6)}`,
      sku: p.sku,
      cantidadInicial: q.aTexto(),
      disponible: q.aTexto(),
      horneadoUnix: ahora,
      caduceUnix: Number(caduceUnix),
    };
    a.estado.lotes.push(lote);
    moverStock(a, p.sku, q);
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
