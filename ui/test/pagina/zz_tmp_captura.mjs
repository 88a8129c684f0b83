import { TAMANOS, abrirPagina, capturar, lanzarNavegador } from './arnes.js';
import { invocarEnPagina } from './ayudas_pantallas.js';
const nav = await lanzarNavegador();
for (const tamano of Object.values(TAMANOS)) {
  const p = await abrirPagina(nav, { tamano });
  const pg = p.pagina;
  await pg.locator('[data-vista="caja"]').waitFor();
  await invocarEnPagina(pg, 'crear_producto', { input: { sku: 'MALTA-1', nombre: 'Malta Polar 250 ml', precioUsd: '1.00', impuestoPct: '0', stockInicial: '48', pesable: false, perecedero: false, unidad: 'un', esCaja: true, unidadesPorCaja: 24, nombrePaquete: 'Caja x24', precioPaqueteUsd: '20.00' } });
  const caja = { nombre: 'Malta Polar' };
  await pg.click('#nav-actions-desktop [data-pantalla="inventario"]');
  await pg.fill('[data-inv="busqueda-catalogo"]', caja.nombre.toLowerCase());
  await pg.locator('[data-inv="catalogo-lista"] [data-producto] [data-inv="editar"]').first().click();
  await pg.locator('[data-ventana="editar-producto"]').waitFor();
  await capturar(pg, 'tmp-edicion');
  await p.cerrar();
}
await nav.close();
