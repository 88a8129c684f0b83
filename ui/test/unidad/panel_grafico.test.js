import { test } from 'node:test';
import assert from 'node:assert/strict';
import { COLORES, geometriaTorta, valoresGrafico } from '../../src/vistas/panel_grafico.js';

test('the pie slices: start at angle 0, turn clockwise on screen, flags by size', () => {
  const casos = [
    // name, values, expected slices (path or 'circulo' or null), total
    [
      'three of 50, 30 and 20 %',
      [5, 3, 2],
      [
        'M 95 95 L 180 95 A 85 85 0 0 1 10 95 Z',
        'M 95 95 L 10 95 A 85 85 0 0 1 121.266 14.16 Z',
        'M 95 95 L 121.266 14.16 A 85 85 0 0 1 180 95 Z',
      ],
      10,
    ],
    [
      'a slice past half the circle takes the large arc',
      [3, 1],
      ['M 95 95 L 180 95 A 85 85 0 1 1 95 10 Z', 'M 95 95 L 95 10 A 85 85 0 0 1 180 95 Z'],
      4,
    ],
    ['one product is the full circle', [7], ['circulo'], 7],
    ['one product with a value among zeros is the full circle', [0, 4, 0], [null, 'circulo', null], 4],
    ['nothing sold draws nothing, over a total of 1', [0, 0], [null, null], 1],
  ];
  for (const [nombre, valores, esperadas, total] of casos) {
    const g = geometriaTorta(valores);
    assert.equal(g.total.aTextoCorto(), String(total), nombre);
    assert.deepEqual(
      g.porciones.map((p) => (p.circulo ? 'circulo' : p.camino ?? null)),
      esperadas,
      nombre,
    );
  }
});

test('shares with one decimal and colours in turn, the fifteenth again the first', () => {
  const g = geometriaTorta([1, 1, 1]);
  assert.deepEqual(g.porciones.map((p) => p.porcentaje), ['33.3', '33.3', '33.3']);
  const quince = geometriaTorta(Array.from({ length: 15 }, () => 1));
  assert.equal(quince.porciones[14].color, COLORES[0]);
  assert.equal(quince.porciones[13].color, '#64748B');
  assert.equal(geometriaTorta([5, 3, 2]).porciones[0].porcentaje, '50.0');
  // Exact shares: in binary floating point 0.15 % reads 0.1 and 99.85 % reads 99.8.
  assert.deepEqual(geometriaTorta(['0.15', '99.85']).porciones.map((p) => p.porcentaje), ['0.2', '99.9']);
});

test('values by volume are quantities; by revenue totals, or 8.5 per unit without one', () => {
  const top = [
    { nombre: 'A', cantidad: '4' },
    { nombre: 'B', cantidad: '2.5', totalUsd: '10.00' },
    { nombre: 'C', cantidad: 'x' },
  ];
  const textos = (valores) => valores.map((v) => v.aTextoCorto());
  assert.deepEqual(textos(valoresGrafico(top, 'volumen')), ['4', '2.5', '0']);
  assert.deepEqual(textos(valoresGrafico(top, 'ingreso')), ['34', '10', '0']);
  assert.deepEqual(valoresGrafico([], 'ingreso'), []);
});
