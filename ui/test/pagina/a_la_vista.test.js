// What a user needs stays in view and uncut at the window's normal and
// minimum sizes, over whatever back end the page talks to: the till's cashier
// chip with two cashiers, an open tab's actions beside its balance over a
// long product grid, the accounts' search hint, the catalogue's category
// filter and the backups' folder. Screenshots of each at both sizes.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { TAMANOS, abrirPagina, capturar, esperarQue, lanzarNavegador } from './arnes.js';
import { abrirPantalla, invocarEnPagina } from './ayudas_pantallas.js';
import { crearProducto, prepararCaja, skuUnico } from './caja_apoyo.js';
import { nombreUnico } from './inventario_apoyo.js';

let navegador;
before(async () => {
  navegador = await lanzarNavegador();
});
after(() => navegador?.close());

const CAJEROS = ['José Pérez', 'María González'];

/**
 * Whether a text is cut: an element whose content is wider than its box, or
 * an input's placeholder or a select's chosen option (which overflow
 * nothing) wider than the box less its padding.
 */
function cortes(pg, selectores) {
  return pg.evaluate((lista) => {
    const lienzo = document.createElement('canvas').getContext('2d');
    const ancho = (e, texto) => {
      const s = getComputedStyle(e);
      lienzo.font = `${s.fontStyle} ${s.fontWeight} ${s.fontSize} ${s.fontFamily}`;
      const espaciado = parseFloat(s.letterSpacing) || 0;
      return lienzo.measureText(texto).width + espaciado * texto.length;
    };
    const libre = (e, extra = 0) => {
      const s = getComputedStyle(e);
      return e.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight) - extra;
    };
    const cortados = [];
    for (const sel of lista) {
      const e = document.querySelector(sel);
      if (!e) {
        cortados.push(`${sel}: missing`);
        continue;
      }
      let cortado;
      if (e.tagName === 'INPUT') cortado = ancho(e, e.placeholder) > libre(e);
      // A select's arrow takes about a line's height on the right.
      else if (e.tagName === 'SELECT') cortado = ancho(e, e.selectedOptions[0]?.textContent ?? '') > libre(e);
      else cortado = [e, ...e.querySelectorAll('*')].some((x) => x.scrollWidth > x.clientWidth + 1);
      if (cortado) cortados.push(sel);
    }
    return cortados;
  }, selectores);
}

/**
 * Whether the element is wholly inside the window as it stands and nothing
 * (the top bar) covers its top or its bottom.
 */
const enVista = (pg, selector) =>
  pg.locator(selector).first().evaluate((e) => {
    const r = e.getBoundingClientRect();
    if (r.top < 0 || r.left < 0 || r.bottom > window.innerHeight || r.right > window.innerWidth) return false;
    const x = r.left + r.width / 2;
    return [r.top + 2, r.bottom - 2].every((y) => e.contains(document.elementFromPoint(x, y)));
  });

async function conTienda(tamano, cuerpo) {
  const p = await abrirPagina(navegador, { tamano });
  try {
    await p.pagina.locator('#nav-actions-desktop [data-pantalla="caja"]').waitFor();
    // The shift of two cashiers, whatever shift the back end already had.
    if (await invocarEnPagina(p.pagina, 'obtener_jornada_actual')) {
      await invocarEnPagina(p.pagina, 'asignar_operadores_turno', { operadores: CAJEROS });
    } else {
      await invocarEnPagina(p.pagina, 'abrir_jornada', { operador: CAJEROS[0], operadores: CAJEROS });
    }
    await cuerpo(p.pagina);
    assert.deepEqual(p.errores, []);
  } finally {
    await p.cerrar();
  }
}

describe('in view and uncut at both window sizes', () => {
  for (const [nombre, tamano] of Object.entries(TAMANOS)) {
    test(`till, accounts and inventory at ${nombre} size (${tamano.width}×${tamano.height})`, () =>
      conTienda(tamano, async (pg) => {
        // Enough products for the tab's product grid to run past the window.
        const skus = [];
        for (let i = 0; i < 12; i++) {
          skus.push(await crearProducto(pg, { sku: skuUnico('VIS'), nombre: nombreUnico(`Producto ${i}`), precioUsd: '1.00', stock: '50' }));
        }
        await prepararCaja(pg);
        // The chip is drawn again once the till has asked for the shift.
        const chip = pg.locator('[data-caja="cajero"]');
        await esperarQue(async () => (await chip.textContent()) === CAJEROS.join(', '), { mensaje: 'the two cashiers on the chip' });
        assert.deepEqual(await cortes(pg, ['[data-caja="cajero"]']), []);
        await capturar(pg, 'vista-caja');

        const cuenta = await invocarEnPagina(pg, 'abrir_cuenta', { etiqueta: nombreUnico('Mesa') });
        await invocarEnPagina(pg, 'agregar_consumo', { ventaId: cuenta.ventaId, sku: skus[0], cantidad: '2' });
        await abrirPantalla(pg, 'cuentas');
        assert.deepEqual(await cortes(pg, ['[data-cuentas="buscar"]']), []);
        await pg.fill('[data-cuentas="buscar"]', cuenta.ventaId);
        await pg.click(`[data-cuenta-fila="${cuenta.ventaId}"]`);
        await pg.locator(`[data-cuentas="detalle"][data-cuenta="${cuenta.ventaId}"]`).waitFor();
        // Scrolled to the settlement button, the balance it settles is in view beside it.
        await pg.locator('[data-detalle="liquidar"]').evaluate((e) => e.scrollIntoView({ block: 'end' }));
        assert.ok(await enVista(pg, '[data-cuentas="detalle"] [data-detalle="saldo"]'), 'the balance in view');
        assert.ok(await enVista(pg, '[data-detalle="liquidar"]'), 'the settlement beside the balance');
        assert.ok(await enVista(pg, '[data-detalle="abonar"]'), 'the payment on account beside the balance');
        await capturar(pg, 'vista-cuenta');

        await abrirPantalla(pg, 'inventario');
        await pg.locator('[data-inv="filtro-catalogo"]').waitFor();
        assert.deepEqual(await cortes(pg, ['[data-inv="filtro-catalogo"]']), []);
        await capturar(pg, 'vista-inventario');

        // The backups' folder, however long its path, wraps inside its card.
        await abrirPantalla(pg, 'panel');
        const respaldos = pg.locator('[data-seccion="respaldos"]');
        await respaldos.evaluate((e) => e.scrollIntoView({ block: 'end' }));
        assert.deepEqual(await cortes(pg, ['[data-seccion="respaldos"]']), []);
        await capturar(pg, 'vista-respaldos');
      }));
  }
});
