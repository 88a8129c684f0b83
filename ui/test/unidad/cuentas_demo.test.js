import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { webcrypto } from 'node:crypto';

// The sample shop's account commands: their checks, their own refusal texts,
// what is due after payments on account, and the settlement.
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

test('refusals in the sample shop\'s words; a payment on account is of more than $0 and at most $50,000', async () => {
  const a = tienda();
  const cta = await c(a, 'abrir_cuenta', { etiqueta: 'Mesa 1' });
  const abono = 'Abono inválido: el monto en dólares debe ser mayor a $0.00 y de hasta $50,000.00.';
  const correccion = 'Monto inválido. Ingrese un valor entre $0.00 y $50,000.00 USD.';
  const casos = [
    [['abonar_cuenta', { ventaId: cta.ventaId }], abono],
    [['abonar_cuenta', { ventaId: cta.ventaId, montoUsd: -1 }], abono],
    [['abonar_cuenta', { ventaId: cta.ventaId, montoUsd: 50000.01 }], abono],
    [['abonar_cuenta', { ventaId: cta.ventaId, montoUsd: 5 }], 'No se puede abonar a una cuenta sin productos registrados'],
    [['abonar_cuenta', { ventaId: 'nada', montoUsd: 5 }], 'Cuenta no encontrada'],
    [['editar_abono_cuenta', { ventaId: cta.ventaId, nuevoAbonoUsd: 60000 }], correccion],
    [['editar_abono_cuenta', { ventaId: cta.ventaId, nuevoAbonoUsd: -0.01 }], correccion],
    [['eliminar_consumo', { ventaId: cta.ventaId, consumoId: 'con-nada' }], 'Consumo no encontrado'],
    [['agregar_consumo', { ventaId: cta.ventaId, sku: 'T-1', cantidad: '101' }], 'Stock insuficiente para "Prueba". Disponible: 100 un.'],
    [['agregar_consumo', { ventaId: cta.ventaId, sku: 'NADA', cantidad: '1' }], 'Producto no encontrado'],
    [['cerrar_cuenta', { ventaId: 'nada', montoRecibidoBs: '0' }], 'Cuenta no encontrada'],
  ];
  for (const [[comando, args], mensaje] of casos) {
    const r = await refusal(c(a, comando, args));
    assert.equal(r?.message ?? r, mensaje, `${comando} ${JSON.stringify(args)}`);
  }
  assert.equal((await refusal(c(a, 'abrir_cuenta', { etiqueta: '   ' }))).message, 'etiqueta requerida');
  assert.equal((await refusal(c(a, 'agregar_consumo', { ventaId: cta.ventaId, sku: 'T-1', cantidad: '1.5' }))).message, 'violacion de negocio: cantidad invalida para producto de venta unitaria: 1.5');
  await c(a, 'agregar_consumo', { ventaId: cta.ventaId, sku: 'T-1', cantidad: '1' });
  assert.equal((await c(a, 'abonar_cuenta', { ventaId: cta.ventaId, montoUsd: 50000 })).abonosUsd, '50000');
  assert.equal((await c(a, 'editar_abono_cuenta', { ventaId: cta.ventaId, nuevoAbonoUsd: 0 })).abonosUsd, '0');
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

test('a consumption keeps its id when others are removed; its stock goes back; a partial fraction of a unit is refused', async () => {
  const a = tienda();
  a.estado.productos.push({ sku: 'T-2', nombre: 'Otro', precioUsd: '1.00', stock: '10', capacidades: 1, unidad: 'un' });
  const cta = await cuentaCon(a, '5');
  const r0 = await c(a, 'agregar_consumo', { ventaId: cta.ventaId, sku: 'T-2', cantidad: '2' });
  const [primero, segundo] = r0.consumos.map((x) => x.id);
  assert.notEqual(primero, segundo);
  assert.equal((await refusal(c(a, 'eliminar_consumo', { ventaId: cta.ventaId, consumoId: primero, cantidad: '0.5' }))).message, 'violacion de negocio: cantidad invalida para producto de venta unitaria: 0.5');
  let r = await c(a, 'eliminar_consumo', { ventaId: cta.ventaId, consumoId: primero, cantidad: '2' });
  assert.equal(r.consumos[0].cantidad, '3');
  r = await c(a, 'eliminar_consumo', { ventaId: cta.ventaId, consumoId: primero });
  assert.deepEqual(r.consumos.map((x) => [x.id, x.sku]), [[segundo, 'T-2']]);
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
  assert.equal(await refusal(c(b, 'cerrar_cuenta', { ventaId: otra.ventaId, montoRecibidoBs: '0' })), 'Cuenta no encontrada');
});

test('what an account was paid beyond its lines is a line GANANCIA-EXCEDENTE of its ticket; a debt settled adds to the shift', async () => {
  const a = tienda({ tasa: '40', precio: '10.00' });
  const cta = await cuentaCon(a, '1');
  await c(a, 'abonar_cuenta', { ventaId: cta.ventaId, montoUsd: 15 });
  const tickets = a.estado.tickets.length;
  const t = await c(a, 'cerrar_cuenta', { ventaId: cta.ventaId, montoRecibidoBs: '0.00', tasaCobro: '40.0000' });
  assert.deepEqual(t.lineas.map((l) => [l.sku, l.cantidad, l.subtotalUsd, l.subtotalBs]), [['T-1', '1', '10.00', '400.00'], ['GANANCIA-EXCEDENTE', '1', '5.00', '200.00']]);
  assert.deepEqual([t.totalUsd, t.totalBs], ['5.00', '200.00']);
  assert.equal(a.estado.tickets.length, tickets + 1, 'one ticket, no credit-balance record');
  assert.deepEqual(a.estado.cuentas.filter((x) => x.ventaId === cta.ventaId), []);

  const deuda = await c(a, 'abrir_cuenta', { etiqueta: 'Ana', tipo: 'deuda', cliente: 'Ana', nota: '' });
  await c(a, 'agregar_consumo', { ventaId: deuda.ventaId, sku: 'T-1', cantidad: '2' });
  const antes = Number(a.estado.jornadaActual.deudasLiquidadasUsd);
  const td = await c(a, 'cerrar_cuenta', { ventaId: deuda.ventaId, montoRecibidoBs: '800.00', tasaCobro: '40.0000' });
  assert.equal(td.canal, 'LIQUIDACION DE DEUDA');
  assert.equal(td.lineas.length, 1);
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
