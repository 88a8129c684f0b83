// The page under a real browser (Debian's Chromium through playwright-core).
//
// Where the page comes from:
//   - by default the built files of ui/dist are served to the browser by
//     request interception, under two origins: the sample origin
//     (http://127.0.0.1:4173, the page alone with its offline sample shop)
//     and the program's origin (http://velmora.localhost, where the page
//     insists on the program's bridge);
//   - VELMORA_UI_BASE=<url> loads the page from a host that serves ui/dist
//     itself (a test host in front of the real back end); VELMORA_UI_PUENTE=
//     externo then leaves the bridge to that host and the page tests that need the
//     simulated back end are skipped.
// Nothing reaches the network: every other request is aborted, and the public
// dollar-rate service answers what the test says.

import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const aqui = path.dirname(fileURLToPath(import.meta.url));
export const RAIZ_UI = path.resolve(aqui, '../..');
export const DIST = process.env.VELMORA_UI_DIST ?? path.join(RAIZ_UI, 'dist');
export const CAPTURAS = process.env.VELMORA_UI_CAPTURAS ?? path.resolve(RAIZ_UI, '../build/capturas_pagina');

export const ORIGEN_MUESTRA = 'http://127.0.0.1:4173';
export const ORIGEN_PROGRAMA = 'http://velmora.localhost';
export const BASE_EXTERNA = process.env.VELMORA_UI_BASE ?? null;
export const PUENTE_EXTERNO = process.env.VELMORA_UI_PUENTE === 'externo';
export const RUTA_PAGINA = '/demo/index.html';
export const ZONA_HORARIA = 'Asia/Tokyo';

/**
 * The longest a page test waits for anything: an element, an answer, a
 * condition, a page load. A healthy page gets there in seconds even on a slow
 * machine loaded with other work; a wait this long has found a fault, and
 * says what it waited for. VELMORA_UI_ESPERA_MS shortens it when looking into
 * a failure by hand.
 */
export const ESPERA_MS = Number(process.env.VELMORA_UI_ESPERA_MS) || 120000;

export const TAMANOS = {
  grande: { width: 1280, height: 850 },
  minimo: { width: 1024, height: 700 },
};

const TIPOS = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
  '.json': 'application/json',
};

const ARGUMENTOS_CHROMIUM = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/** One browser for a whole test file (each test gets its own context). */
export async function lanzarNavegador() {
  if (!BASE_EXTERNA && !existsSync(path.join(DIST, 'demo/index.html'))) {
    throw new Error(`No built page in ${DIST}: run "npm run build" first`);
  }
  // Playwright gives every launch a fresh, temporary profile folder.
  return chromium.launch({
    executablePath: process.env.VELMORA_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: ARGUMENTOS_CHROMIUM,
    timeout: ESPERA_MS,
  });
}

function servirDesdeDist(ruta, route) {
  const relativa = decodeURIComponent(ruta).replace(/^\/+/, '');
  const archivo = path.resolve(DIST, relativa);
  if (!archivo.startsWith(DIST + path.sep) || !existsSync(archivo)) {
    return route.fulfill({ status: 404, body: 'no encontrado' });
  }
  return route.fulfill({
    status: 200,
    headers: { 'content-type': TIPOS[path.extname(archivo)] ?? 'application/octet-stream' },
    body: readFileSync(archivo),
  });
}

/**
 * How the public dollar-rate service answers: a number (its "promedio"),
 * { estado: 500 }, { cuerpo: '...' } (a whole body, as the service wrote it),
 * 'colgada' (never answers) or undefined (refused at once).
 */
function responderTasaPublica(tasaPublica, route) {
  if (tasaPublica === 'colgada') return undefined;
  if (tasaPublica === undefined) return route.abort('internetdisconnected');
  if (typeof tasaPublica === 'object' && tasaPublica.estado) {
    return route.fulfill({ status: tasaPublica.estado, body: 'error', headers: { 'access-control-allow-origin': '*' } });
  }
  if (typeof tasaPublica === 'object' && typeof tasaPublica.cuerpo === 'string') {
    return route.fulfill({
      status: 200,
      headers: { 'content-type': 'application/json; charset=utf-8', 'access-control-allow-origin': '*' },
      body: tasaPublica.cuerpo,
    });
  }
  return route.fulfill({
    status: 200,
    headers: { 'content-type': 'application/json', 'access-control-allow-origin': '*' },
    body: JSON.stringify({ fuente: 'oficial', nombre: 'Oficial', promedio: tasaPublica }),
  });
}

