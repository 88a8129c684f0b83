// The payment window's arithmetic under Node: the balance and its
// thresholds, what is sent with a charge, drafts, mixed payments and
// changes of method.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Decimal } from '../../src/nucleo/decimal.js';
import {
  METODOS_POR_DEFECTO, absorberDeriva, agregarPagoMixto, balance, cambiarMetodo, metodoPorDefecto, montoRecibido, pagosAEnviar,
  pagosIniciales, preguntaMontoElevado, resolucionAEnviar, resolucionInicial, trasEliminarMetodo,
} from '../../src/componentes/ventana_pago_calculos.js';

const M = METODOS_POR_DEFECTO.map((m) => ({ ...m }));
const D = (v) => Decimal.de(v);
const bs = (monto, metodo = 'BIOPAGO', id = 'p-1') => ({ id, metodo, moneda: 'BS', monto: D(monto), tasaCambio: D('40'), referencia: '' });
const usd = (monto, tasa = '40', metodo = 'ZELLE', id = 'p-2') => ({ id, metodo, moneda: 'USD', monto: D(monto), tasaCambio: D(tasa), referencia: '' });

test('the balance against the total in Bs: short, exact, change, and the 0.009 / 0.01 thresholds', () => {
  const casos = [
    // payments, total Bs, confirm?, short?, change?, change Bs
    [[bs('400')], '400', true, false, false, '0.00'],
    [[bs('399.98')], '400', false, true, false, '0.00'],
    [[bs('399.99')], '400', true, true, false, '0.00'],
    [[bs('400.009')], '400', true, false, true, '0.01'],
    [[bs('400.004')], '400', true, false, false, '0.00'],
    [[bs('400.01')], '400', true, false, true, '0.01'],
    [[bs('500')], '400', true, false, true, '100.00'],
    [[bs('0'), bs('400', 'PAGO MOVIL', 'p-3')], '400', false, false, false, '0.00'],
    [[usd('5', '42'), bs('190')], '400', true, false, false, '0.00'],
    [[], '400', false, true, false, '0.00'],
    // A total of a half cent is paid at the cent: 158,775 is 158,78.
    [[bs('158.78')], '158.775', true, false, false, '0.00'],
    [[bs('160')], '158.775', true, false, true, '1.22'],
    [[bs('63.88')], '63.875', true, false, false, '0.00'],
    [[bs('63.87')], '63.875', true, true, false, '0.00'],
  ];
  for (const [pagos, total, confirma, falta, vuelto, vueltoBs] of casos) {
    const b = balance(pagos, total, '40');
    const nombre = pagos.map((p) => `${p.moneda} ${p.monto.aTexto()}`).join(' + ');
    assert.deepEqual([b.puedeConfirmar, b.hayFaltante, b.hayVuelto, b.vueltoBs.aTexto(2)], [confirma, falta, vuelto, vueltoBs], nombre);
  }
  const b = balance([bs('300')], '400', '40');
  assert.deepEqual([b.faltanteBs.aTexto(2), b.faltanteUsd.aTexto(2)], ['100.00', '2.50']);
  assert.equal(balance([bs('100')], '400', '0').faltanteUsd.aTexto(2), '0.00', 'no rate: no dollar figure');
});

test('what a charge sends: Bs 500 for Bs 400 with the change paid out in the default change method', () => {
  const pagos = [bs('500')];
  const enviados = pagosAEnviar(pagos, '40');
  assert.deepEqual(enviados, [{ metodo: 'BIOPAGO', moneda: 'BS', montoUsd: '12.50', montoBs: '500.00' }]);
  assert.equal(montoRecibido(enviados), '500.00');
  const res = resolucionInicial(null, M, D('40'));
  assert.deepEqual(resolucionAEnviar(balance(pagos, '400', '40'), res, M, '40'), { estado: 'PAGADO', montoBs: '100.00', montoUsd: '2.50', metodo: 'BS.EFEC.' });
  assert.deepEqual(resolucionAEnviar(balance(pagos, '400', '40'), { ...res, estado: 'RETENIDO' }, M, '40'), { estado: 'RETENIDO', montoBs: '100.00', montoUsd: '2.50' });
  // Change paid in dollars at an agreed rate.
  assert.deepEqual(resolucionAEnviar(balance(pagos, '400', '40'), { estado: 'PAGADO', metodo: 'DOL.CASH', tasa: D('50') }, M, '40'), {
    estado: 'PAGADO', montoBs: '100.00', montoUsd: '2.00', metodo: 'DOL.CASH', tasa: '50.00',
  });
  assert.deepEqual(resolucionAEnviar(balance([bs('400')], '400', '40'), res, M, '40'), { estado: 'SIN_VUELTO' });
});

test('a dollar payment at its own rate is sent at that rate; amounts of 0 are left out; a reference is trimmed', () => {
  const enviados = pagosAEnviar([{ ...usd('5', '42.5'), referencia: '  R-77 ' }, bs('0', 'PAGO MOVIL', 'p-3'), bs('187.5')], '40');
  assert.deepEqual(enviados, [
    { metodo: 'ZELLE', moneda: 'USD', montoUsd: '5.00', montoBs: '212.50', tasaCambio: '42.50', referencia: 'R-77' },
    { metodo: 'BIOPAGO', moneda: 'BS', montoUsd: '4.69', montoBs: '187.50' },
  ]);
  assert.equal(montoRecibido(enviados), '400.00');
  assert.throws(() => pagosAEnviar([bs('0')], '40'), /Debe especificar al menos un pago válido\./);
});

