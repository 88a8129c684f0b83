// The start of the page: heartbeat, rate refreshes, configuration, the one
// automatic backup, and the program's origin that never falls back to the
// sample shop.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  PUENTE_EXTERNO, abrirPagina, backendListo, esperarArranque, esperarQue, lanzarNavegador, tasaInfo,
} from './arnes.js';
import { TEXTO_DISCO_LLENO } from '../../src/componentes/aviso_disco_lleno.js';

const INICIO = new Date('2026-03-10T15:00:00Z');

/** The page's clock stands at INICIO until a test moves it; a stored "now" lies within its first seconds. */
function cercaDelInicio(texto) {
  const t = Number(texto);
  assert.ok(t >= INICIO.getTime() && t < INICIO.getTime() + 10000, `${texto} near ${INICIO.getTime()}`);
}

const tasaDeTrabajo = async (p) => Number(await p.pagina.evaluate(() => document.body.dataset.tasaTrabajo));
let navegador;
before(async () => {
  navegador = await lanzarNavegador();
});
after(() => navegador?.close());

describe('start sequence on a fake clock', { skip: PUENTE_EXTERNO }, () => {
  test('heartbeat every 5 s, rate every 300 s, one automatic backup, the till opened', async () => {
    const sim = backendListo();
    const p = await abrirPagina(navegador, { origen: 'programa', backend: sim, reloj: INICIO });
    try {
      await p.pagina.locator('#nav-actions-desktop [data-pantalla="caja"]').waitFor();
      await esperarQue(() => sim.veces('auto_backup') === 1, { mensaje: 'auto_backup' });
      await esperarArranque(p, sim);
      assert.equal(sim.veces('latido'), 1);
      assert.equal(sim.veces('obtener_config'), 1);
      assert.deepEqual(sim.de('auto_backup')[0].argumentos, { directorio: '/tmp/respaldos', maxBackups: 5 });
      assert.equal(sim.veces('listar_productos'), 1);
      const tasaAlInicio = sim.veces('obtener_tasa_bcv');
      // widget, shell refresh before the configuration, shell refresh after the till
      assert.equal(tasaAlInicio, 3);
      cercaDelInicio(await p.pagina.evaluate(() => localStorage.getItem('velmora_ultimo_auto_backup_ts')));
      assert.equal(await tasaDeTrabajo(p), 40.25);

      for (let i = 2; i <= 4; i++) {
        await p.pagina.clock.runFor(5000);
        await esperarQue(() => sim.veces('latido') === i, { mensaje: `latido ${i}` });
      }
      await p.pagina.clock.runFor(300000 - 15000);
      await esperarQue(() => sim.veces('obtener_tasa_bcv') === tasaAlInicio + 2, { mensaje: 'tasa a los 300 s' });
      await esperarQue(() => sim.veces('latido') === 61, { mensaje: 'latido a los 300 s' });
      await p.enCalma();
      assert.equal(sim.veces('latido'), 61);
      // widget poll and shell refresh, once each
      assert.equal(sim.veces('obtener_tasa_bcv'), tasaAlInicio + 2);
      assert.equal(sim.veces('auto_backup'), 1);
      assert.deepEqual(p.errores, []);
    } finally {
      await p.cerrar();
    }
  });

  const hora = 3600 * 1000;
  const casosRespaldo = [
    ['no stored time', null, 1],
    ['twenty minutes ago', INICIO.getTime() - hora / 3, 0],
    ['an hour ago', INICIO.getTime() - hora, 1],
    ['not a number', 'ayer', 1],
    ['a day in the future', INICIO.getTime() + 24 * hora, 1],
  ];
  for (const [nombre, guardado, esperado] of casosRespaldo) {
    test(`automatic backup with the last one ${nombre}: ${esperado}`, async () => {
      const sim = backendListo();
      const p = await abrirPagina(navegador, {
        origen: 'programa',
        backend: sim,
        reloj: INICIO,
        almacenamiento: guardado === null ? null : { velmora_ultimo_auto_backup_ts: String(guardado) },
      });
      try {
        // The backup is asked for before the till's start, and the start
        // ends with a rate refresh: after it, a backup that is due is on its way.
        await esperarArranque(p, sim);
        if (esperado) {
          await esperarQue(() => sim.veces('auto_backup') === 1, { mensaje: 'auto_backup' });
          await p.enCalma();
        }
        assert.equal(sim.veces('auto_backup'), esperado);
        assert.equal(sim.veces('get_backup_dir'), esperado);
        if (esperado) {
          cercaDelInicio(await p.pagina.evaluate(() => localStorage.getItem('velmora_ultimo_auto_backup_ts')));
        }
      } finally {
        await p.cerrar();
      }
    });
  }

  test('a failed automatic backup stores nothing and warns in the console', async () => {
    const sim = backendListo({ auto_backup: () => { throw { message: 'disco lleno', diagnosis: 'libera espacio' }; } });
    const p = await abrirPagina(navegador, { origen: 'programa', backend: sim, reloj: INICIO });
    try {
      await esperarQue(() => p.consola.some((m) => m.texto.startsWith('[Backup] Auto-backup falló:')), { mensaje: 'aviso' });
      assert.equal(await p.pagina.evaluate(() => localStorage.getItem('velmora_ultimo_auto_backup_ts')), null);
    } finally {
      await p.cerrar();
    }
  });

  const AVISO = 'DISCO LLENO: no queda espacio para guardar.';
  const casosAlmacen = [
    ['a store opened read-only on a full disk', { estado_almacen: () => ({ soloLectura: true, aviso: AVISO }) }, AVISO],
    ['the same without a text of its own', { estado_almacen: () => ({ soloLectura: true, aviso: null }) }, TEXTO_DISCO_LLENO],
    ['a store with space', { estado_almacen: () => ({ soloLectura: false, aviso: null }) }, null],
    ['a back end that does not know the question', {}, null],
  ];
  for (const [nombre, extra, esperado] of casosAlmacen) {
    test(`${nombre}: ${esperado === null ? 'no notice' : 'a notice under the top bar on every screen'}`, async () => {
      const sim = backendListo(extra);
      const p = await abrirPagina(navegador, { origen: 'programa', backend: sim, reloj: INICIO });
      try {
        const pg = p.pagina;
        await pg.locator('[data-vista="caja"]').waitFor();
        await esperarQue(() => sim.veces('estado_almacen') === 1, { mensaje: 'estado_almacen' });
        const franja = pg.locator('#barra-superior [data-aviso="disco-lleno"]');
        if (esperado === null) {
          await p.enCalma();
          assert.equal(await franja.count(), 0);
        } else {
          await franja.waitFor();
          assert.equal(await franja.textContent(), esperado);
          assert.equal(await franja.getAttribute('role'), 'alert');
          await pg.click('#nav-actions-desktop [data-pantalla="guia"]');
          await pg.locator('[data-vista="guia"]').waitFor();
          assert.equal(await franja.count(), 1);
        }
        assert.deepEqual(p.errores, []);
      } finally {
        await p.cerrar();
      }
    });
  }

  test('a disk that fills during work: the notice at the refusal, gone once the store writes again', async () => {
    let soloLectura = false;
    const sim = backendListo({
      estado_almacen: () => ({ soloLectura, aviso: soloLectura ? AVISO : null }),
      auto_backup: () => {
        soloLectura = true;
        throw { message: 'almacenamiento', diagnosis: 'El disco está lleno: no se pudo guardar nada.' };
      },
    });
    const p = await abrirPagina(navegador, { origen: 'programa', backend: sim, reloj: INICIO });
    try {
      const pg = p.pagina;
      const franja = pg.locator('#barra-superior [data-aviso="disco-lleno"]');
      await franja.waitFor();
      assert.equal(await franja.textContent(), AVISO);
      await p.enCalma();
      const preguntas = sim.veces('estado_almacen');
      // Still full at the next heartbeat: the notice stays.
      await pg.clock.runFor(5000);
      await esperarQue(() => sim.veces('estado_almacen') === preguntas + 1, { mensaje: 'estado_almacen' });
      await p.enCalma();
      assert.equal(await franja.count(), 1);
      // Space again: the heartbeat's question finds the store writing.
      soloLectura = false;
      await pg.clock.runFor(5000);
      await franja.waitFor({ state: 'detached' });
      // No notice, no more questions.
      await pg.clock.runFor(5000);
      await esperarQue(() => sim.veces('latido') >= 4, { mensaje: 'latido' });
      await p.enCalma();
      assert.equal(sim.veces('estado_almacen'), preguntas + 2);
    } finally {
      await p.cerrar();
    }
  });
});

