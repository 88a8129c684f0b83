// Support of the inventory page tests: opening the screen, its fields by name,
// and a small simulated shop behind the program's bridge.

import { BackendSimulado, ESPERA_MS, configDe, tasaInfo } from './arnes.js';

/** The tax rates a business starts with in the program, for the sample shop to hold too. */
export const TASAS_DE_ARRANQUE = [
  { id: 'IVA-0', nombre: 'Exento', porcentaje: '0' },
  { id: 'IVA-16', nombre: 'Regular (16%)', porcentaje: '16' },
  { id: 'IVA-8', nombre: 'Bajo (8%)', porcentaje: '8' },
];

/** The sample shop with the program's starting tax rates (the real back end has them already). */
export const TIENDA_CON_TASAS = {
  almacenamiento: { velmora_demo_universal_v1: JSON.stringify({ tasasImpuestos: TASAS_DE_ARRANQUE }) },
};

/** A tag no earlier run has used (the real back end keeps what the page tests create). */
export const marcaUnica = () => `${Date.now().toString(36)}${Math.floor(Math.random() * 1296).toString(36)}`.toUpperCase();

/** A name no earlier run has used: `prefijo` and a tag of its own. */
export function nombreUnico(prefijo) {
  return `${prefijo} ${marcaUnica()}`.toUpperCase();
}

export async function abrirInventario(pg) {
  await pg.locator('[data-vista="caja"]').waitFor();
  await pg.click('#nav-actions-desktop [data-pantalla="inventario"]');
  await pg.locator('[data-vista="inventario"]').waitFor();
}

export const campoAlta = (pg, nombre) => pg.locator(`[data-inv="formulario-alta"] [data-campo="${nombre}"]`);
export const campoEdicion = (pg, nombre) => pg.locator(`[data-ventana="editar-producto"] [data-campo="${nombre}"]`);
export const mensajeAlta = (pg) => pg.locator('[data-inv="mensaje-alta"]');
export const avisos = (pg, tipo) => pg.locator(`#pila-avisos [data-aviso="${tipo}"] p`);

/** Ticks or clears a checkbox of the new-product form. */
export async function marcar(pg, nombre, valor = true) {
  const caja = campoAlta(pg, nombre);
  if ((await caja.isChecked()) !== valor) await caja.click();
}

/**
 * Saves the new-product form and answers the text its message line is given.
 * The screen redraws the form, message line and all, a moment after a
 * successful save, on the page's own timer; a page starved of the processor
 * may draw no frame in that moment, so a look at the line, however often,
 * could miss the text. It is caught instead by an observer set before the
 * click: the text is written in the task that ends the save, and an
 * observer's callback runs before any later task, the redraw's included.
 */
export async function guardarAlta(pg) {
  await pg.evaluate(() => {
    const linea = document.querySelector('[data-inv="mensaje-alta"]');
    window.__mensajeAlta = new Promise((dado) => {
      const observador = new MutationObserver(() => {
        if (!linea.textContent) return;
        observador.disconnect();
        dado(linea.textContent);
      });
      observador.observe(linea, { childList: true, characterData: true, subtree: true });
    });
  });
  await pg.click('[data-inv="guardar-producto"]');
  let plazo;
  const agotado = new Promise((_, rechazar) => {
    plazo = setTimeout(() => rechazar(new Error(`Tiempo agotado tras ${ESPERA_MS} ms esperando el mensaje del alta`)), ESPERA_MS);
  });
  try {
    return await Promise.race([pg.evaluate(() => window.__mensajeAlta), agotado]);
  } finally {
    clearTimeout(plazo);
  }
}

/** The catalogue row or stock card of a product, found by the list's search. */
export async function buscarEnCatalogo(pg, texto) {
  await pg.fill('[data-inv="busqueda-catalogo"]', texto);
  return pg.locator('[data-inv="catalogo-lista"] [data-producto]');
}

