import { test } from 'node:test';
import assert from 'node:assert/strict';
import { argumentosBusqueda, fechaDeFila, insignia, montoBuscador, paginasDe } from '../../src/vistas/buscador_calculos.js';

const base = { texto: '', tipo: '', campoFecha: 'apertura', preset: '', operador: '', metodo: '', desde: '', hasta: '', pagina: 1 };
// 10/03/2026 00:00:00 at Caracas (UTC−4).
const D = Date.UTC(2026, 2, 10, 4) / 1000;

test('the search arguments from the screen: what is sent, what is refused, what asks nothing', () => {
  const casos = [
    ['one character and nothing chosen asks nothing', { texto: ' a ' }, { vacio: true }],
    ['two characters search', { texto: ' ab ' }, { argumentos: { texto: 'ab', campoFecha: 'apertura', pagina: 1 } }],
    ['a type alone searches', { tipo: 'deuda' }, { argumentos: { tipo: 'deuda', campoFecha: 'apertura', pagina: 1 } }],
    [
      'a range: desde from the start of its day, hasta to the end of its day',
      { preset: 'rango', desde: '2026-03-10', hasta: '2026-03-10', pagina: 2 },
      { argumentos: { campoFecha: 'apertura', preset: 'rango', desdeUnix: D, hastaUnix: D + 86399, pagina: 2 } },
    ],
    [
      'a range with only hasta is sent',
      { preset: 'rango', hasta: '2026-03-11' },
      { argumentos: { campoFecha: 'apertura', preset: 'rango', hastaUnix: D + 2 * 86400 - 1, pagina: 1 } },
    ],
    [
      'an inverted range is refused on the page',
      { preset: 'rango', desde: '2026-03-11', hasta: '2026-03-10' },
      { error: 'Rango inválido: la fecha "desde" es mayor que "hasta".' },
    ],
    [
      'hidden dates are still sent; the inverted check is only for "rango"',
      { preset: 'fecha', desde: '2026-03-11', hasta: '2026-03-10' },
      { argumentos: { campoFecha: 'apertura', preset: 'fecha', desdeUnix: D + 86400, hastaUnix: D + 86399, pagina: 1 } },
    ],
    [
      'cashier and method filters',
      { operador: 'Ana', metodo: 'ZELLE', campoFecha: 'liquidacion' },
      { argumentos: { campoFecha: 'liquidacion', operador: 'Ana', metodo: 'ZELLE', pagina: 1 } },
    ],
  ];
  for (const [nombre, estado, esperado] of casos) assert.deepEqual(argumentosBusqueda({ ...base, ...estado }), esperado, nombre);
});

test('badges, amounts, pages and the date a row shows', () => {
  const insignias = [
    ['venta_directa', 'VENTA', 'blue'],
    ['cuenta_abierta', 'CUENTA', 'amber-100'],
    ['cuenta_liquidada', 'CTA. LIQ.', 'green'],
    ['deuda_abierta', 'DEUDA', 'amber-200'],
    ['liquidacion_deuda', 'LIQ. DEUDA', 'green'],
    ['saldo_a_favor', 'SALDO FAVOR', 'purple'],
    ['otro_tipo', 'OTRO_TIPO', 'gray'],
  ];
  for (const [canal, texto, color] of insignias) {
    const [t, clases] = insignia(canal);
    assert.equal(t, texto);
    assert.ok(clases.includes(color), canal);
  }
  assert.deepEqual(['1234.5', 'x', null, '-2'].map(montoBuscador), ['1.234,50', '0,00', '0,00', '-2,00']);
  assert.deepEqual([{ total: 0, porPagina: 50 }, { total: 120, porPagina: 50 }, { total: 50, porPagina: 50 }].map(paginasDe), [1, 3, 1]);
  assert.equal(fechaDeFila({ abierta: true, aperturaUnix: 5, cierreUnix: 9 }), 5);
  assert.equal(fechaDeFila({ abierta: false, aperturaUnix: 5, cierreUnix: 9 }), 9);
  assert.equal(fechaDeFila({ abierta: false, aperturaUnix: 5 }), 5);
});
