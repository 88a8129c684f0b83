import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TEXTO_TASA_INVALIDA, leerTasaManual } from '../../src/componentes/widget_tasa.js';

// The manual rate is taken as the back end reads it: a comma or a point, up
// to the eight decimals the central bank publishes; anything else is refused
// in the page's words, never by the browser's.
test('a manual rate: comma or point, up to eight decimals, from 1 to 999,999', () => {
  const casos = [
    ['236.4589', '236.4589'],
    ['236,46', '236.46'],
    [' 36,5 ', '36.50'],
    ['236.12345678', '236.12345678'],
    ['1', '1.00'],
    ['999999', '999999.00'],
    ['-5', null],
    ['0.5', null],
    ['1000000', null],
    ['236.123456789', null],
    ['1.234,56', null],
    ['abc', null],
    ['', null],
  ];
  for (const [texto, esperado] of casos) {
    const r = leerTasaManual(texto);
    assert.equal(r.tasa ?? null, esperado, texto);
    if (esperado === null) assert.equal(r.error, TEXTO_TASA_INVALIDA, texto);
  }
});
