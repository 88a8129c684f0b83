import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ModeloApp } from '../../src/nucleo/modelo_app.js';
import { debeRespaldar } from '../../src/respaldo_automatico.js';

test('a working rate of 0, below 0 or unreadable is never taken', () => {
  const m = new ModeloApp({});
  let avisos = 0;
  m.suscribir(() => avisos++);
  for (const malo of [0, -1, '0', '0.00', 'abc', Number.NaN, null]) assert.equal(m.setTasa(malo), false);
  assert.equal(m.tasaActual(), 0);
  assert.equal(m.setTasa('36.50'), true);
  assert.equal(m.setTasa(0), false);
  assert.equal(m.tasaActual(), 36.5);
  assert.equal(avisos, 1);
  assert.equal(m.bs('2.10'), '76,65');
});

test('capabilities: everything until a configuration says otherwise', () => {
  const m = new ModeloApp({});
  assert.equal(m.tieneCapacidad(4), true);
  m.config = { capacidades: 3 };
  assert.equal(m.tieneCapacidad(2), true);
  assert.equal(m.tieneCapacidad(4), false);
  m.config = { capacidades: 0 };
  assert.equal(m.tieneCapacidad(4), true);
});

test('automatic backup: due after an hour, or when the stored time is unusable or in the future', () => {
  const ahora = 1_700_000_000_000;
  const casos = [
    [null, true],
    ['', true],
    ['abc', true],
    [String(ahora - 20 * 60 * 1000), false],
    [String(ahora - 3600 * 1000), true],
    [String(ahora - 2 * 3600 * 1000), true],
    [String(ahora + 24 * 3600 * 1000), true],
    [String(ahora), false],
  ];
  for (const [guardado, esperado] of casos) assert.equal(debeRespaldar(guardado, ahora), esperado, String(guardado));
});
