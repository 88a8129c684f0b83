import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { webcrypto } from 'node:crypto';

// The sample shop's catalogue, stock and settings commands refuse as the
// program does, with its error records. It runs in the page; here it gets a
// window with a local storage of its own and no network.
globalThis.crypto ??= webcrypto;
const almacenamiento = new Map();
globalThis.window = {
  location: { hostname: '127.0.0.1' },
  localStorage: {
    getItem: (k) => (almacenamiento.has(k) ? almacenamiento.get(k) : null),
    setItem: (k, v) => almacenamiento.set(k, String(v)),
    removeItem: (k) => almacenamiento.delete(k),
  },
  dispatchEvent: () => true,
  fetch: () => Promise.reject(new Error('sin red')),
};

const { AlmacenDemo } = await import('../../src/demo/almacen_demo.js');

beforeEach(() => almacenamiento.clear());

const KOVRA = 'Fallo del almacenamiento local embebido (Kovra)';

async function rechazo(promesa) {
  try {
    await promesa;
  } catch (e) {
    return e.valor ?? e.message;
  }
  assert.fail('the command was not refused');
}

const entrada = (extra = {}) => ({
  sku: ' jugo-1 ',
  nombre: ' Jugo ',
  precioUsd: '2.50',
  impuestoPct: '16',
  stockInicial: '10',
  pesable: false,
  ...extra,
});

test('stock commands answer the new stock; what they cannot do is refused, never cut to fit', async () => {
  const a = new AlmacenDemo();
  assert.equal(await a.emularComando('compra_stock', { sku: ' viv-004 ', cantidad: '2,5' }), '15');
  assert.equal(await a.emularComando('reducir_stock', { sku: 'VIV-004', cantidad: '15' }), '0');
  const cantidad = 'Cantidad inválida: debe ser un número mayor a cero';
  const lote = 'Lote invalido: producto existente, cantidad mayor a cero y caducidad futura';
  const futuro = Math.floor(Date.now() / 1000) + 3600;
  const casos = [
    ['reducir_stock', { sku: 'VIV-005', cantidad: '61' }, 'Stock insuficiente para "Azúcar Refinada 1 kg". Disponible: 60 un.'],
    ['registrar_merma', { sku: 'VIV-004', cantidad: '1' }, 'Stock insuficiente para "Queso Blanco Duro". Disponible: 0 kg'],
    ['compra_stock', { sku: 'NO-HAY', cantidad: '1' }, 'Producto no encontrado'],
    ['compra_stock', { sku: 'VIV-005', cantidad: '0' }, cantidad],
    ['registrar_merma', { sku: 'VIV-005', cantidad: '-1', loteId: null }, cantidad],
    ['compra_stock', { sku: 'VIV-005', cantidad: 'x' }, cantidad],
    ['registrar_merma', { sku: 'VIV-005', cantidad: '1', loteId: 'LOT-NO' }, 'Lote no encontrado'],
    ['crear_lote', { sku: 'PAN-001', cantidad: '5', caduceUnix: 1 }, lote],
    ['crear_lote', { sku: 'PAN-001', cantidad: '0', caduceUnix: futuro }, lote],
    ['crear_lote', { sku: 'NO-HAY', cantidad: '5', caduceUnix: futuro }, lote],
  ];
  for (const [comando, args, error] of casos) assert.deepEqual(await rechazo(a.emularComando(comando, args)), error, comando);
  assert.equal(a.estado.productos.find((p) => p.sku === 'VIV-005').stock, '60');

  const id = await a.emularComando('crear_lote', { sku: 'pan-001', cantidad: '5', caduceUnix: futuro });
  assert.equal(a.estado.productos.find((p) => p.sku === 'PAN-001').stock, '55');
  assert.deepEqual(await rechazo(a.emularComando('registrar_merma', { sku: 'PAN-001', cantidad: '6', loteId: id })), `Stock insuficiente en el lote ${id}. Disponible: 5`);
  assert.equal(await a.emularComando('registrar_merma', { sku: 'PAN-001', cantidad: '3', loteId: id }), '52');
  assert.equal(a.estado.lotes[0].disponible, '2');
});

