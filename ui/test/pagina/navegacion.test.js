// Navigation with the owner-PIN gates, the context menu, the recovery window
// and the guide.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { PUENTE_EXTERNO, abrirPagina, backendListo, configDe, esperarArranque, esperarQue, lanzarNavegador } from './arnes.js';

let navegador;
before(async () => {
  navegador = await lanzarNavegador();
});
after(() => navegador?.close());

const boton = (pg, pantalla) => pg.locator(`#nav-actions-desktop [data-pantalla="${pantalla}"]`);

describe('owner-PIN gates', { skip: PUENTE_EXTERNO }, () => {
  const casos = [
    // privacidadInventario, screen, asks, heading, text
    [false, 'inventario', false],
    [false, 'cuentas', false],
    [false, 'guia', false],
    [false, 'buscador', false],
    [false, 'ventas', true, 'ACCESO RESTRINGIDO', 'El historial de jornadas requiere la clave administrativa.'],
    [false, 'panel', true, 'ACCESO DUEÑO(A)', 'Ingresa la clave de administración.'],
    [true, 'inventario', true, 'ACCESO RESTRINGIDO', 'El inventario requiere la clave administrativa.'],
  ];

  test('which screens ask for the PIN when one is set', async () => {
    for (const privacidad of [false, true]) {
      const sim = backendListo({}, { config: configDe({ tienePin: true, privacidadInventario: privacidad }) });
      const p = await abrirPagina(navegador, { origen: 'programa', backend: sim });
      const pg = p.pagina;
      try {
        await pg.locator('[data-vista="caja"]').waitFor();
        for (const [priv, pantalla, pide, titulo, texto] of casos) {
          if (priv !== privacidad) continue;
          await boton(pg, pantalla).click();
          if (pide) {
            const puerta = pg.locator('[data-ventana="puerta-pin"]');
            await puerta.waitFor();
            assert.equal(await puerta.locator('h2').textContent(), titulo, pantalla);
            assert.equal(await puerta.locator('p').first().textContent(), texto);
            await puerta.getByRole('button', { name: 'CANCELAR' }).click();
            assert.equal(await puerta.count(), 0);
          } else {
            await pg.locator(`[data-vista="${pantalla}"]`).waitFor();
            assert.equal(await boton(pg, pantalla).getAttribute('aria-current'), 'page');
            assert.ok((await boton(pg, pantalla).getAttribute('class')).includes('bg-brand-yellow'));
          }
        }
      } finally {
        await p.cerrar();
      }
    }
  });

  test('a wrong PIN keeps the gate open; Enter submits; the right one opens the screen', async () => {
    const sim = backendListo({}, { config: configDe({ tienePin: true }) });
    const p = await abrirPagina(navegador, { origen: 'programa', backend: sim });
    const pg = p.pagina;
    try {
      await pg.locator('[data-vista="caja"]').waitFor();
      await boton(pg, 'ventas').click();
      const puerta = pg.locator('[data-ventana="puerta-pin"]');
      const campo = puerta.locator('[data-puerta="pin"]');
      assert.equal(await campo.getAttribute('type'), 'password');
      assert.equal(await campo.getAttribute('inputmode'), 'numeric');
      await campo.pressSequentially('12345678901234567');
      assert.equal((await campo.inputValue()).length, 16);
      await puerta.getByRole('button', { name: 'ENTRAR' }).click();
      await puerta.locator('[data-puerta="error"]:not(.hidden)').waitFor();
      assert.equal(await puerta.locator('[data-puerta="error"]').textContent(), 'Clave incorrecta.');
      assert.equal(await pg.locator('[data-vista="ventas"]').count(), 0);
      await campo.fill('246810');
      await campo.press('Enter');
      await pg.locator('[data-vista="ventas"]').waitFor();
      assert.equal(await puerta.count(), 0);
      assert.deepEqual(sim.de('validar_pin_dueno').map((l) => l.argumentos.pin), ['1234567890123456', '246810']);
    } finally {
      await p.cerrar();
    }
  });

  test('the restricted catalogue opens without the PIN', async () => {
    const sim = backendListo({}, { config: configDe({ tienePin: true, privacidadInventario: true }) });
    const p = await abrirPagina(navegador, { origen: 'programa', backend: sim });
    const pg = p.pagina;
    try {
      await pg.locator('[data-vista="caja"]').waitFor();
      await boton(pg, 'inventario').click();
      await pg.getByRole('button', { name: 'VER CATÁLOGO (sin precios ni stock)' }).click();
      await pg.locator('[data-vista="inventario"][data-modo="operador"]').waitFor();
      assert.match(await pg.locator('[data-vista="inventario"]').textContent(), /MODO OPERADOR — Precios y stock ocultos\./);
      await p.enCalma();
      assert.equal(sim.veces('validar_pin_dueno'), 0);
    } finally {
      await p.cerrar();
    }
  });
});

