// The rate indicator of the top bar and its window.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { PUENTE_EXTERNO, abrirPagina, backendListo, esperarArranque, esperarQue, lanzarNavegador, tasaInfo } from './arnes.js';

let navegador;
before(async () => {
  navegador = await lanzarNavegador();
});
after(() => navegador?.close());

const INICIO = new Date('2026-03-10T15:00:00Z');
const historico = (n) =>
  Array.from({ length: n }, (_, i) => ({
    id: `tasa-${i}`,
    valor: `${1000 + i}.5`,
    fechaHora: `2026-03-${String(10 - (i % 9)).padStart(2, '0')} 09:00`,
    tipo: i % 3 === 0 ? 'manual' : 'automatico',
  }));

describe('rate indicator', { skip: PUENTE_EXTERNO }, () => {
  const casos = [
    ['a fall', tasaInfo({ valor: '1234.5', fluctuacionPct: '-1.25', direccion: 'bajo' }), '1.234,50', '-1,25%', 'rgb(198, 12, 21)'],
    ['a rise', tasaInfo({ valor: '40.2', fluctuacionPct: '0.5', direccion: 'subio' }), '40,20', '+0,50%', 'rgb(0, 130, 59)'],
    ['no change', tasaInfo({ valor: '40.2', fluctuacionPct: '0', direccion: 'estable' }), '40,20', '0,00%', 'rgb(107, 114, 128)'],
    ['no direction', tasaInfo({ valor: '40.2', fluctuacionPct: '3.00', direccion: null }), '40,20', '', ''],
    ['no rate yet', tasaInfo({ valor: '0' }), '--', '', ''],
  ];
  for (const [nombre, info, valor, movimiento, color] of casos) {
    test(`shows ${nombre}`, async () => {
      const sim = backendListo({}, { tasa: info });
      const p = await abrirPagina(navegador, { origen: 'programa', backend: sim });
      try {
        await esperarArranque(p, sim);
        const ind = p.pagina.locator('[data-tasa="indicador"]');
        await esperarQue(async () => (await ind.locator('[data-tasa="valor"]').textContent()) === valor, { mensaje: valor });
        assert.equal(await ind.locator('[data-tasa="modo"]').textContent(), 'BCV');
        assert.equal(await ind.locator('[data-tasa="movimiento"]').textContent(), movimiento);
        if (color) assert.equal(await ind.locator('[data-tasa="movimiento"]').evaluate((e) => getComputedStyle(e).color), color);
        assert.equal(await ind.locator('[data-tasa="valor"]').getAttribute('title'), 'Clic para ver histórico y configurar tasa');
        const eventos = await p.pagina.evaluate(() => window.__eventosTasa);
        if (valor === '--') assert.deepEqual(eventos, []);
        else assert.ok(eventos.length >= 1 && eventos.every((v) => v === Number(info.valor)));
      } finally {
        await p.cerrar();
      }
    });
  }

  test('stored manual mode gives way to the back end: switches to automatic, stores it and polls', async () => {
    const sim = backendListo();
    const p = await abrirPagina(navegador, {
      origen: 'programa', backend: sim, reloj: INICIO, almacenamiento: { velmora_modo_tasa_manual: 'true' },
    });
    const pg = p.pagina;
    try {
      await esperarArranque(p, sim);
      await esperarQue(async () => (await pg.locator('[data-tasa="modo"]').textContent()) === 'BCV', { mensaje: 'BCV' });
      assert.equal(await pg.evaluate(() => localStorage.getItem('velmora_modo_tasa_manual')), 'false');
      assert.equal(await pg.getAttribute('[data-tasa="refrescar"]', 'title'), 'Actualizar tasa');
      const antes = sim.veces('obtener_tasa_bcv');
      await pg.clock.runFor(300000);
      await esperarQue(() => sim.veces('obtener_tasa_bcv') === antes + 2, { mensaje: 'sondeo y refresco' });
    } finally {
      await p.cerrar();
    }
  });

  test('in manual mode the refresh button sends nothing, says why, and nothing polls', async () => {
    const sim = backendListo({ obtener_tasa_bcv: () => tasaInfo({ fuente: 'MANUAL' }) });
    const p = await abrirPagina(navegador, { origen: 'programa', backend: sim, reloj: INICIO });
    const pg = p.pagina;
    try {
      await esperarArranque(p, sim);
      await esperarQue(async () => (await pg.locator('[data-tasa="modo"]').textContent()) === 'MANUAL', { mensaje: 'MANUAL' });
      assert.equal(await pg.getAttribute('[data-tasa="refrescar"]', 'title'), 'Sincronización automática desactivada (Modo Manual)');
      assert.equal(await pg.getAttribute('[data-tasa="refrescar"]', 'aria-disabled'), 'true');
      // Marked unavailable, yet a click still reaches it and explains.
      await pg.click('[data-tasa="refrescar"]', { force: true });
      const aviso = pg.locator('[data-aviso="info"]');
      await aviso.waitFor();
      assert.equal(
        await aviso.locator('p').textContent(),
        'La tasa se encuentra en Modo Manual. Para actualizar automáticamente reactive la sincronización en el modal.',
      );
      // The click's call, if any, went in the same turn as the notice.
      await p.enCalma();
      assert.equal(sim.veces('forzar_actualizacion_tasa'), 0);
      const antes = sim.veces('obtener_tasa_bcv');
      await pg.clock.runFor(300000);
      await esperarQue(() => sim.veces('obtener_tasa_bcv') === antes + 1, { mensaje: 'solo el refresco del shell' });
      await p.enCalma();
      assert.equal(sim.veces('obtener_tasa_bcv'), antes + 1, 'no polling in manual mode');
    } finally {
      await p.cerrar();
    }
  });

  test('a refresh in automatic mode paints the forced rate', async () => {
    const sim = backendListo({ forzar_actualizacion_tasa: () => tasaInfo({ valor: '41.5' }) });
    const p = await abrirPagina(navegador, { origen: 'programa', backend: sim });
    try {
      await p.pagina.locator('[data-vista="caja"]').waitFor();
      await p.pagina.click('[data-tasa="refrescar"]');
      await esperarQue(async () => (await p.pagina.locator('[data-tasa="valor"]').textContent()) === '41,50', { mensaje: '41,50' });
      assert.equal(sim.veces('forzar_actualizacion_tasa'), 1);
    } finally {
      await p.cerrar();
    }
  });
});