describe('under the program origin the page never uses the sample shop', { skip: PUENTE_EXTERNO }, () => {
  test('no bridge: the error shows and the page waits; the bridge appears and the start goes on', async () => {
    const sim = backendListo({ obtener_config: () => null });
    const p = await abrirPagina(navegador, { origen: 'programa', backend: sim, puenteAlInicio: false, reloj: INICIO });
    try {
      await p.pagina.clock.runFor(100 * 50 + 100);
      const caja = p.pagina.locator('[data-shell="error"]');
      await caja.waitFor();
      assert.match(await caja.textContent(), /Sin conexión con el programa/);
      await p.pagina.clock.runFor(20000);
      assert.equal(await p.pagina.locator('[data-pantalla]').count(), 0, 'no navigation over sample data');
      assert.equal(await p.pagina.locator('[data-vista]').count(), 0);
      assert.equal(await p.pagina.evaluate(() => localStorage.getItem('velmora_demo_universal_v1')), null);
      await p.instalarPuente();
      await p.pagina.clock.runFor(100);
      await p.pagina.locator('[data-vista="asistente"]').waitFor();
      assert.equal(await caja.count(), 0);
      assert.ok(sim.veces('latido') >= 1);
    } finally {
      await p.cerrar();
    }
  });

  test('a configuration that cannot be read is shown and asked again until the back end answers', async () => {
    let listo = false;
    const sim = backendListo({
      obtener_config: () => {
        if (!listo) throw 'Command obtener_config not found';
        return null;
      },
    });
    const p = await abrirPagina(navegador, { origen: 'programa', backend: sim, reloj: INICIO });
    try {
      const caja = p.pagina.locator('[data-shell="error"]');
      await caja.waitFor();
      assert.equal(await caja.locator('p').textContent(), 'No se pudo cargar la configuración: Command obtener_config not found');
      const antes = sim.veces('obtener_config');
      await p.pagina.clock.runFor(3000);
      await esperarQue(() => sim.veces('obtener_config') === antes + 1, { mensaje: 'reintento' });
      // The refusal taken in, the page's next pause is on its clock.
      await p.enCalma();
      listo = true;
      await p.pagina.clock.runFor(3000);
      await p.pagina.locator('[data-vista="asistente"]').waitFor();
      assert.equal(await caja.count(), 0);
    } finally {
      await p.cerrar();
    }
  });

  test('a command error record reaches the error box with both fields and no double quotes', async () => {
    const sim = backendListo({
      listar_productos: () => {
        throw { message: 'Fallo "grave" <b>x</b>', diagnosis: 'Fallo del almacenamiento local embebido (Kovra)' };
      },
    });
    const p = await abrirPagina(navegador, { origen: 'programa', backend: sim, reloj: INICIO });
    try {
      const caja = p.pagina.locator('[data-shell="error"] p');
      await caja.waitFor();
      assert.equal(
        await caja.textContent(),
        '{message:Fallo grave <b>x</b>,diagnosis:Fallo del almacenamiento local embebido (Kovra)}',
      );
      assert.equal(await p.pagina.locator('[data-shell="error"] b').count(), 0);
    } finally {
      await p.cerrar();
    }
  });
});