describe('page shell', () => {
  test('the context menu never opens', async () => {
    const p = await abrirPagina(navegador);
    try {
      await p.pagina.locator('[data-vista="caja"]').waitFor();
      const cancelado = await p.pagina.evaluate(() => {
        const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
        return !document.getElementById('app-root').dispatchEvent(e);
      });
      assert.equal(cancelado, true);
    } finally {
      await p.cerrar();
    }
  });

  test('the first script error shows the recovery window once', async () => {
    const p = await abrirPagina(navegador);
    const pg = p.pagina;
    try {
      await pg.locator('[data-vista="caja"]').waitFor();
      await pg.evaluate(() => setTimeout(() => { throw new Error('fallo de prueba'); }));
      const ventana = pg.locator('[data-shell="recuperacion"]');
      await ventana.waitFor();
      assert.match(await ventana.textContent(), /LA INTERFAZ TUVO UN PROBLEMA/);
      await ventana.getByRole('button', { name: 'SEGUIR' }).click();
      await pg.evaluate(() => setTimeout(() => { throw new Error('otro fallo'); }));
      // The shell's error handler ran in the task that threw, which has
      // ended before the page takes the count below.
      await esperarQue(() => p.errores.length === 2, { mensaje: 'dos errores' });
      assert.equal(await ventana.count(), 0);
    } finally {
      await p.cerrar();
    }
  });

  test('the sample shop opens at once without the wizard; older keys go at each load', { skip: PUENTE_EXTERNO }, async () => {
    const p = await abrirPagina(navegador);
    const pg = p.pagina;
    try {
      await pg.locator('[data-vista="caja"]').waitFor();
      assert.equal(await pg.locator('[data-vista="asistente"]').count(), 0);
      assert.match(await pg.locator('[data-vista="caja"]').textContent(), /11 productos/);
      await pg.evaluate(() => localStorage.setItem('velmora_demo_licoreria_v2', 'viejo'));
      await pg.reload();
      await pg.locator('[data-vista="caja"]').waitFor();
      assert.equal(await pg.evaluate(() => localStorage.getItem('velmora_demo_licoreria_v2')), null);
    } finally {
      await p.cerrar();
    }
  });
});

describe('operating guide', { skip: PUENTE_EXTERNO }, () => {
  test('the same manual at each opening, without a single command', async () => {
    const sim = backendListo();
    const p = await abrirPagina(navegador, { origen: 'programa', backend: sim });
    const pg = p.pagina;
    try {
      await esperarArranque(p, sim);
      // The accounts screen opened in between loads its own lists; the guide asks nothing.
      const ajenas = (l) => !['latido', 'listar_cuentas', 'listar_productos'].includes(l.comando);
      const antes = sim.llamadas.filter(ajenas).length;
      await boton(pg, 'guia').click();
      const guia = pg.locator('[data-vista="guia"]');
      await guia.waitFor();
      const primera = await guia.innerHTML();
      await boton(pg, 'cuentas').click();
      await boton(pg, 'guia').click();
      await guia.waitFor();
      await p.enCalma();
      assert.equal(await guia.innerHTML(), primera);
      assert.equal(sim.llamadas.filter(ajenas).length, antes);
      assert.match(await guia.textContent(), /Manual de Procedimientos y Operación Comercial/);
      assert.equal(await guia.locator('[data-guia="seccion"]').count(), 7);
      assert.deepEqual(
        await guia.locator('[data-guia="modulos"] > div > p:nth-child(2)').allTextContents(),
        ['CAJA', 'CUENTAS', 'VENTAS', 'INVENTARIO', 'PANEL'],
      );
    } finally {
      await p.cerrar();
    }
  });
});