export async function buscarEnDeposito(pg, texto) {
  await pg.fill('[data-inv="busqueda-repo"]', texto);
  return pg.locator('[data-inv="repo-lista"] [data-producto]');
}

export function producto(p) {
  return { impuestoPct: '0', stock: '10', capacidades: 1, unidad: 'un', ...p };
}

/**
 * A shop behind the simulated bridge: categories, tax rates, products and
 * batches in memory, the list commands answering them and the changes
 * applied, so that the screen redraws what it would see. `fallos` maps a
 * command to the rejection it answers.
 */
export function tiendaSimulada({ productos = [], categorias = [], tasas = TASAS_DE_ARRANQUE, lotes = [], config = configDe(), fallos = {}, extra = {} } = {}) {
  const t = { productos: [...productos], categorias: [...categorias], tasas: [...tasas], lotes: [...lotes] };
  const buscar = (sku) => t.productos.find((p) => p.sku === String(sku).trim().toUpperCase());
  const mover = (sku, cantidad, signo) => {
    const p = buscar(sku);
    p.stock = String(Number(p.stock) + signo * Number(cantidad));
    return p.stock;
  };
  const manejadores = {
    obtener_config: () => config,
    obtener_tasa_bcv: () => tasaInfo(),
    listar_historico_tasas: () => [],
    get_backup_dir: () => null,
    validar_pin_dueno: ({ pin }) => pin === '246810',
    listar_productos: () => t.productos,
    listar_categorias: () => t.categorias,
    listar_tasas_impuestos: () => t.tasas,
    obtener_semaforo_stock: () => ({ rojoMax: 5, amarilloMax: 15 }),
    listar_lotes: () => t.lotes,
    crear_producto: ({ input }) => {
      t.productos.push({ ...input, stock: input.stockInicial });
      return null;
    },
    actualizar_producto: ({ input }) => {
      Object.assign(buscar(input.sku), input);
      return null;
    },
    eliminar_producto: ({ sku }) => {
      t.productos = t.productos.filter((p) => p.sku !== sku);
      return null;
    },
    compra_stock: ({ sku, cantidad }) => mover(sku, cantidad, 1),
    reducir_stock: ({ sku, cantidad }) => mover(sku, cantidad, -1),
    registrar_merma: ({ sku, cantidad }) => mover(sku, cantidad, -1),
    crear_lote: ({ sku, cantidad, caduceUnix }) => {
      const id = `lote-${t.lotes.length + 1}`;
      t.lotes.push({ id, sku, cantidadInicial: cantidad, disponible: cantidad, horneadoUnix: 1, caduceUnix });
      mover(sku, cantidad, 1);
      return id;
    },
    crear_categoria: ({ nombre }) => {
      t.categorias.push({ id: `cat-${t.categorias.length + 1}`, nombre });
      return t.categorias;
    },
    eliminar_categoria: ({ id }) => {
      t.categorias = t.categorias.filter((c) => c.id !== id);
      return t.categorias;
    },
    crear_tasa_impuesto: ({ nombre, porcentaje }) => {
      t.tasas.push({ id: `ti-${t.tasas.length + 1}`, nombre, porcentaje: String(porcentaje) });
      return t.tasas;
    },
    eliminar_tasa_impuesto: ({ id }) => {
      t.tasas = t.tasas.filter((x) => x.id !== id);
      return t.tasas;
    },
    ...extra,
  };
  for (const [comando, rechazo] of Object.entries(fallos)) {
    manejadores[comando] = () => {
      throw rechazo;
    };
  }
  const sim = new BackendSimulado(manejadores);
  sim.tienda = t;
  return sim;
}

/** Counts the "inventario_actualizado" events the page raises from now on. */
export function contarEventosInventario(pg) {
  return pg.evaluate(() => {
    window.__eventosInventario = 0;
    window.addEventListener('inventario_actualizado', () => {
      window.__eventosInventario += 1;
    });
  });
}

export const eventosInventario = (pg) => pg.evaluate(() => window.__eventosInventario);