// The sample shop's own use of the public rate: not there behind a real back end.
describe('public dollar-rate query', { skip: PUENTE_EXTERNO }, () => {
  const estadoDemo = (p) => p.pagina.evaluate(() => JSON.parse(localStorage.getItem('velmora_demo_universal_v1') ?? 'null'));

  test('sample shop: a valid answer becomes the rate and is announced', async () => {
    const p = await abrirPagina(navegador, { tasaPublica: 36.5 });
    try {
      await esperarQue(async () => (await estadoDemo(p))?.tasaActual?.valor === '36.5000', { mensaje: 'estado' });
      const estado = await estadoDemo(p);
      assert.equal(estado.historicoTasas[0].motivo, 'Sincronización BCV en vivo');
      assert.match(estado.historicoTasas[0].fechaHora, /^Hoy, \d{1,2}:\d{2} [ap]\. m\.$/);
      assert.ok((await p.pagina.evaluate(() => window.__eventosTasa)).includes(36.5));
      await p.pagina.locator('[data-tasa="refrescar"]').click();
      await esperarQue(async () => (await p.pagina.locator('[data-tasa="valor"]').textContent()) === '36,50', { mensaje: 'indicador' });
      assert.equal(await tasaDeTrabajo(p), 36.5);
    } finally {
      await p.cerrar();
    }
  });

  for (const [nombre, respuesta] of [['0', 0], ['HTTP 500', { estado: 500 }], ['no network', undefined]]) {
    test(`sample shop: an answer of ${nombre} changes nothing`, async () => {
      const p = await abrirPagina(navegador, { tasaPublica: respuesta });
      try {
        await p.pagina.locator('[data-vista="caja"]').waitFor();
        await esperarQue(() => p.consultasTasa.length === 1, { mensaje: 'consulta' });
        await esperarQue(async () => (await p.pagina.locator('[data-tasa="valor"]').textContent()) === '807,39', { mensaje: 'indicador' });
        await esperarQue(async () => (await p.tasaPublica()).atendidas === 1, { mensaje: 'the answer taken in' });
        assert.equal(await estadoDemo(p), null);
        assert.ok((await p.pagina.evaluate(() => window.__eventosTasa)).every((v) => v === 807.39));
        assert.equal(await tasaDeTrabajo(p), 807.39);
      } finally {
        await p.cerrar();
      }
    });
  }

  test('sample shop: a service that hangs is given up after its time-out', async () => {
    const p = await abrirPagina(navegador, { tasaPublica: 'colgada', reloj: INICIO });
    const fallidas = [];
    p.pagina.on('requestfailed', (r) => fallidas.push(r.url()));
    try {
      await p.pagina.locator('[data-vista="caja"]').waitFor();
      await esperarQue(() => p.consultasTasa.length === 1, { mensaje: 'consulta' });
      await p.pagina.clock.runFor(7000);
      // Given up, the query's signal would be raised by now.
      assert.equal((await p.tasaPublica()).abandonadas, 0);
      assert.equal(fallidas.length, 0);
      await p.pagina.clock.runFor(1500);
      await esperarQue(() => fallidas.length === 1, { mensaje: 'consulta abandonada' });
      assert.equal(await estadoDemo(p), null);
      assert.equal(await p.pagina.locator('[data-tasa="valor"]').textContent(), '807,39');
    } finally {
      await p.cerrar();
    }
  });

  test('with the bridge the public rate never becomes the working rate', { skip: PUENTE_EXTERNO }, async () => {
    const sim = backendListo();
    const p = await abrirPagina(navegador, { origen: 'programa', backend: sim, tasaPublica: 36.5 });
    try {
      await esperarQue(async () => (await estadoDemo(p))?.tasaActual?.valor === '36.5000', { mensaje: 'estado de muestra' });
      await esperarQue(async () => (await p.tasaPublica()).atendidas === 1, { mensaje: 'the answer taken in' });
      await esperarArranque(p, sim);
      assert.equal(await tasaDeTrabajo(p), 40.25);
      assert.ok(!(await p.pagina.evaluate(() => window.__eventosTasa)).includes(36.5));
      assert.equal(await p.pagina.locator('[data-tasa="valor"]').textContent(), '40,25');
    } finally {
      await p.cerrar();
    }
  });

  test('a back-end rate of 0 never becomes the working rate', { skip: PUENTE_EXTERNO }, async () => {
    let tasa = tasaInfo({ valor: '41.00' });
    const sim = backendListo({ obtener_tasa_bcv: () => tasa });
    const p = await abrirPagina(navegador, { origen: 'programa', backend: sim, reloj: INICIO });
    try {
      await esperarArranque(p, sim);
      await esperarQue(async () => (await tasaDeTrabajo(p)) === 41, { mensaje: 'tasa' });
      tasa = tasaInfo({ valor: '0' });
      const antes = sim.veces('obtener_tasa_bcv');
      await p.pagina.clock.runFor(300000);
      await esperarQue(async () => (await p.pagina.locator('[data-tasa="valor"]').textContent()) === '--', { mensaje: '--' });
      // The indicator's poll and the shell's refresh, both answered 0 and taken in.
      await esperarQue(() => sim.veces('obtener_tasa_bcv') === antes + 2, { mensaje: 'the two rate calls at 300 s' });
      await p.enCalma();
      assert.equal(await tasaDeTrabajo(p), 41);
    } finally {
      await p.cerrar();
    }
  });
});
