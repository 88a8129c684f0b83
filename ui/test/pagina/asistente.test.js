// The first-run wizard over a back end whose business is not set up.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { PUENTE_EXTERNO, TAMANOS, abrirPagina, backendListo, capturar, configDe, esperarQue, lanzarNavegador } from './arnes.js';

const INICIO = new Date('2026-03-10T15:00:00Z');
let navegador;
before(async () => {
  navegador = await lanzarNavegador();
});
after(() => navegador?.close());

/** A back end that starts without a business and is set up by the wizard's commands. */
function backendSinNegocio(extra = {}) {
  let config = null;
  return backendListo({
    obtener_config: () => config,
    inicializar_negocio: ({ nombre, pinDueno, privacidadInventario }) => {
      if (pinDueno !== null && pinDueno.length < 6) {
        throw { message: 'PIN invalido', diagnosis: 'El "PIN" debe tener al menos 6 caracteres <b>' };
      }
      config = configDe({ nombre, tienePin: pinDueno !== null, privacidadInventario });
      return null;
    },
    restaurar_desde_archivo: ({ nombreArchivo }) => {
      if (!nombreArchivo.endsWith('.backup')) throw { message: 'Respaldo invalido', diagnosis: 'firma incorrecta' };
      config = configDe({ nombre: 'Restaurada', tienePin: true });
      return { version: 1, timestampUnix: 1, arboles: [], totalRegistros: 3, checksumSha256: 'x' };
    },
    cambiar_pin_dueno: () => {
      throw { message: 'La clave anterior no coincide.', diagnosis: '' };
    },
    ...extra,
  });
}

const sel = {
  nombre: '[data-asistente="nombre"]',
  pin: '[data-asistente="pin"]',
  error: '[data-asistente="error"]',
  enviar: '[data-asistente="enviar"]',
};