/** The call `enCalma` sends through the simulated bridge; never recorded. */
const MARCA = '__marca_de_prueba';

/**
 * A simulated back end behind the program's bridge. `manejadores` maps a
 * command name to (argumentos, sim) => value; a thrown string or object is a
 * rejection with that value, as the program's bridge rejects. Calls are kept
 * in `llamadas` in the order they arrived; `pendientes` counts those whose
 * answer is not given yet.
 */
export class BackendSimulado {
  constructor(manejadores = {}) {
    this.manejadores = { latido: () => true, ...manejadores };
    this.llamadas = [];
    this.pendientes = 0;
  }

  veces(comando) {
    return this.llamadas.filter((l) => l.comando === comando).length;
  }

  de(comando) {
    return this.llamadas.filter((l) => l.comando === comando);
  }

  async atender(comando, argumentos) {
    if (comando === MARCA) return { ok: true, valor: null };
    this.llamadas.push({ comando, argumentos });
    const m = this.manejadores[comando];
    if (!m) return { ok: false, valor: `Command ${comando} not found` };
    this.pendientes += 1;
    try {
      const valor = await m(argumentos, this);
      return { ok: true, valor: valor === undefined ? null : valor };
    } catch (rechazo) {
      return { ok: false, valor: rechazo instanceof Error ? rechazo.message : rechazo };
    } finally {
      this.pendientes -= 1;
    }
  }
}

/** The bridge as the program's shell places it, over the exposed binding. */
function instalarPuenteEnPagina() {
  const invocar = (comando, argumentos = {}) =>
    window.__velmoraBackendSimulado(comando, argumentos).then((sobre) =>
      sobre.ok ? sobre.valor : Promise.reject(sobre.valor),
    );
  Object.defineProperty(window, '__VELMORA__', {
    value: Object.freeze({ invocar, plataforma: 'linux' }),
    configurable: false,
    writable: false,
  });
}

/**
 * Waits until the page and the simulated back end are quiet: a round trip
 * through the bridge during which no call arrived and after which none is
 * waiting for its answer. The page's calls reach the back end in the order it
 * makes them, and the answers reach the page in the order they are given: when
 * the round trip ends, every call the page made before it has been recorded,
 * and every answer given before it has been taken in by the page, with the
 * calls it made on taking it. What the page would do only on a timer is not
 * waited for: a test moves the page's clock for that.
 */
async function esperarCalma(pagina, backend) {
  await esperarQue(
    async () => {
      const antes = backend.llamadas.length;
      if (backend.pendientes > 0) return false;
      await pagina.evaluate((marca) => window.__velmoraBackendSimulado(marca, {}), MARCA);
      return backend.llamadas.length === antes && backend.pendientes === 0;
    },
    { mensaje: 'the page and the simulated back end quiet' },
  );
}

/**
 * How the page has fared with the public dollar-rate service, counted in the
 * page: `atendidas`, the answers (or failures) it has finished with, as seen
 * from a task that runs after its own handling of each; `abandonadas`, the
 * queries whose abort signal it has raised.
 */
function vigilarTasaPublica() {
  const traer = window.fetch;
  const senales = [];
  window.__tasaPublica = { atendidas: 0, abandonadas: () => senales.filter((s) => s.aborted).length };
  // A task of its own, after every microtask the page runs on an answer (the
  // page's clock may be fake; a message channel is not).
  const despues = (f) => {
    const canal = new MessageChannel();
    canal.port1.onmessage = () => f();
    canal.port2.postMessage(null);
  };
  const atendida = () => {
    window.__tasaPublica.atendidas += 1;
  };
  window.fetch = function (recurso, opciones, ...resto) {
    const promesa = traer.call(this, recurso, opciones, ...resto);
    if (!String(recurso?.url ?? recurso).endsWith('/v1/dolares/oficial')) return promesa;
    if (opciones?.signal) senales.push(opciones.signal);
    promesa.then(
      (respuesta) => {
        // Reached before the page's own handling, which may read the body.
        let cuerpo = null;
        const json = respuesta.json.bind(respuesta);
        respuesta.json = () => {
          cuerpo = json();
          return cuerpo;
        };
        despues(() => {
          if (cuerpo) cuerpo.then(() => despues(atendida), () => despues(atendida));
          else atendida();
        });
      },
      () => despues(atendida),
    );
    return promesa;
  };
}

