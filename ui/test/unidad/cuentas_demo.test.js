import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { webcrypto } from 'node:crypto';

// The sample shop's account commands check and refuse as the program's do.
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

/** A sample shop at a rate, with one product of a price and stock. */
function tienda({ tasa = '40', precio = '2.00', stock = '100', sinStock = false } = {}) {
  const a = new AlmacenDemo();
  a.estado.tasaActual = { valor: tasa, fechaUnix: 1, fuente: 'MANUAL' };
  a.estado.productos.push({ sku: 'T-1', nombre: 'Prueba', precioUsd: precio, stock, capacidades: 1, sinStock, unidad: 'un' });
  return a;
}
const c = (a, comando, args) => a.emularComando(comando, args);
async function refusal(promesa) {
  try {
    await promesa;
  } catch (e) {
    return e.valor ?? e.message;
  }
  throw new Error('not refused');
}

async function cuentaCon(a, cantidad = '5') {
  const cta = await c(a, 'abrir_cuenta', { etiqueta: 'Mesa 7' });
  return c(a, 'agregar_consumo', { ventaId: cta.ventaId, sku: 'T-1', cantidad });
}

test('refusals in the program words', async () => {
  const a = tienda();
  const cta = await c(a, 'abrir_cuenta', { etiqueta: 'Mesa 1' });
  const casos = [
    [['abrir_cuenta', { etiqueta: '   ' }], 'etiqueta requerida'],
    [['abonar_cuenta', { ventaId: cta.ventaId }], 'monto invalido'],
    [['abonar_cuenta', { ventaId: cta.ventaId, montoUsd: 5 }], 'violacion de negocio: cuenta abierta inexistente o ya cerrada: No se puede abonar a una cuenta sin productos registrados'],
    [['eliminar_consumo', { ventaId: cta.ventaId, consumoId: 'con-1' }], 'consumo invalido'],
    [['eliminar_consumo', { ventaId: cta.ventaId, consumoId: 'consumo-0' }], `violacion de negocio: cuenta abierta inexistente o ya cerrada: ${cta.ventaId}`],
    [['agregar_consumo', { ventaId: cta.ventaId, sku: 'T-1', cantidad: '1.5' }], 'violacion de negocio: cantidad invalida para producto de venta unitaria: 1.5'],
    [['agregar_consumo', { ventaId: cta.ventaId, sku: 'T-1', cantidad: '101' }], 'violacion de negocio: stock insuficiente: disponible 100, solicitado 101'],
    [['agregar_consumo', { ventaId: cta.ventaId, sku: 'NADA', cantidad: '1' }], 'violacion de negocio: producto inexistente en el catalogo'],
  ];
  for (const [[comando, args], mensaje] of casos) {
    assert.equal((await refusal(c(a, comando, args))).message, mensaje, comando);
  }
  assert.equal((await refusal(c(a, 'abonar_cuenta', { ventaId: cta.ventaId, montoUsd: -1 }))).diagnosis, 'El abono no puede ser negativo');
  a.estado.config = { ...a.estado.config, capacidades: 7 };
  assert.equal((await refusal(c(a, 'abrir_cuenta', { etiqueta: 'Mesa 2' }))).message, 'capacidad no activa en la configuracion del negocio: bits solicitados 0b00001000');
  a.estado.jornadaActual = null;
  assert.equal((await refusal(c(a, 'cerrar_cuenta', { ventaId: cta.ventaId, montoRecibidoBs: '0' }))).message, 'sin turno abierto');
});

test('a consumption added twice merges into one line at the first rate', async () => {
  const a = tienda({ tasa: '36.5', precio: '1.50' });
  const cta = await c(a, 'abrir_cuenta', { etiqueta: 'Mesa 7' });
  await c(a, 'agregar_consumo', { ventaId: cta.ventaId, sku: 'T-1', cantidad: '2' });
  a.estado.tasaActual.valor = '50';
  const r = await c(a, 'agregar_consumo', { ventaId: cta.ventaId, sku: 'T-1', cantidad: '3' });
  assert.deepEqual([r.lineas, r.consumos[0].cantidad, r.consumos[0].subtotalUsd, r.totalParcialBs], [1, '5', '7.50', '273.750']);
  assert.equal(a.estado.productos.find((p) => p.sku === 'T-1').stock, '95');
});

