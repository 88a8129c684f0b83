// The page-wide toast and the three question dialogs, loaded on their own
// over the built page's styles.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { build } from 'esbuild';
import { RAIZ_UI, abrirPagina, esperarQue, lanzarNavegador } from './arnes.js';

let navegador;
let modulo;
before(async () => {
  navegador = await lanzarNavegador();
  const r = await build({
    entryPoints: [path.join(RAIZ_UI, 'src/componentes/dialogos.js')],
    bundle: true,
    format: 'iife',
    globalName: 'Dialogos',
    write: false,
  });
  modulo = r.outputFiles[0].text;
});
after(() => navegador?.close());

async function conDialogos(opciones, cuerpo) {
  const p = await abrirPagina(navegador, opciones);
  try {
    await p.pagina.locator('[data-vista="caja"]').waitFor();
    await p.pagina.addScriptTag({ content: modulo });
    await cuerpo(p.pagina);
  } finally {
    await p.cerrar();
  }
}

const MARCADO = '<img src=x onerror="window.__inyectado=1"><b>negrita</b>';

describe('toasts', () => {
  test('quotes removed, markup shown literally', () =>
    conDialogos({}, async (pg) => {
      await pg.evaluate((t) => window.Dialogos.mostrarAviso(t, 'error'), `Error "grave": ${MARCADO}`);
      const aviso = pg.locator('[data-aviso="error"]');
      assert.equal(await aviso.locator('p').textContent(), 'Error grave: <img src=x onerror=window.__inyectado=1><b>negrita</b>');
      assert.equal(await aviso.locator('img, b').count(), 0);
      assert.equal(await pg.evaluate(() => window.__inyectado), undefined);
      assert.equal(await aviso.getByRole('button').textContent(), 'Cerrar');
      await aviso.getByRole('button').click();
      assert.equal(await aviso.count(), 0);
    }));

  test('three toasts stack and each leaves 6 s after its own appearance', () =>
    conDialogos({ reloj: new Date('2026-03-10T15:00:00Z') }, async (pg) => {
      const avisos = pg.locator('#pila-avisos [data-aviso]');
      for (const [i, tipo] of ['success', 'error', 'info'].entries()) {
        await pg.evaluate(([t, k]) => window.Dialogos.mostrarAviso(t, k), [`aviso ${i}`, tipo]);
        await pg.clock.runFor(1000);
      }
      assert.equal(await avisos.count(), 3);
      const colores = await avisos.evaluateAll((es) => es.map((e) => getComputedStyle(e).backgroundColor));
      assert.deepEqual(colores, ['rgb(21, 128, 61)', 'rgb(185, 28, 28)', 'rgb(30, 35, 42)']);
      // The newest lies on top of the stack.
      const alturas = await avisos.evaluateAll((es) => es.map((e) => e.getBoundingClientRect().top));
      assert.ok(alturas[2] < alturas[1] && alturas[1] < alturas[0]);
      await pg.clock.runFor(3000 + 300 + 50); // first: 6.3 s after it appeared
      await esperarQue(async () => (await avisos.count()) === 2, { mensaje: 'primero fuera' });
      assert.deepEqual(await avisos.locator('p').allTextContents(), ['aviso 1', 'aviso 2']);
      await pg.clock.runFor(2000);
      await esperarQue(async () => (await avisos.count()) === 0, { mensaje: 'todos fuera' });
    }));
});

