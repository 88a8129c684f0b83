import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Decimal } from '../../src/nucleo/decimal.js';
import {
  fechaRelativa,
  formatearFecha,
  formatearFechaHora,
  formatearNumero,
  formatearPorcentaje,
  formatearTasa,
  instanteCaracas,
  leerDecimal,
  leerNumero,
  sinComillas,
} from '../../src/nucleo/formato.js';

test('leerNumero reads what the screens type and what the back end sends', () => {
  const casos = [
    [12.5, 12.5],
    [Number.NaN, 0],
    [Number.POSITIVE_INFINITY, 0],
    [undefined, 0],
    [null, 0],
    ['', 0],
    ['   ', 0],
    ['  7.25  ', 7.25],
    ['1,5', 1.5],
    ['1.234,56', 1234.56],
    ['1.234.567,8', 1234567.8],
    ['12abc', 12],
    ['abc', 0],
    ['-3,75', -3.75],
    ['1e400', 0],
    ['807.39', 807.39],
  ];
  for (const [entrada, esperado] of casos) assert.equal(leerNumero(entrada), esperado, String(entrada));
});

test('leerDecimal reads the same texts exactly', () => {
  assert.equal(leerDecimal('1.234,56').aTexto(), '1234.56');
  assert.equal(leerDecimal('0,1').sumar(leerDecimal('0,2')).aTexto(), '0.3');
  assert.equal(leerDecimal('5kg').aTexto(), '5');
  assert.equal(leerDecimal('x').esCero(), true);
});

test('es-VE amounts: thousands with a point, two decimals after a comma', () => {
  const casos = [
    [1234.5, '1.234,50'],
    ['807.39', '807,39'],
    [0, '0,00'],
    [-1234567.891, '-1.234.567,89'],
    ['0.005', '0,01'],
    ['-0.004', '0,00'],
    [999.995, '1.000,00'],
    [Decimal.de('0.1').sumar('0.2'), '0,30'],
  ];
  for (const [entrada, esperado] of casos) assert.equal(formatearNumero(entrada), esperado, String(entrada));
  assert.equal(formatearNumero('36.5', 4), '36,5000');
});

test('rates and percentages in the es-VE form, a rate with the decimals it prices at', () => {
  const tasas = [
    ['36.50', '36,50'],
    ['36.5', '36,50'],
    ['40.2500', '40,25'],
    ['36.555', '36,555'],
    ['36.5550', '36,555'],
    ['1234.5', '1.234,50'],
    [36.56, '36,56'],
    [null, ''],
    ['', ''],
  ];
  for (const [valor, texto] of tasas) assert.equal(formatearTasa(valor), texto, String(valor));
  const porcentajes = [
    ['0.15', 2, true, '+0,15%'],
    ['-0.15', 2, true, '-0,15%'],
    ['0', 2, true, '0,00%'],
    ['33.3', 1, false, '33,3%'],
    [100, 1, false, '100,0%'],
    ['1234.56', 1, false, '1.234,6%'],
  ];
  for (const [valor, decimales, signo, texto] of porcentajes) assert.equal(formatearPorcentaje(valor, decimales, signo), texto, String(valor));
});

test('exact decimal arithmetic for prices, quantities and rates', () => {
  const precio = Decimal.de('12.50');
  assert.equal(precio.multiplicar('0.25').multiplicar('807.39').aTexto(2), '2523.09');
  assert.equal(Decimal.de('10').dividir('3', 4).aTexto(), '3.3333');
  assert.equal(Decimal.de('-2.5').redondear(0).aTexto(), '-3');
  assert.equal(Decimal.de('1e-3').aTexto(), '0.001');
  assert.equal(Decimal.de('2.50').comparar('2.5'), 0);
  assert.equal(Decimal.de('1').dividir('0'), null);
  assert.equal(Decimal.intentar('1.2.3'), null);
  assert.equal(Decimal.de('3.00').aTextoCorto(), '3');
});

test('dates are shown in the Caracas zone whatever the machine zone, its half-hour years included', () => {
  const casos = [
    // 2024-03-10 03:30:15 UTC is 2024-03-09 23:30:15 in Caracas (UTC−4).
    [Date.UTC(2024, 2, 10, 3, 30, 15) / 1000, '09/03/2024, 23:30:15'],
    // From December 2007 to May 2016 Caracas was UTC−4:30.
    [1400000000, '13/05/2014, 12:23:20'],
    [Date.UTC(2016, 4, 1, 7, 0, 0) / 1000, '01/05/2016, 03:00:00'],
  ];
  for (const [unix, esperado] of casos) assert.equal(formatearFechaHora(unix), esperado, String(unix));
  assert.equal(formatearFecha(new Date(Date.UTC(2024, 2, 10, 3, 30, 15))), '09/03/2024, 23:30');
  for (const v of [0, -5, null, undefined, 'x']) assert.equal(formatearFechaHora(v), '-');
  // A Caracas wall-clock time back to its instant, at either offset.
  assert.equal(instanteCaracas(2014, 5, 13), Date.UTC(2014, 4, 13, 4, 30));
  assert.equal(instanteCaracas(2024, 3, 9, 23, 59, 59), Date.UTC(2024, 2, 10, 3, 59, 59));
});

test('fechaRelativa counts hours and days back from now', () => {
  const ahora = Date.UTC(2024, 0, 10, 12) ;
  const s = ahora / 1000;
  const casos = [
    [0, 'Hoy'],
    [null, 'Hoy'],
    [s - 10, 'Hoy (reciente)'],
    [s + 500, 'Hoy (reciente)'],
    [s - 3 * 3600 - 5, 'Hoy (hace 3h)'],
    [s - 86400, 'Hace 1 día'],
    [s - 4 * 86400 - 10, 'Hace 4 días'],
  ];
  for (const [t, esperado] of casos) assert.equal(fechaRelativa(t, ahora), esperado, String(t));
});

test('error texts lose their double quotes', () => {
  assert.equal(sinComillas('{"message":"x","diagnosis":"y"}'), '{message:x,diagnosis:y}');
});
