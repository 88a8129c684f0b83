import { test } from 'node:test';
import assert from 'node:assert/strict';
import { webcrypto } from 'node:crypto';

// The sample shop runs in the page; here it gets a window of its own.
globalThis.crypto ??= webcrypto;
globalThis.window ??= {
  location: { hostname: '127.0.0.1' },
  localStorage: { getItem: () => null, setItem: () => {}, removeItem: () => {} },
  dispatchEvent: () => {},
  fetch: () => Promise.reject(new Error('sin red')),
};

const { AlmacenDemo } = await import('../../src/demo/almacen_demo.js');
const { rangoPeriodo } = await import('../../src/demo/comandos/historial.js');

const HORA = 3600;
const DIA = 86400;

function tienda() {
  const a = new AlmacenDemo();
  const ahora = Math.floor(Date.now() / 1000);
  a.estado.jornadaActual = { ...a.estado.jornadaActual, inicioUnix: ahora - 10 * HORA, operadorActual: 'Ana' };
  a.estado.historicoJornadas = [];
  const t = (id, hace, extra = {}) => ({ ventaId: id, fechaUnix: ahora - hace, totalUsd: '1.00', totalBs: '40.00', canal: 'VENTA DIRECTA', lineas: [], ...extra });
  a.estado.tickets = [
    t('TRX-00001', HORA, { pagos: [{ metodo: 'ZELLE', montoUsd: '1', montoBs: '0' }] }),
    t('TRX-00002', 2 * HORA, { canal: 'CONSUMO EN CUENTA', etiqueta: 'Mesa Ñandú' }),
    t('TRX-00003', 20 * DIA),
    t('DEU-PAGADA', 3 * HORA, { canal: 'LIQUIDACION DE DEUDA', etiqueta: 'Taller Hermanos Díaz', totalUsd: '30.00' }),
    t('TRX-00005', 4 * HORA, { canal: 'SALDO A FAVOR' }),
  ];
  return { a, ahora };
}

test('the sample history search: row types, filters, cashier of the shift, order', async () => {
  const { a, ahora } = tienda();
  const buscar = (args) => a.emularComando('buscar_historial', args);
  const ids = (r) => r.items.map((i) => i.id);

  const todos = await buscar({});
  assert.equal(todos.total, 9);
  assert.deepEqual(ids(todos).slice(0, 2), ['TRX-00001', 'CTA-M1A2B'], 'newest first, equal times by id descending');
  const uno = todos.items.find((i) => i.id === 'TRX-00001');
  assert.deepEqual(uno, {
    id: 'TRX-00001', canal: 'venta_directa', operador: 'Ana', abierta: false, aperturaUnix: ahora - HORA,
    cierreUnix: ahora - HORA, totalUsd: '1.00', totalBs: '40.00', metodos: ['ZELLE'],
  });
  const vieja = todos.items.find((i) => i.id === 'TRX-00003');
  assert.equal(vieja.operador, undefined, 'made while no shift was open');

  const casos = [
    [{ tipo: 'directa' }, ['TRX-00001', 'TRX-00003']],
    [{ tipo: 'cuenta' }, ['CTA-M1A2B', 'TRX-00002', 'CTA-B4R3A', 'CTA-T5E6R']],
    [{ tipo: 'deuda' }, ['DEU-PAGADA', 'DEU-C7D8E']],
    [{ tipo: 'liquidacion' }, ['DEU-PAGADA']],
    [{ tipo: 'saldo' }, ['TRX-00005']],
    [{ metodo: 'ZELLE' }, ['TRX-00001']],
    [{ operador: 'Ana', tipo: 'directa' }, ['TRX-00001']],
    [{ texto: 'nandu' }, ['TRX-00002']],
    [{ texto: 'trx-0000' }, ['TRX-00001', 'TRX-00002', 'TRX-00005', 'TRX-00003']],
    [{ campoFecha: 'liquidacion', tipo: 'cuenta' }, ['TRX-00002']],
  ];
  for (const [args, esperados] of casos) assert.deepEqual(ids(await buscar(args)), esperados, JSON.stringify(args));

  const [desde, hasta] = rangoPeriodo('hoy', undefined, undefined, ahora);
  const rango = await buscar({ preset: 'rango', desdeUnix: desde, hastaUnix: hasta, tipo: 'directa' });
  assert.deepEqual(ids(rango), (ahora - HORA >= desde ? ['TRX-00001'] : []));
});

test('the debtor summary and the detail of a record', async () => {
  const { a } = tienda();
  const r = await a.emularComando('buscar_historial', { texto: 'taller' });
  assert.deepEqual(r.resumenDeudor, { abiertas: 1, saldoUsd: '11.10', historicoUsd: '46.10', totalDeudas: 2 });
  assert.equal((await a.emularComando('buscar_historial', { texto: 'taller', tipo: 'directa' })).resumenDeudor, undefined);
  const deuda = await a.emularComando('detalle_deuda', { ventaId: 'DEU-C7D8E' });
  assert.equal(deuda.abierta, true);
  assert.equal(deuda.saldoUsd, '11.10');
  assert.equal(deuda.lineas.length, 2);
  const venta = await a.emularComando('detalle_deuda', { ventaId: 'TRX-00001' });
  assert.equal(venta.abierta, false);
  assert.equal(venta.pagos[0].metodo, 'ZELLE');
  await assert.rejects(a.emularComando('detalle_deuda', { ventaId: 'nada' }), /registro inexistente/);
});

test('the period bounds at UTC−4 and the page cap', async () => {
  // 10/03/2026 15:00 UTC is 11:00 at UTC−4: the day started at 04:00 UTC.
  const ahora = Date.UTC(2026, 2, 10, 15) / 1000;
  const d = Date.UTC(2026, 2, 10, 4) / 1000;
  assert.deepEqual(rangoPeriodo('hoy', undefined, undefined, ahora), [d, d + 86399]);
  assert.deepEqual(rangoPeriodo('mes', undefined, undefined, ahora), [d - 2505600, d + 86399]);
  assert.deepEqual(rangoPeriodo('fecha', 100, 5, ahora), [100, 100 + 86399]);
  assert.deepEqual(rangoPeriodo('rango', undefined, 5, ahora), [null, 5]);
  assert.deepEqual(rangoPeriodo(undefined, 1, 2, ahora), [null, null]);
  const { a } = tienda();
  const r = await a.emularComando('buscar_historial', { pagina: 250 });
  assert.equal(r.pagina, 200);
  assert.equal(r.limiteAlcanzado, true);
  assert.deepEqual(r.items, []);
});
