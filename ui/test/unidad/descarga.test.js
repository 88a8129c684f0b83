import { test } from 'node:test';
import assert from 'node:assert/strict';
import { nombreSeguro } from '../../src/componentes/descarga.js';

test('a suggested file name keeps letters, digits, ".", "-" and "_" and never starts with a dot', () => {
  const casos = [
    ['jornada_JOR-20260310-ABC123.csv', 'jornada_JOR-20260310-ABC123.csv'],
    ['jornada_../../etc/passwd.csv', 'jornada_.._.._etc_passwd.csv'],
    ['..oculto.csv', '_oculto.csv'],
    ['jornada_a b\\c:d.csv', 'jornada_a_b_c_d.csv'],
    ['jornada_ñ.csv', 'jornada__.csv'],
    ['', 'archivo'],
  ];
  for (const [nombre, seguro] of casos) assert.equal(nombreSeguro(nombre), seguro, nombre);
});
