import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  abono, bsEsperados, correccion, cuentasFiltradas, desvioCierre, equivalenteCorreccion, figuras, filtrarTexto, nuevoPagado, pagina,
  resultadoAbono, saldos,
} from '../../src/vistas/cuentas_calculos.js';
import { filtroMonto } from '../../src/componentes/ventana_pago_calculos.js';

const cuentas = [
  { ventaId: 'a-1', etiqueta: 'Mesa 1', tipo: 'activa', totalParcialUsd: '10.00', abonosUsd: '2.50' },
  { ventaId: 'a-2', etiqueta: 'Barra', cliente: 'Luis de la mesa', totalParcialUsd: '5.00', abonosUsd: '8.00' },
  { ventaId: 'd-1', etiqueta: 'Taller', tipo: 'deuda', nota: 'mesa larga', totalParcialUsd: '20.00' },
];

test('pending and credit of an account', () => {
  const casos = [
    [cuentas[0], '7.50', '0'],
    [cuentas[1], '0', '3.00'],
    [cuentas[2], '20.00', '0'],
  ];
  for (const [c, pendiente, credito] of casos) {
    const s = saldos(c);
    assert.equal(s.pendiente.aNumero(), Number(pendiente), c.ventaId);
    assert.equal(s.credito.aNumero(), Number(credito), c.ventaId);
  }
});

test('the list filter by tab and text, and pages clamped into range', () => {
  const ids = (tab, q) => cuentasFiltradas(cuentas, tab, q).map((c) => c.ventaId);
  assert.deepEqual(ids('todas', ' MESA '), ['a-1', 'a-2', 'd-1']);
  assert.deepEqual(ids('activa', 'mesa'), ['a-1', 'a-2']);
  assert.deepEqual(ids('deuda', ''), ['d-1']);
  assert.deepEqual(ids('todas', 'd-1'), ['d-1']);
  const lista = Array.from({ length: 31 }, (_, i) => i);
  assert.deepEqual([pagina(lista, 9, 15).pagina, pagina(lista, 9, 15).items, pagina(lista, 0, 15).pagina, pagina([], 3, 15).paginas], [3, [30], 1, 1]);
});

test('the figure boxes at the working rate', () => {
  const f = figuras(cuentas, '40');
  assert.deepEqual(
    [f.nDeudas, f.deudasUsd.aNumero(), f.deudasBs.aNumero(), f.nLocales, f.localesUsd.aNumero(), f.abonosUsd.aNumero(), f.abonosBs.aNumero()],
    [1, 20, 800, 2, 7.5, 10.5, 420],
  );
});

test('a payment on account credits its dollars at the working rate, at its own rate for dollars', () => {
  const casos = [
    // moneda, monto, tasa del método, tasa base → Bs, USD acreditados
    ['BS', '100', null, '40', 100, 2.5],
    ['USD', '20', '44', '40', 880, 22],
    ['USD', '20', '0', '40', 800, 20],
    ['BS', '100', null, '0', 100, 0],
  ];
  for (const [moneda, monto, tasaMetodo, tasa, bs, usd] of casos) {
    const r = abono({ moneda, monto, tasaMetodo, tasa });
    assert.deepEqual([r.bs.aNumero(), r.usd.aNumero()], [bs, usd], `${moneda} ${monto}`);
  }
  assert.deepEqual(['10', '10.0005', '9.9', '10.002'].map((n) => resultadoAbono('10', n).caso), ['exacto', 'exacto', 'pendiente', 'favor']);
});

test('corrections of the total paid: the range, and when to ask', () => {
  const casos = [['0', '0', true, false], ['50000.01', '0', false], ['-1', '0', false], [null, '0', false], ['5.005', '5', true, false], ['6', '5', true, true], ['0', '3', true, true]];
  for (const [valor, pagado, valido, preguntar] of casos) {
    const r = correccion(valor, pagado);
    assert.equal(r.valido, valido, String(valor));
    if (valido) assert.equal(r.preguntar, preguntar, String(valor));
  }
});

test('a correction in exact decimals: its other currency to the cent, a Bs total as the dollars it credits', () => {
  // 2.21 × 36.50 is 80.665: 80.67, not the 80.66 of binary floating point.
  assert.equal(equivalenteCorreccion('usd', '2.21', '', '36.50'), '80.67');
  assert.equal(equivalenteCorreccion('bs', '', '100', '36.50'), '2.74');
  assert.equal(nuevoPagado('bs', '', '100', '36.50').aTexto(), '2.7397260274');
  assert.equal(nuevoPagado('usd', '2.21', '', '36.50').aTexto(), '2.21');
  assert.equal(nuevoPagado('usd', '', '', '36.50').aTexto(), '0');
  assert.equal(nuevoPagado('usd', 'x', '', '36.50'), null);
  assert.equal(nuevoPagado('bs', '', '100', '0'), null);
});

test('the settlement absorbs cents of drift per payment, not a changed total', () => {
  assert.equal(bsEsperados('7.50', '40').aTexto(), '300.00');
  assert.equal(bsEsperados('0.333', '3').aTexto(), '1.00');
  const casos = [
    ['300.004', '300.00', 1, true],
    ['300.01', '300.00', 1, true],
    ['300.02', '300.00', 1, false],
    ['300.02', '300.00', 2, true],
    ['380.00', '300.00', 3, false],
    ['299.98', '300.00', 1, false],
  ];
  for (const [backend, esperado, n, absorbido] of casos) assert.equal(desvioCierre(backend, esperado, n).absorbido, absorbido, `${backend} vs ${esperado} (${n})`);
});

test('text and amount filters', () => {
  assert.equal(filtrarTexto('<b>Mesa #4</b> ñú', 40), 'bMesa #4/b ñú');
  assert.equal(filtrarTexto('abcdef', 3), 'abc');
  const casos = [['12,5', 100, 9, '12.5'], ['1.2.3', 100, 9, '1.23'], ['abc40x', 100000, 9, '40'], ['200000', 100000, 9, '100000'], ['1234567890', 1e12, 9, '123456789']];
  for (const [texto, maximo, largo, esperado] of casos) assert.equal(filtroMonto(texto, maximo, largo), esperado, texto);
});