describe('first-run wizard', { skip: PUENTE_EXTERNO }, () => {
  test('refusals stay in the error line and send nothing', async () => {
    const sim = backendSinNegocio();
    const p = await abrirPagina(navegador, { origen: 'programa', backend: sim, reloj: INICIO });
    const pg = p.pagina;
    try {
      await pg.locator('[data-vista="asistente"]').waitFor();
      assert.equal(await pg.locator('[data-pantalla]').count(), 0);
      const error = pg.locator(sel.error);
      assert.equal(await error.isVisible(), false);

      await pg.fill(sel.nombre, '    ');
      await pg.click(sel.enviar);
      assert.equal(await error.textContent(), 'Escribe el nombre del negocio para continuar.');

      await pg.fill(sel.nombre, 'Bodega <i>La</i> Esquina');
      await pg.click(sel.enviar);
      assert.equal(await error.textContent(), 'Ingresa una clave para proteger el panel o selecciona la opción "DEJAR ABIERTO".');
      await p.enCalma();
      assert.equal(sim.veces('inicializar_negocio'), 0);

      // The back end's refusal arrives as its error record, shown as text without quotes.
      await pg.fill(sel.pin, '123');
      await pg.click(sel.enviar);
      await esperarQue(async () => (await error.textContent()).startsWith('{message'), { mensaje: 'rechazo' });
      assert.equal(await error.textContent(), '{message:PIN invalido,diagnosis:El PIN debe tener al menos 6 caracteres <b>}');
      assert.equal(await pg.locator(`${sel.error} b`).count(), 0);
      assert.equal(await pg.inputValue(sel.nombre), 'Bodega <i>La</i> Esquina', 'fields kept as typed');
      assert.equal(await pg.getAttribute(sel.pin, 'maxlength'), '16');
      assert.equal(await pg.getAttribute(sel.nombre, 'maxlength'), '64');
    } finally {
      await p.cerrar();
    }
  });

  for (const [nombre, tamano] of Object.entries(TAMANOS)) {
    test(`at ${nombre} size a refusal of Enter in the name field is brought into view`, async () => {
      const p = await abrirPagina(navegador, { origen: 'programa', backend: backendSinNegocio(), reloj: INICIO, tamano });
      const pg = p.pagina;
      try {
        await pg.locator('[data-vista="asistente"]').waitFor();
        // Enter in the first field sends the form from the top of the page.
        await pg.locator(sel.nombre).press('Enter');
        const error = pg.locator(sel.error);
        assert.equal(await error.textContent(), 'Escribe el nombre del negocio para continuar.');
        const visto = await error.evaluate((e) => {
          const r = e.getBoundingClientRect();
          const x = r.left + r.width / 2;
          return r.top >= 0 && r.bottom <= window.innerHeight && [r.top + 2, r.bottom - 2].every((y) => e.contains(document.elementFromPoint(x, y)));
        });
        assert.ok(visto, 'the error line in view');
        await capturar(pg, 'asistente-error');
      } finally {
        await p.cerrar();
      }
    });
  }

  test('switching tabs keeps the panel choice and clears typed text', async () => {
    const sim = backendSinNegocio();
    const p = await abrirPagina(navegador, { origen: 'programa', backend: sim, reloj: INICIO });
    const pg = p.pagina;
    try {
      await pg.locator('[data-vista="asistente"]').waitFor();
      await pg.fill(sel.nombre, 'Algo');
      await pg.click('[data-grupo="panel"][data-opcion="DEJAR ABIERTO"]');
      assert.equal(await pg.locator('[data-asistente="caja-pin"]').isVisible(), false);
      await pg.click('[data-pestana="restaurar"]');
      assert.equal(await pg.getAttribute('[data-grupo="panel"][data-opcion="DEJAR ABIERTO"]', 'aria-pressed'), 'true');
      assert.equal(await pg.locator('[data-asistente="caja-pin"]').isVisible(), false);
      await pg.click('[data-grupo="panel"][data-opcion="BLOQUEAR CON CLAVE"]');
      await pg.click('[data-pestana="nuevo"]');
      assert.equal(await pg.inputValue(sel.nombre), '');
      assert.equal(await pg.locator('[data-asistente="caja-pin"]').isVisible(), true);
    } finally {
      await p.cerrar();
    }
  });

  test('success opens the navigation and the till; one heartbeat every 5 s and one automatic backup', async () => {
    const sim = backendSinNegocio();
    const p = await abrirPagina(navegador, { origen: 'programa', backend: sim, reloj: INICIO });
    const pg = p.pagina;
    try {
      await pg.locator('[data-vista="asistente"]').waitFor();
      await pg.fill(sel.nombre, '  Licorería El Triunfo  ');
      await pg.click('[data-grupo="privacidad"][data-opcion="VISIBILIDAD TOTAL"]');
      await pg.click('[data-grupo="panel"][data-opcion="DEJAR ABIERTO"]');
      await pg.click(sel.enviar);
      await pg.locator('[data-vista="caja"]').waitFor();
      assert.deepEqual(sim.de('inicializar_negocio')[0].argumentos, {
        nombre: 'Licorería El Triunfo',
        rubros: 15,
        pinDueno: null,
        privacidadInventario: false,
      });
      assert.equal(await pg.locator('#nav-actions-desktop [data-pantalla]').count(), 7);
      assert.deepEqual(
        await pg.locator('#nav-actions-desktop [data-pantalla]').allTextContents(),
        ['CAJA', 'CUENTAS', 'VENTAS', 'INVENTARIO', 'PANEL', 'GUIA', 'BUSCADOR'],
      );
      assert.equal(await pg.getAttribute('#nav-actions-desktop [data-pantalla="caja"]', 'aria-current'), 'page');
      await esperarQue(() => sim.veces('auto_backup') === 1, { mensaje: 'auto_backup' });
      const latidos = sim.veces('latido');
      await pg.clock.runFor(5000);
      await esperarQue(() => sim.veces('latido') === latidos + 1, { mensaje: 'latido' });
      await pg.clock.runFor(10000);
      await esperarQue(() => sim.veces('latido') === latidos + 3, { mensaje: 'latidos' });
      await p.enCalma();
      assert.equal(sim.veces('latido'), latidos + 3, 'a second start adds no heartbeat');
      assert.equal(sim.veces('auto_backup'), 1);
    } finally {
      await p.cerrar();
    }
  });

  test('install from a backup: the file goes as Base64; a PIN the backup already has is kept', async () => {
    const sim = backendSinNegocio();
    const p = await abrirPagina(navegador, { origen: 'programa', backend: sim, reloj: INICIO });
    const pg = p.pagina;
    try {
      await pg.locator('[data-vista="asistente"]').waitFor();
      await pg.click('[data-pestana="restaurar"]');
      await pg.click(sel.enviar);
      assert.equal(await pg.locator(sel.error).textContent(), 'Selecciona un archivo de respaldo.');
      assert.equal(await pg.getAttribute('[data-asistente="archivo"]', 'accept'), '.backup');

      await pg.setInputFiles('[data-asistente="archivo"]', { name: 'velmi_1.bin', mimeType: 'application/octet-stream', buffer: Buffer.from('no') });
      assert.match(await pg.locator('[data-asistente="archivo-elegido"]').textContent(), /velmi_1\.binSHA-256 OK/);
      await pg.click(sel.enviar);
      assert.equal(await pg.locator(sel.error).textContent(), 'Ingresa una clave para el panel en este terminal o selecciona "DEJAR ABIERTO".');
      await pg.fill(sel.pin, '246810');
      await pg.click(sel.enviar);
      await esperarQue(async () => (await pg.locator(sel.error).textContent()).includes('Respaldo invalido'), { mensaje: 'rechazo' });
      assert.equal(await pg.locator('[data-vista="asistente"]').count(), 1);

      const bytes = Buffer.from([0x56, 0x4c, 0x4d, 0x00, 0xff, 0x10]);
      await pg.setInputFiles('[data-asistente="archivo"]', { name: 'velmi_1773154800.backup', mimeType: 'application/octet-stream', buffer: bytes });
      await pg.click(sel.enviar);
      await pg.locator('[data-vista="caja"]').waitFor();
      const restaurar = sim.de('restaurar_desde_archivo').at(-1).argumentos;
      assert.deepEqual(restaurar, { contenidoBase64: bytes.toString('base64'), nombreArchivo: 'velmi_1773154800.backup' });
      assert.deepEqual(sim.de('cambiar_pin_dueno')[0].argumentos, { pinAnterior: '', pinNuevo: '246810' });
      assert.ok(p.consola.some((m) => m.tipo === 'warning' && m.texto.startsWith('No se pudo fijar la nueva clave del panel')));
    } finally {
      await p.cerrar();
    }
  });
});
