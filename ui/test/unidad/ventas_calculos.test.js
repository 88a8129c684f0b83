import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cifras, filtrar, organizar, perteneceA, porCajero, porMetodo, textoDuracion } from '../../src/vistas/ventas_calculos.js';

const jornada = (id, inicio, fin, extra = {}) => ({
  id, estado: fin ? 'cerrada' : 'abierta', inicioUnix: inicio, finUnix: fin, operadorActual: 'Ana', operadoresRelevo: [],
  ventasTotalUsd: '10', ticketsEmitidos: 1, ...extra,
});
const ticket = (id, t, extra = {}) => ({ ventaId: id, fechaUnix: t, totalUsd: '2.50', totalBs: '100', ...extra });

test('a ticket belongs to a shift from its start to its end; one of unknown time to none', () => {
  const cerrada = jornada('J1', 1000, 2000);
  const abierta = jornada('J2', 3000, null);
  const casos = [
    [ticket('a', 1000), cerrada, true],
    [ticket('b', 2000), cerrada, true],
    [ticket('c', 2001), cerrada, false],
    [ticket('d', 999), cerrada, false],
    [ticket('e', 999999), abierta, true],
    [ticket('f', 0, { fechaHora: '10/03/2026 10:00' }), abierta, false],
  ];
  for (const [t, j, si] of casos) assert.equal(perteneceA(t, j), si, t.ventaId);
});

test('sales outside shifts are listed and added to the figures', () => {
  const abierta = jornada('J2', 3000, null);
  const d = organizar({
    jornadaActual: abierta,
    historial: [abierta, jornada('J1', 1000, 2000)],
    tickets: [ticket('en-j2', 3500), ticket('fuera', 2500), ticket('sin-hora', 0), ticket('en-j1', 1500)],
  });
  assert.deepEqual(d.jornadas.map((j) => j.id), ['J2', 'J1']);
  assert.deepEqual(d.huerfanos.map((t) => t.ventaId), ['fuera', 'sin-hora']);
  assert.deepEqual(d.ticketsPorJornada.get('J1').map((t) => t.ventaId), ['en-j1']);
  const c = cifras(d);
  assert.equal(c.facturadoUsd.aTexto(2), '25.00');
  assert.equal(c.tickets, 4);
  assert.equal(d.jornadasLimitadas, false);
  assert.equal(d.ventasLimitadas, false);
});

test('with the newest 50 shifts only, older sales are not counted as outside shifts', () => {
  const historial = Array.from({ length: 50 }, (_, i) => jornada(`J${i}`, 10000 - i * 100, 10000 - i * 100 + 50));
  const d = organizar({
    jornadaActual: null,
    historial,
    tickets: [ticket('vieja', 5000), ticket('hueco', 9960), ticket('sin-hora', 0)],
  });
  assert.equal(d.jornadasLimitadas, true);
  assert.deepEqual(d.anteriores.map((t) => t.ventaId), ['vieja']);
  assert.deepEqual(d.huerfanos.map((t) => t.ventaId), ['hueco', 'sin-hora']);
  const muchas = organizar({ jornadaActual: null, historial: [], tickets: Array.from({ length: 2000 }, (_, i) => ticket(`t${i}`, i + 1)) });
  assert.equal(muchas.ventasLimitadas, true);
});

test('the search keeps shifts by cashier and outside sales by cashier', () => {
  const d = organizar({
    jornadaActual: null,
    historial: [jornada('J1', 1000, 2000, { operadorActual: 'Caja 1 Ana' }), jornada('J2', 3000, 4000, { operadoresRelevo: ['Luis'] })],
    tickets: [ticket('t1', 2500, { operador: 'caja dos' }), ticket('t2', 2600, { operador: 'Pedro' })],
  });
  const f = filtrar(d, '  CAJA ');
  assert.deepEqual(f.jornadas.map((j) => j.id), ['J1']);
  assert.deepEqual(f.huerfanos.map((t) => t.ventaId), ['t1']);
  assert.equal(filtrar(d, 'luis').jornadas[0].id, 'J2');
  assert.equal(filtrar(d, '').huerfanos.length, 2);
});

test('sums per cashier and per method; the duration in hours and minutes', () => {
  const ts = [
    ticket('1', 1, { operador: 'Ana', pagos: [{ metodo: 'ZELLE', montoUsd: '1', montoBs: '0' }, { metodo: 'PAGO MOVIL', montoUsd: '1.5', montoBs: '60' }] }),
    ticket('2', 2, { pagos: [{ metodo: 'ZELLE', montoUsd: '2.5', montoBs: '0' }] }),
  ];
  assert.deepEqual(porCajero(ts, 'Principal').map((g) => [g.nombre, g.n, g.usd.aTexto(2)]), [['Ana', 1, '2.50'], ['Principal', 1, '2.50']]);
  // A part payment on an account is the cashier's money, not a ticket.
  const abono = ticket('3', 3, { operador: 'Ana', canal: 'ABONO A CUENTA' });
  assert.deepEqual(porCajero([...ts, abono], 'Principal').map((g) => [g.nombre, g.n, g.abonos, g.usd.aTexto(2)]), [['Ana', 1, 1, '5.00'], ['Principal', 1, 0, '2.50']]);
  // Bolivars as each ticket was charged, at the cent: 158,775 + 63,875 is 222,66.
  const medios = [ticket('4', 4, { operador: 'Ana', totalBs: '158.7750' }), ticket('5', 5, { operador: 'Ana', totalBs: '63.8750' })];
  assert.equal(porCajero(medios, 'Principal')[0].bs.aTexto(2), '222.66');
  assert.equal(cifras({ jornadas: [], huerfanos: [...ts, abono] }).tickets, 2);
  assert.deepEqual(porMetodo(ts).map((g) => [g.nombre, g.usd.aTexto(2), g.bs.aTexto(2)]), [['ZELLE', '3.50', '0.00'], ['PAGO MOVIL', '1.50', '60.00']]);
  assert.equal(porMetodo([ticket('3', 3)]), null);
  assert.equal(textoDuracion({ inicioUnix: 0, finUnix: 3 * 3600 + 59 * 60 + 59 }), '3h 59m');
  assert.equal(textoDuracion({ inicioUnix: 100, finUnix: null }, 100 + 61), '0h 1m');
  assert.equal(textoDuracion({ inicioUnix: 100, finUnix: 50 }), '0h 0m');
});