/**
 * Opens the page in a new context.
 * @param {import('playwright-core').Browser} navegador
 * @param {{origen?: 'muestra'|'programa', backend?: BackendSimulado, puenteAlInicio?: boolean,
 *          tasaPublica?: unknown, tamano?: {width:number,height:number}, reloj?: Date|number|null,
 *          almacenamiento?: Record<string,string>, abrir?: boolean}} opciones
 */
export async function abrirPagina(navegador, opciones = {}) {
  const {
    origen = 'muestra',
    backend = null,
    puenteAlInicio = true,
    tasaPublica,
    tamano = TAMANOS.grande,
    reloj = null,
    almacenamiento = null,
    abrir = true,
  } = opciones;
  const contexto = await navegador.newContext({
    viewport: tamano,
    timezoneId: ZONA_HORARIA,
    locale: 'es-VE',
    serviceWorkers: 'block',
  });
  contexto.setDefaultTimeout(ESPERA_MS);
  contexto.setDefaultNavigationTimeout(ESPERA_MS);
  const base = BASE_EXTERNA ?? (origen === 'programa' ? ORIGEN_PROGRAMA : ORIGEN_MUESTRA);
  const consultasTasa = [];
  await contexto.route('**/*', (route) => {
    const url = new URL(route.request().url());
    if (url.pathname.endsWith('/v1/dolares/oficial')) {
      consultasTasa.push(url.href);
      return responderTasaPublica(tasaPublica, route);
    }
    if (!BASE_EXTERNA && url.origin === base) return servirDesdeDist(url.pathname, route);
    if (BASE_EXTERNA && url.href.startsWith(BASE_EXTERNA)) return route.continue();
    return route.abort('blockedbyclient');
  });

  const pagina = await contexto.newPage();
  const errores = [];
  const consola = [];
  pagina.on('pageerror', (e) => errores.push(e));
  pagina.on('console', (m) => consola.push({ tipo: m.type(), texto: m.text() }));

  if (backend) {
    await pagina.exposeFunction('__velmoraBackendSimulado', (comando, argumentos) => backend.atender(comando, argumentos));
    if (puenteAlInicio) await pagina.addInitScript(instalarPuenteEnPagina);
  }
  // Every "tasa_actualizada" the page raises, in order.
  await pagina.addInitScript(() => {
    window.__eventosTasa = [];
    window.addEventListener('tasa_actualizada', (e) => window.__eventosTasa.push(e.detail));
  });
  await pagina.addInitScript(vigilarTasaPublica);
  if (almacenamiento) {
    await pagina.addInitScript((valores) => {
      if (sessionStorage.getItem('__sembrado')) return;
      sessionStorage.setItem('__sembrado', '1');
      for (const [k, v] of Object.entries(valores)) localStorage.setItem(k, v);
    }, almacenamiento);
  }
  // The page's clock stands at `reloj` until the test moves it: its timers
  // fire when the test says, never because the machine was slow. Installed
  // an hour early, as a clock can only be paused ahead of where it runs;
  // no page is loaded yet to see that hour.
  if (reloj !== null) {
    const instante = new Date(reloj).getTime();
    await pagina.clock.install({ time: instante - 3600 * 1000 });
    await pagina.clock.pauseAt(instante);
  }
  if (abrir) await pagina.goto(base + RUTA_PAGINA);

  return {
    contexto,
    pagina,
    errores,
    consola,
    consultasTasa,
    base,
    instalarPuente: () => pagina.evaluate(instalarPuenteEnPagina),
    enCalma: () => esperarCalma(pagina, backend),
    /** The page's dealings with the public rate service so far: { atendidas, abandonadas }. */
    tasaPublica: () => pagina.evaluate(() => ({ atendidas: window.__tasaPublica.atendidas, abandonadas: window.__tasaPublica.abandonadas() })),
    cerrar: () => contexto.close(),
  };
}