describe('rate window', { skip: PUENTE_EXTERNO }, () => {
  test('a history of 12 rows in three pages of 5, 5 and 2', async () => {
    const sim = backendListo({ listar_historico_tasas: () => historico(12) });
    const p = await abrirPagina(navegador, { origen: 'programa', backend: sim });
    const pg = p.pagina;
    try {
      await pg.locator('[data-vista="caja"]').waitFor();
      await pg.click('[data-tasa="valor"]');
      const ventana = pg.locator('[data-ventana="tasa"]');
      await ventana.waitFor();
      const texto = await ventana.textContent();
      for (const t of ['TASA DE CAMBIO APLICADA', 'Historial cronológico, modo manual y referencia del BCV', 'SINCRONIZACIÓN BCV ACTIVA',
        'AUTOMÁTICO (BCV)', 'MANUAL (FIJA)', 'Ajustar Tasa Manualmente', 'Histórico de Actualizaciones (12)', 'Tasa aplicada: referencia BCV']) {
        assert.ok(texto.includes(t), t);
      }
      assert.equal(await ventana.locator('[data-tasa="vigente"]').textContent(), 'Bs. 40,25');
      const filas = ventana.locator('[data-tasa="historico"] li');
      const pagina = ventana.locator('[data-tasa="pagina"]');
      assert.equal(await filas.count(), 5);
      assert.equal(await pagina.textContent(), 'Pág. 1/3 (12 reg.)');
      assert.match(await filas.first().textContent(), /^Bs\. 1\.000,50 · Actualización/);
      assert.equal(await ventana.locator('[data-tasa="anterior"]').isDisabled(), true);
      assert.match(texto, /Mostrando 1-5/);
      await ventana.locator('[data-tasa="siguiente"]').click();
      await ventana.locator('[data-tasa="siguiente"]').click();
      assert.equal(await pagina.textContent(), 'Pág. 3/3 (12 reg.)');
      assert.equal(await filas.count(), 2);
      assert.equal(await ventana.locator('[data-tasa="siguiente"]').isDisabled(), true);
      assert.match(await ventana.textContent(), /Mostrando 11-12/);
      await ventana.getByRole('button', { name: 'CERRAR', exact: true }).click();
      assert.equal(await ventana.count(), 0);
    } finally {
      await p.cerrar();
    }
  });

  test('an empty history, and a failed one with its toast', async () => {
    const sim = backendListo({ listar_historico_tasas: () => { throw { message: 'sin <i>datos</i>', diagnosis: 'x' }; } });
    const p = await abrirPagina(navegador, { origen: 'programa', backend: sim });
    const pg = p.pagina;
    try {
      await pg.locator('[data-vista="caja"]').waitFor();
      await pg.click('[data-tasa="valor"]');
      await pg.locator('[data-ventana="tasa"]').waitFor();
      assert.match(await pg.locator('[data-ventana="tasa"]').textContent(), /Sin registros históricos previos\./);
      const aviso = pg.locator('[data-aviso="error"] p');
      await aviso.waitFor();
      assert.equal(await aviso.textContent(), 'No se pudo cargar el historico de tasas: {message:sin <i>datos</i>,diagnosis:x}');
      assert.equal(await pg.locator('[data-aviso="error"] i').count(), 0);
    } finally {
      await p.cerrar();
    }
  });

  test('a manual rate: asked, sent with two decimals, painted, window closed; back to BCV asks first', async () => {
    let actual = tasaInfo();
    const sim = backendListo({
      obtener_tasa_bcv: () => actual,
      fijar_tasa_manual: ({ tasa }) => {
        actual = tasaInfo({ valor: tasa, fuente: 'MANUAL' });
        return actual;
      },
      volver_a_bcv: () => {
        actual = tasaInfo({ valor: '40.2500' });
        return actual;
      },
    });
    const p = await abrirPagina(navegador, { origen: 'programa', backend: sim });
    const pg = p.pagina;
    try {
      await pg.locator('[data-vista="caja"]').waitFor();
      await pg.click('[data-tasa="valor"]');
      const ventana = pg.locator('[data-ventana="tasa"]');
      await ventana.waitFor();
      await ventana.locator('[data-tasa="campo-manual"]').fill('805.5');
      await ventana.getByRole('button', { name: 'MODIFICAR TASA' }).click();
      const dialogo = pg.locator('[data-dialogo]');
      await dialogo.waitFor();
      assert.match(await dialogo.textContent(), /MODIFICAR TASA DEL DÍA/);
      assert.match(await dialogo.textContent(), /¿Está seguro de que desea cambiar la tasa oficial del sistema a Bs\. 805,50\? Esta tasa afectará/);
      await dialogo.getByRole('button', { name: 'CONFIRMAR' }).click();
      await ventana.waitFor({ state: 'detached' });
      assert.deepEqual(sim.de('fijar_tasa_manual')[0].argumentos, { tasa: '805.50' });
      assert.equal(await pg.locator('[data-tasa="modo"]').textContent(), 'MANUAL');
      assert.equal(await pg.locator('[data-tasa="valor"]').textContent(), '805,50');
      assert.equal(await pg.evaluate(() => localStorage.getItem('velmora_modo_tasa_manual')), 'true');

      await pg.click('[data-tasa="valor"]');
      await ventana.waitFor();
      assert.match(await ventana.textContent(), /MODO MANUAL ACTIVO/);
      await ventana.locator('[data-modo="AUTOMÁTICO (BCV)"]').click();
      await dialogo.waitFor();
      assert.match(await dialogo.textContent(), /VOLVER A BCV/);
      await dialogo.getByRole('button', { name: 'CANCELAR' }).click();
      await p.enCalma();
      assert.equal(sim.veces('volver_a_bcv'), 0);
      await ventana.locator('[data-modo="AUTOMÁTICO (BCV)"]').click();
      await dialogo.getByRole('button', { name: 'CONFIRMAR' }).click();
      await esperarQue(async () => (await pg.locator('[data-tasa="modo"]').textContent()) === 'BCV', { mensaje: 'BCV' });
      assert.equal(sim.veces('volver_a_bcv'), 1);
      assert.match(await pg.locator('[data-aviso="info"]').last().textContent(), /Modo Automático activado/);
      assert.match(await ventana.textContent(), /SINCRONIZACIÓN BCV ACTIVA/);
    } finally {
      await p.cerrar();
    }
  });
});