describe('questions', () => {
  test('confirmar: texts as text, one paragraph; only its buttons answer', () =>
    conDialogos({}, async (pg) => {
      const responder = (accion) =>
        pg.evaluate(async ([m, t]) => {
          window.__r = 'pendiente';
          window.Dialogos.confirmar(m, t).then((r) => { window.__r = r; });
        }, [`Línea uno\nLínea dos ${MARCADO}`, 'Título <i>x</i>']).then(accion);
      const dialogo = pg.locator('[data-dialogo]');
      const casos = [
        [async () => dialogo.getByRole('button', { name: 'CONFIRMAR' }).click(), true],
        [async () => dialogo.getByRole('button', { name: 'CANCELAR' }).click(), false],
        [async () => dialogo.locator('[data-cerrar]').click(), false],
      ];
      for (const [accion, esperado] of casos) {
        await responder(async () => {
          assert.equal(await dialogo.locator('h2').textContent(), 'TÍTULO <I>X</I>');
          assert.equal(await dialogo.locator('p').first().textContent(), `Línea uno Línea dos ${MARCADO}`);
          assert.equal(await dialogo.locator('img, b, i').count(), 0);
          await pg.keyboard.press('Enter');
          await pg.keyboard.press('Escape');
          await dialogo.click({ position: { x: 5, y: 5 } });
          assert.equal(await pg.evaluate(() => window.__r), 'pendiente');
          await accion();
        });
        await esperarQue(async () => (await pg.evaluate(() => window.__r)) === esperado, { mensaje: String(esperado) });
        assert.equal(await dialogo.count(), 0);
      }
      await pg.evaluate(() => { window.Dialogos.confirmar('m'); });
      assert.equal(await dialogo.locator('h2').textContent(), 'CONFIRMACIÓN REQUERIDA');
    }));

  test('solicitarDato: Enter answers the initial value; Escape answers null after typing', () =>
    conDialogos({}, async (pg) => {
      const pedir = (inicial) =>
        pg.evaluate((v) => {
          window.__r = 'pendiente';
          window.Dialogos.solicitarDato('¿Titular <b>?</b>', v).then((r) => { window.__r = r; });
        }, inicial);
      const dialogo = pg.locator('[data-dialogo]');
      await pedir('Juan <b>');
      assert.equal(await dialogo.locator('h2').textContent(), 'SOLICITUD DE DATO');
      assert.equal(await pg.evaluate(() => [document.activeElement.selectionStart, document.activeElement.selectionEnd]).then(String), '0,8');
      await pg.keyboard.press('Enter');
      await esperarQue(async () => (await pg.evaluate(() => window.__r)) === 'Juan <b>', { mensaje: 'inicial' });

      await pedir(undefined);
      await pg.keyboard.type('  algo ');
      await pg.keyboard.press('Escape');
      await esperarQue(async () => (await pg.evaluate(() => window.__r)) === null, { mensaje: 'null' });

      await pedir('x');
      await pg.keyboard.type('  y ');
      await dialogo.getByRole('button', { name: 'ACEPTAR' }).click();
      await esperarQue(async () => (await pg.evaluate(() => window.__r)) === '  y ', { mensaje: 'sin recortar' });
    }));

  test('confirmarCierreJornada: figures in es-VE, methods counted, texts as text', () =>
    conDialogos({}, async (pg) => {
      const abrir = (resumen) =>
        pg.evaluate((r) => {
          window.__r = 'pendiente';
          window.Dialogos.confirmarCierreJornada(r).then((x) => { window.__r = x; });
        }, resumen);
      const dialogo = pg.locator('[data-dialogo]');
      await abrir({ totalUsd: 1234.5, totalBs: '996,713.5'.replace(',', ''), totalTickets: 3, porMetodo: {} });
      let texto = await dialogo.textContent();
      for (const t of ['Auditoría y Arqueo', 'CIERRE DE JORNADA OPERATIVA', '$ 1.234,50', 'Bs. 996.713,50', 'Apertura:-', 'Operadores:Principal',
        'Vuelto Pagado / Retenido:Bs. 0,00 / Bs. 0,00', 'Redondeos voluntarios (ingreso):Bs. 0,00 · $ 0,00',
        'Sin transacciones registradas en este turno.']) {
        assert.ok(texto.includes(t), t);
      }
      await dialogo.locator('[data-cerrar]').click();
      await esperarQue(async () => (await pg.evaluate(() => window.__r)) === false, { mensaje: 'false' });

      await abrir({
        totalUsd: 10, totalBs: 400, totalTickets: 3, inicioStr: '10/03/2026, 09:00:00', operadores: 'Ana <b>y</b> José',
        vueltoPagadoBs: 12.5, vueltoRetenidoBs: 0.4, redondeoBs: 0.4, redondeoUsd: 0.01,
        porMetodo: { 'PAGO MOVIL': { transacciones: 1, usd: 2, bs: 80 }, 'DOL.CASH': { transacciones: 2, usd: 8, bs: 320 } },
      });
      texto = await dialogo.textContent();
      assert.ok(texto.includes('PAGO MOVIL1 comprobante$ 2,00Bs. 80,00'));
      assert.ok(texto.includes('DOL.CASH2 comprobantes$ 8,00Bs. 320,00'));
      assert.ok(texto.includes('Operadores:Ana <b>y</b> José'));
      assert.ok(texto.includes('Bs. 12,50 / Bs. 0,40'));
      assert.equal(await dialogo.locator('b').count(), 0);
      await dialogo.getByRole('button', { name: 'CONFIRMAR CIERRE DEFINITIVO' }).click();
      await esperarQue(async () => (await pg.evaluate(() => window.__r)) === true, { mensaje: 'true' });
    }));
});