test('the payments a window opens with: default method, a kept single payment reset, the last of several takes the rest', () => {
  const t = D('40');
  assert.equal(metodoPorDefecto(M).nombre, 'BIOPAGO');
  assert.equal(metodoPorDefecto([{ nombre: 'ZELLE', moneda: 'USD' }, { nombre: 'PAGO MOVIL', moneda: 'BS' }]).nombre, 'PAGO MOVIL');
  const nuevos = pagosIniciales({ borrador: null, metodos: M, totalUsd: '10', totalBs: '400', tasa: t });
  assert.deepEqual(nuevos.map((p) => [p.id, p.metodo, p.monto.aTexto(2)]), [['p-1', 'BIOPAGO', '400.00']]);
  const uno = pagosIniciales({ borrador: [usd('3', '45')], metodos: M, totalUsd: '12', totalBs: '480', tasa: t });
  assert.deepEqual(uno.map((p) => [p.monto.aTexto(2), p.tasaCambio.aTexto(2)]), [['12.00', '40.00']]);
  const varios = pagosIniciales({ borrador: [usd('5', '42'), bs('100', 'PAGO MOVIL', 'p-3')], metodos: M, totalUsd: '12', totalBs: '480', tasa: t });
  assert.deepEqual(varios.map((p) => p.monto.aTexto(2)), ['5.00', '270.00']);
  const ultimoUsd = pagosIniciales({ borrador: [bs('100'), usd('1')], metodos: M, totalUsd: '12', totalBs: '480', tasa: t });
  assert.deepEqual(ultimoUsd.map((p) => p.monto.aTexto(2)), ['100.00', '9.50']);
  // A method that is gone takes the first of its currency.
  const viejo = pagosIniciales({ borrador: [{ ...usd('1'), metodo: 'PAYPAL' }], metodos: M, totalUsd: '2', totalBs: '80', tasa: t });
  assert.equal(viejo[0].metodo, 'DOL.CASH');
  assert.deepEqual(resolucionInicial({ estado: 'RETENIDO', metodo: 'NO EXISTE', tasa: '41' }, M, t), { estado: 'RETENIDO', metodo: 'PUNTOD.VENTA', tasa: D('41') });
});

test('a mixed payment halves a covered single payment; a change of method converts or resets the amount', () => {
  const t = D('40');
  const dos = agregarPagoMixto([bs('100')], M, '100', t, 'p-x');
  assert.deepEqual(dos.map((p) => [p.metodo, p.moneda, p.monto.aTexto(2)]), [['BIOPAGO', 'BS', '50.00'], ['PUNTOD.VENTA', 'BS', '50.00']]);
  const falta = agregarPagoMixto([bs('60')], M, '100', t, 'p-x');
  assert.deepEqual(falta.map((p) => p.monto.aTexto(2)), ['60.00', '40.00']);
  const aUsd = cambiarMetodo(dos, 'p-x', 'ZELLE', 'USD', M, { totalUsd: '2.5', totalBs: '100', tasa: t });
  assert.deepEqual(aUsd.map((p) => [p.metodo, p.moneda, p.monto.aTexto(2)]), [['BIOPAGO', 'BS', '50.00'], ['ZELLE', 'USD', '1.25']]);
  const aBs = cambiarMetodo(aUsd, 'p-x', 'BS.EFEC.', 'BS', M, { totalUsd: '2.5', totalBs: '100', tasa: t });
  assert.equal(aBs[1].monto.aTexto(2), '50.00');
  const solo = cambiarMetodo([bs('70')], 'p-1', 'DOL.CASH', 'USD', M, { totalUsd: '2.5', totalBs: '100', tasa: t });
  assert.deepEqual([solo[0].moneda, solo[0].monto.aTexto(2)], ['USD', '2.50']);
  const movidos = trasEliminarMetodo(dos, 'PUNTOD.VENTA', M.filter((m) => m.nombre !== 'PUNTOD.VENTA'));
  assert.deepEqual(movidos.map((p) => p.metodo), ['BIOPAGO', 'BIOPAGO']);
  assert.equal(trasEliminarMetodo([bs('1')], 'BIOPAGO', [])[0].metodo, 'PUNTOD.VENTA');
});

test('an amount received beyond ten times the total is asked about, with its change; ten times is not', () => {
  assert.equal(preguntaMontoElevado('640.00', D('64.00'), D('576.00')), null);
  assert.equal(preguntaMontoElevado('0', D('0'), D('0')), null);
  assert.equal(
    preguntaMontoElevado('99999999999.00', D('3895.68'), D('99999996103.32')),
    'El monto recibido (Bs. 99.999.999.999,00) es más de 10 veces el total (Bs. 3.895,68): el vuelto sería de Bs. 99.999.996.103,32. ¿Confirmas el cobro?',
  );
});

test('a drift of cents goes into the last payment, its dollars following at the rate; none leaves them as sent', () => {
  const pagos = [
    { metodo: 'ZELLE', moneda: 'USD', montoUsd: '1.00', montoBs: '36.50', tasaCambio: '36.50' },
    { metodo: 'BIOPAGO', moneda: 'BS', montoUsd: '0.73', montoBs: '26.65' },
  ];
  const r = absorberDeriva(pagos, D('-0.02'), D('36.50'));
  assert.deepEqual(r.pagos[1], { metodo: 'BIOPAGO', moneda: 'BS', montoUsd: '0.73', montoBs: '26.63' });
  assert.deepEqual(r.pagos[0], pagos[0]);
  assert.equal(r.montoRecibidoBs, '63.13');
  assert.deepEqual(absorberDeriva(pagos, D('0'), D('36.50')), { pagos, montoRecibidoBs: '63.15' });
});