test('a new product is checked and listed as the program lists it', async () => {
  const a = new AlmacenDemo();
  const casos = [
    [{ precioUsd: '0' }, { message: 'datos de producto invalidos', diagnosis: 'SKU y nombre obligatorios; precio mayor a cero; stock no negativo' }],
    [{ stockInicial: '-1' }, { message: 'datos de producto invalidos', diagnosis: 'SKU y nombre obligatorios; precio mayor a cero; stock no negativo' }],
    [{ precioUsd: 'abc' }, { message: 'monto invalido: abc', diagnosis: 'Se esperaba un numero decimal' }],
    [{ sku: 'X'.repeat(33) }, { message: 'SKU invalido', diagnosis: 'SKU invalido: longitud 1-32' }],
    [{ nombre: '  ' }, { message: 'nombre invalido', diagnosis: 'Nombre invalido: longitud 1-128' }],
    [{ sku: 'viv-001' }, { message: 'violacion de negocio: sku duplicado en el catalogo: VIV-001', diagnosis: KOVRA }],
  ];
  for (const [extra, error] of casos) assert.deepEqual(await rechazo(a.emularComando('crear_producto', { input: entrada(extra) })), error, JSON.stringify(extra));

  await a.emularComando('crear_producto', {
    input: entrada({ pesable: true, unidad: 'ml', margenPct: '30', precioBrutoUsd: 'x', esCaja: true, unidadesPorCaja: 12, presentaciones: [{ nombre: 'Six', precioUsd: '12', unidades: 0 }, { nombre: 'Mala', precioUsd: '?', unidades: 2 }] }),
  });
  const listado = (await a.emularComando('listar_productos', {})).at(-1);
  assert.deepEqual(listado, {
    sku: 'JUGO-1',
    nombre: 'Jugo',
    precioUsd: '2.50',
    impuestoPct: '16',
    stock: '10',
    capacidades: 3,
    margenPct: '30',
    unidad: 'ml',
    esCaja: true,
    unidadesPorCaja: 12,
    presentaciones: [{ nombre: 'Six', precioUsd: '12', unidades: 1 }],
  });
  assert.deepEqual(Object.keys(listado), ['sku', 'nombre', 'precioUsd', 'impuestoPct', 'stock', 'capacidades', 'margenPct', 'unidad', 'esCaja', 'unidadesPorCaja', 'presentaciones']);
});

test('an update merges what is sent: stock, SKU and the weighed bit stay; absent members stay', async () => {
  const a = new AlmacenDemo();
  await a.emularComando('actualizar_producto', {
    input: { sku: 'viv-004', nombre: ' ', precioUsd: '0', impuestoPct: '8', stockInicial: '0', pesable: false, perecedero: true, categoriaId: '  ' },
  });
  const queso = a.estado.productos.find((p) => p.sku === 'VIV-004');
  assert.equal(queso.nombre, 'Queso Blanco Duro');
  assert.equal(queso.precioUsd, '6.50');
  assert.equal(queso.impuestoPct, '8');
  assert.equal(queso.stock, '12.5');
  assert.equal(queso.capacidades, 7);
  assert.equal(queso.unidad, 'kg');
  assert.equal('categoriaId' in queso, false);
  await a.emularComando('actualizar_producto', { input: { sku: 'LIC-002', nombre: 'Cerveza', precioUsd: '1.10', impuestoPct: '16', stockInicial: '0', pesable: false } });
  const cerveza = a.estado.productos.find((p) => p.sku === 'LIC-002');
  assert.equal(cerveza.presentaciones.length, 2);
  assert.equal(cerveza.precioUsd, '1.10');
  assert.deepEqual(await rechazo(a.emularComando('actualizar_producto', { input: { sku: 'NO-HAY', nombre: 'x', precioUsd: '1', impuestoPct: '0', stockInicial: '0', pesable: false } })), {
    message: 'producto inexistente',
    diagnosis: 'El SKU indicado no existe',
  });
});

test('category and tax-rate names of 1 to 32 bytes, percentages 0 to 100', async () => {
  const a = new AlmacenDemo();
  const casos = [
    ['crear_categoria', { nombre: '   ' }, { message: 'nombre invalido', diagnosis: '1-32 caracteres' }],
    ['crear_categoria', { nombre: 'é'.repeat(17) }, { message: 'nombre invalido', diagnosis: '1-32 caracteres' }],
    ['crear_tasa_impuesto', { nombre: 'x'.repeat(33), porcentaje: 150 }, { message: 'nombre invalido', diagnosis: '1-32 caracteres' }],
    ['crear_tasa_impuesto', { nombre: 'Lujo', porcentaje: 100.01 }, { message: 'porcentaje invalido', diagnosis: '0-100' }],
    ['crear_tasa_impuesto', { nombre: 'Lujo', porcentaje: -0.5 }, { message: 'porcentaje invalido', diagnosis: '0-100' }],
  ];
  for (const [comando, args, error] of casos) assert.deepEqual(await rechazo(a.emularComando(comando, args)), error, JSON.stringify(args));
  assert.equal((await a.emularComando('crear_categoria', { nombre: ' ' + 'é'.repeat(16) + ' ' })).at(-1).nombre, 'é'.repeat(16));
  assert.equal((await a.emularComando('crear_tasa_impuesto', { nombre: 'Lujo', porcentaje: 100 })).at(-1).porcentaje, '100');
});