test('removing lines renames those after them, gives the stock back, and a partial fraction of a unit is refused', async () => {
  const a = tienda();
  a.estado.productos.push({ sku: 'T-2', nombre: 'Otro', precioUsd: '1.00', stock: '10', capacidades: 1, unidad: 'un' });
  const cta = await cuentaCon(a, '5');
  await c(a, 'agregar_consumo', { ventaId: cta.ventaId, sku: 'T-2', cantidad: '2' });
  assert.equal((await refusal(c(a, 'eliminar_consumo', { ventaId: cta.ventaId, consumoId: 'consumo-0', cantidad: '0.5' }))).message, 'violacion de negocio: cantidad invalida para producto de venta unitaria: 0.5');
  let r = await c(a, 'eliminar_consumo', { ventaId: cta.ventaId, consumoId: 'consumo-0', cantidad: '2' });
  assert.equal(r.consumos[0].cantidad, '3');
  r = await c(a, 'eliminar_consumo', { ventaId: cta.ventaId, consumoId: 'consumo-0' });
  assert.deepEqual(r.consumos.map((x) => [x.id, x.sku]), [['consumo-0', 'T-2']]);
  assert.equal(a.estado.productos.find((p) => p.sku === 'T-1').stock, '100');
});

test('a payment on account in dollars lowers what is due once; the settlement checks the amount with 0.01 of tolerance', async () => {
  const a = tienda({ tasa: '40', precio: '20.00' });
  const cta = await cuentaCon(a, '5');
  await c(a, 'abonar_cuenta', { ventaId: cta.ventaId, montoUsd: 10 });
  const vista = await c(a, 'previsualizar_cierre_cuenta', { ventaId: cta.ventaId, tasaCobro: '40.0000' });
  assert.deepEqual([Number(vista.totalUsd), Number(vista.totalBs), vista.tasaAplicada], [90, 3600, '40.0000']);

  const b = tienda({ tasa: '50', precio: '20.00' });
  const otra = await cuentaCon(b, '1');
  const corto = await refusal(c(b, 'cerrar_cuenta', { ventaId: otra.ventaId, montoRecibidoBs: '999.98' }));
  assert.equal(corto.message, 'violacion de negocio: pago insuficiente: requerido 1000, recibido 999.98');
  const t = await c(b, 'cerrar_cuenta', { ventaId: otra.ventaId, montoRecibidoBs: '999.995' });
  assert.deepEqual([t.vueltoBs, t.estadoVuelto, t.canal], ['-0.005', 'SIN_VUELTO', 'CONSUMO EN CUENTA']);
  assert.equal((await refusal(c(b, 'cerrar_cuenta', { ventaId: otra.ventaId, montoRecibidoBs: '0' }))).message, `violacion de negocio: cuenta abierta inexistente o ya cerrada: ${otra.ventaId}`);
});

test('an account paid beyond its lines leaves a credit-balance record; a debt settled adds to the shift', async () => {
  const a = tienda({ tasa: '40', precio: '10.00' });
  const cta = await cuentaCon(a, '1');
  await c(a, 'abonar_cuenta', { ventaId: cta.ventaId, montoUsd: 15 });
  const t = await c(a, 'cerrar_cuenta', { ventaId: cta.ventaId, montoRecibidoBs: '0.00', tasaCobro: '40.0000' });
  assert.equal(t.totalUsd, '0.00');
  const saldo = a.estado.tickets.find((x) => x.canal === 'SALDO A FAVOR');
  assert.equal(saldo.nota, `Saldo a favor de $5.00 generado al cerrar ${cta.ventaId}`);

  const deuda = await c(a, 'abrir_cuenta', { etiqueta: 'Ana', tipo: 'deuda', cliente: 'Ana', nota: '' });
  await c(a, 'agregar_consumo', { ventaId: deuda.ventaId, sku: 'T-1', cantidad: '2' });
  const antes = Number(a.estado.jornadaActual.deudasLiquidadasUsd);
  const td = await c(a, 'cerrar_cuenta', { ventaId: deuda.ventaId, montoRecibidoBs: '800.00', tasaCobro: '40.0000' });
  assert.equal(td.canal, 'LIQUIDACION DE DEUDA');
  assert.equal(Number(a.estado.jornadaActual.deudasLiquidadasUsd) - antes, 20);
});

test('conversion to a debt: a blank holder keeps the label, an empty note is stored empty', async () => {
  const a = tienda();
  const cta = await c(a, 'abrir_cuenta', { etiqueta: 'Mesa 3', cliente: 'Luis' });
  const r = await c(a, 'convertir_cuenta_a_deuda', { ventaId: cta.ventaId, cliente: '  ', nota: '' });
  assert.deepEqual([r.tipo, r.etiqueta, r.cliente, r.nota], ['deuda', 'Mesa 3', 'Luis', '']);
  const e = await c(a, 'editar_cuenta', { ventaId: cta.ventaId, cliente: ' ' });
  assert.equal('cliente' in e, false);
});
