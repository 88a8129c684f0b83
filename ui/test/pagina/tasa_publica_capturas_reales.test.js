// The public dollar-rate query over real answers of the service, kept outside
// the project in ../shared/fixtures/dolar-oficial/ beside the repository (its
// README says where they come from); skipped, saying why, where that folder
// is absent. Each answer is served whole as the service wrote it.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { PUENTE_EXTERNO, RAIZ_UI, abrirPagina, esperarQue, lanzarNavegador } from './arnes.js';

const CARPETA = path.resolve(RAIZ_UI, '../../shared/fixtures/dolar-oficial');
const hay = existsSync(CARPETA);
const respuestas = hay ? readdirSync(CARPETA).filter((n) => n.endsWith('.json')).sort() : [];
const omitir = PUENTE_EXTERNO
  ? 'the sample shop is not there behind a real back end'
  : hay ? false : `no real answers of the public dollar-rate service at ${CARPETA} (../shared/fixtures beside the repository)`;

let navegador;
before(async () => {
  if (!omitir) navegador = await lanzarNavegador();
});
after(() => navegador?.close());

describe('public dollar-rate query over the real answers', { skip: omitir }, () => {
  const estadoDemo = (p) => p.pagina.evaluate(() => JSON.parse(localStorage.getItem('velmora_demo_universal_v1') ?? 'null'));

  test('the folder holds answers, one of them of 0', () => {
    assert.ok(respuestas.length > 1);
    assert.ok(respuestas.some((n) => JSON.parse(readFileSync(path.join(CARPETA, n), 'utf8')).promedio === 0));
  });

  for (const nombre of respuestas) {
    const cuerpo = readFileSync(path.join(CARPETA, nombre), 'utf8');
    const { promedio } = JSON.parse(cuerpo);
    if (promedio > 0) {
      test(`${nombre}: its "promedio" ${promedio} becomes the sample shop's rate`, async () => {
        const p = await abrirPagina(navegador, { tasaPublica: { cuerpo } });
        try {
          const esperado = promedio.toFixed(4);
          await esperarQue(async () => (await estadoDemo(p))?.tasaActual?.valor === esperado, { mensaje: `rate ${esperado}` });
          assert.equal((await estadoDemo(p)).historicoTasas[0].valor, esperado);
          assert.ok((await p.pagina.evaluate(() => window.__eventosTasa)).includes(promedio));
        } finally {
          await p.cerrar();
        }
      });
    } else {
      test(`${nombre}: a "promedio" of ${promedio} keeps the rate`, async () => {
        const p = await abrirPagina(navegador, { tasaPublica: { cuerpo } });
        try {
          await p.pagina.locator('[data-vista="caja"]').waitFor();
          await esperarQue(async () => (await p.tasaPublica()).atendidas === 1, { mensaje: 'the answer taken in' });
          await esperarQue(async () => (await p.pagina.locator('[data-tasa="valor"]').textContent()) === '807,39', { mensaje: 'indicador' });
          assert.equal(await estadoDemo(p), null);
          assert.ok((await p.pagina.evaluate(() => window.__eventosTasa)).every((v) => v === 807.39));
        } finally {
          await p.cerrar();
        }
      });
    }
  }
});
