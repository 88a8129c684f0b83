// Screenshots of the inventory screen: its three tabs, the edit window, the
// batch window, a deletion question and the operator mode, at the window's
// normal and minimum sizes, each checked for anything past the window's width.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { PUENTE_EXTERNO, TAMANOS, abrirPagina, capturar, configDe, desbordes, lanzarNavegador } from './arnes.js';
import { TIENDA_CON_TASAS, abrirInventario, producto, tiendaSimulada } from './inventario_apoyo.js';

let navegador;
before(async () => {
  navegador = await lanzarNavegador();
});
after(() => navegador?.close());

async function foto(pg, nombre) {
  await pg.evaluate(() => document.fonts.ready);
  const d = await desbordes(pg);
  assert.deepEqual(d.fuera, [], `${nombre}: elements past the right edge`);
  assert.equal(d.scrollHorizontal, false, `${nombre}: horizontal scroll`);
  await capturar(pg, nombre);
}

for (const [nombre, tamano] of Object.entries(TAMANOS)) {
  test(`inventory at ${nombre} size (${tamano.width}×${tamano.height})`, { skip: PUENTE_EXTERNO }, async () => {
    let p = await abrirPagina(navegador, { ...TIENDA_CON_TASAS, tamano });
    let pg = p.pagina;
    try {
      await abrirInventario(pg);
      await pg.click('[data-inv="formulario-alta"] [data-campo="caja"]');
      await pg.click('[data-inv="formulario-alta"] [data-campo="paquete"]');
      await pg.click('[data-inv="formulario-alta"] [data-pres="agregar"]');
      await pg.fill('[data-inv="formulario-alta"] [data-campo="stock"]', '2.5');
      await pg.fill('[data-inv="formulario-alta"] [data-campo="nombre"]', 'Galletas de Avena');
      await pg.fill('[data-inv="formulario-alta"] [data-campo="costo"]', '1.20');
      await pg.evaluate(() => window.scrollTo(0, 0));
      await foto(pg, 'inventario-alta');
      await pg.click('[data-inv="guardar-producto"]');
      await foto(pg, 'inventario-alta-mensaje');
      await pg.click('[data-pestana="stock"]');
      await foto(pg, 'inventario-stock');
      await pg.click('[data-inv="repo-lista"] [data-producto="LIC-001"] [data-inv="eliminar"]');
      await pg.locator('[data-dialogo]').waitFor();
      await foto(pg, 'inventario-eliminar');
      await pg.locator('[data-dialogo]').getByRole('button', { name: 'CANCELAR' }).click();
      await pg.click('[data-pestana="ajustes"]');
      await foto(pg, 'inventario-ajustes');
      await pg.click('[data-pestana="alta"]');
      await pg.click('[data-inv="catalogo-lista"] [data-producto="LIC-002"] [data-inv="editar"]');
      await foto(pg, 'inventario-editar');
      await pg.click('[data-ventana="editar-producto"] [data-cerrar]');
      await pg.click('[data-inv="catalogo-lista"] [data-producto="PAN-001"] [data-inv="editar"]');
      await pg.click('[data-inv="gestionar-lotes"]');
      const v = pg.locator('[data-ventana="lotes-fefo"]');
      await v.locator('[data-inv="lotes-lista"] p:text-is("Sin lotes registrados para este producto.")').waitFor();
      await v.locator('[data-inv="lote-cantidad"]').fill('24');
      await v.locator('[data-inv="lote-vence"]').fill('2099-12-31');
      await v.locator('[data-inv="agregar-lote"]').click();
      await v.locator('[data-lote]').waitFor();
      await foto(pg, 'inventario-lotes');
    } finally {
      await p.cerrar();
    }

    const sim = tiendaSimulada({
      config: configDe({ tienePin: true, privacidadInventario: true }),
      categorias: [{ id: 'cat-v', nombre: 'Víveres' }],
      productos: [
        producto({ sku: 'A-1', nombre: 'Arroz Blanco Tipo I 1 kg', precioUsd: '1.30', stock: '80', categoriaId: 'cat-v' }),
        producto({ sku: 'C-1', nombre: 'Cerveza Pilsen 355 ml', precioUsd: '1.00', stock: '240', esCaja: true, unidadesPorCaja: 24 }),
      ],
    });
    p = await abrirPagina(navegador, { origen: 'programa', backend: sim, tamano });
    pg = p.pagina;
    try {
      await pg.locator('[data-vista="caja"]').waitFor();
      await pg.click('#nav-actions-desktop [data-pantalla="inventario"]');
      await pg.locator('[data-ventana="puerta-pin"]').getByRole('button', { name: 'VER CATÁLOGO (sin precios ni stock)' }).click();
      await pg.locator('[data-vista="inventario"][data-modo="operador"]').waitFor();
      await foto(pg, 'inventario-operador');
      await pg.click('[data-pestana="stock"]');
      await foto(pg, 'inventario-operador-stock');
    } finally {
      await p.cerrar();
    }
  });
}