/**
 * Polls a condition in real time (for answers that travel through the
 * simulated bridge) until it holds; after `tiempo` ms it gives up, naming
 * what it waited for (`mensaje`, else the condition's own text).
 */
export async function esperarQue(condicion, { tiempo = ESPERA_MS, mensaje = String(condicion) } = {}) {
  const limite = Date.now() + tiempo;
  for (;;) {
    const valor = await condicion();
    if (valor) return valor;
    if (Date.now() > limite) throw new Error(`Tiempo agotado tras ${tiempo} ms esperando: ${mensaje}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

/**
 * Waits for the start of a page over a set-up shop behind the simulated
 * bridge to end: the till shown, the shell's rate refresh after it asked
 * (the third rate call: the indicator's, the shell's before the
 * configuration, the shell's after the till), and then the page and the
 * back end quiet.
 */
export async function esperarArranque(p, sim) {
  await p.pagina.locator('[data-vista="caja"]').waitFor();
  await esperarQue(() => sim.veces('obtener_tasa_bcv') >= 3, { mensaje: 'the rate refresh that ends the start' });
  await p.enCalma();
}

export async function capturar(pagina, nombre) {
  mkdirSync(CAPTURAS, { recursive: true });
  const tamano = pagina.viewportSize();
  const archivo = path.join(CAPTURAS, `${nombre}-${tamano.width}x${tamano.height}.png`);
  await pagina.screenshot({ path: archivo, animations: 'disabled' });
  return archivo;
}

/** The screen as it stands, at both window sizes; the window's size is given back. */
export async function capturarAmbos(pagina, nombre) {
  const antes = pagina.viewportSize();
  for (const tamano of [TAMANOS.grande, TAMANOS.minimo]) {
    await pagina.setViewportSize(tamano);
    await capturar(pagina, nombre);
  }
  await pagina.setViewportSize(antes);
}

/** Elements of the page that reach past the window's width (nothing may). */
export function desbordes(pagina) {
  return pagina.evaluate(() => {
    const ancho = document.documentElement.clientWidth;
    const fuera = [];
    for (const e of document.querySelectorAll('body *')) {
      const r = e.getBoundingClientRect();
      if (r.width === 0 || r.height === 0) continue;
      if (getComputedStyle(e).position === 'fixed' && r.right <= ancho + 0.5) continue;
      if (r.right > ancho + 0.5 && !e.closest('.overflow-x-auto')) fuera.push(`${e.tagName}.${e.className}`.slice(0, 120));
    }
    return { fuera, scrollHorizontal: document.documentElement.scrollWidth > ancho };
  });
}

/** A configuration as the back end answers it. */
export function configDe({ nombre = 'Bodega La Esquina', tienePin = false, privacidadInventario = false } = {}) {
  return { nombre, rubros: 15, capacidades: 255, tienePin, privacidadInventario };
}

export function tasaInfo({ valor = '40.2500', fluctuacionPct = null, direccion = null, fuente = 'BCV', fechaUnix = 1773154800 } = {}) {
  return { valor, fechaUnix, fluctuacionPct, direccion, fuente };
}

/** The handlers of a back end whose business is set up, for page tests that do not care. */
export function backendListo(extra = {}, { config = configDe(), tasa = tasaInfo() } = {}) {
  return new BackendSimulado({
    obtener_config: () => config,
    obtener_tasa_bcv: () => tasa,
    listar_productos: () => [],
    listar_cuentas: () => [],
    listar_categorias: () => [],
    listar_tasas_impuestos: () => [],
    obtener_semaforo_stock: () => ({ rojoMax: 5, amarilloMax: 15 }),
    listar_historico_tasas: () => [],
    get_backup_dir: () => '/tmp/respaldos',
    auto_backup: () => ({ version: 1, timestampUnix: 1, arboles: [], totalRegistros: 7, checksumSha256: 'x' }),
    validar_pin_dueno: ({ pin }) => pin === '246810',
    datos_panel: () => ({}),
    ...extra,
  });
}
