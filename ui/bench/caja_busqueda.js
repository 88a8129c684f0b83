// Benchmark of the till in Chromium through the test host (the page tests'
// harness, over a simulated back end with 10,000 products):
//   - one keystroke in the search field: filter, page of 24 and its cards
//     drawn (with the layout the browser must do before the next frame);
//   - the till's own filter alone (its search keys made once per catalogue),
//     run in the page from the same modules, bundled for it;
//   - adding the 50th line to a cart (the cart drawn again);
// each with its p50 and p99, beside a bare filter of the same array (every
// word of the text in the name or the code, lower-cased) timed in the same
// run.
//
//   cd ui && npm run build && node bench/caja_busqueda.js [rounds]
//
// Not a test: it prints its figures and exits 0. A cashier types fast; the
// keystroke should stay well under one frame (16.7 ms).

import { build } from 'esbuild';
import { BackendSimulado, RAIZ_UI, abrirPagina, configDe, lanzarNavegador, tasaInfo } from '../test/pagina/arnes.js';

// The till's filter and its search key with everything they use, for the page.
const { outputFiles } = await build({
  stdin: {
    contents: "export { claveBusqueda } from './src/nucleo/busqueda.js'; export { filtrarProductos } from './src/vistas/caja_calculos.js';",
    resolveDir: RAIZ_UI,
  },
  bundle: true,
  format: 'iife',
  globalName: 'BusquedaCaja',
  write: false,
});

const N = 10000;
const RONDAS = Number(process.argv[2] ?? 20);
const PALABRAS = ['Harina', 'Arroz', 'Aceite', 'Queso', 'Azúcar', 'Pan', 'Café', 'Leche', 'Jabón', 'Refresco', 'Galletas', 'Atún', 'Pasta', 'Salsa', 'Cerveza', 'Ron'];
const MARCAS = ['Polar', 'Mary', 'Juana', 'Primor', 'Nestlé', 'Diablitos', 'Alfonzo', 'Plumrose', 'Ovejita', 'Madrid'];

const productos = Array.from({ length: N }, (_, i) => ({
  sku: `P-${String(i).padStart(5, '0')}`,
  nombre: `${PALABRAS[i % PALABRAS.length]} ${MARCAS[(i * 7) % MARCAS.length]} ${100 + (i % 900)} g`,
  precioUsd: ((i % 300) / 10 + 0.5).toFixed(2),
  impuestoPct: '0',
  stock: String(50 + (i % 200)),
  capacidades: 1,
  unidad: 'un',
}));

const sim = new BackendSimulado({
  obtener_config: () => configDe(),
  obtener_tasa_bcv: () => tasaInfo({ valor: '40.25' }),
  listar_productos: () => productos,
  obtener_semaforo_stock: () => ({ rojoMax: 5, amarilloMax: 15 }),
  obtener_jornada_actual: () => null,
  get_backup_dir: () => null,
});

const navegador = await lanzarNavegador();
try {
  const p = await abrirPagina(navegador, { origen: 'programa', backend: sim });
  const pg = p.pagina;
  await pg.locator('[data-producto="P-00000"]').waitFor({ timeout: 30000 });
  await pg.addScriptTag({ content: outputFiles[0].text });

  const r = await pg.evaluate(
    async ({ rondas, textos }) => {
      const { claveBusqueda: clave, filtrarProductos: filtrar } = window.BusquedaCaja;
      const campo = document.querySelector('[data-caja="buscar"]');
      const grilla = document.querySelector('[data-caja="grilla"]');
      const pausa = () => new Promise((res) => setTimeout(res, 0));
      const teclear = (texto) => {
        campo.value = texto;
        campo.dispatchEvent(new Event('input', { bubbles: true }));
        return grilla.offsetHeight; // the layout of the drawn cards
      };
      // The same catalogue as the page holds, read back through its bridge.
      const lista = await window.__VELMORA__.invocar('listar_productos', {});
      const filtroDesnudo = (q) => {
        const palabras = q.split(/\s+/).filter(Boolean);
        return lista.filter((x) => {
          const nombre = x.nombre.toLowerCase();
          const sku = x.sku.toLowerCase();
          return palabras.every((w) => nombre.includes(w) || sku.includes(w));
        });
      };

      const claves = lista.map(clave);
      const tecla = [];
      const desnudo = [];
      const propio = [];
      for (let k = 0; k < rondas; k++) {
        for (const palabra of textos) {
          for (let i = 1; i <= palabra.length; i++) {
            const texto = palabra.slice(0, i);
            let t0 = performance.now();
            teclear(texto);
            tecla.push(performance.now() - t0);
            const q = texto.trim().toLowerCase();
            t0 = performance.now();
            const n = filtroDesnudo(q).length;
            desnudo.push(performance.now() - t0);
            t0 = performance.now();
            const m = filtrar(lista, claves, texto).length;
            propio.push(performance.now() - t0);
            if (n !== m) throw new Error(`the till's filter finds ${m}, the bare one ${n}, for "${texto}"`);
          }
          teclear('');
          await pausa();
        }
      }

      // 49 lines in the cart, then the 50th added and removed again, many times.
      teclear('');
      const tocar = (sku) => {
        teclear(sku);
        document.querySelector(`[data-producto="${sku}"] [data-modo="unidad"]`).click();
      };
      for (let i = 0; i < 49; i++) tocar(`P-${String(i * 3).padStart(5, '0')}`);
      teclear('');
      await pausa();
      const linea50 = [];
      const desnudo50 = [];
      const sku50 = 'P-09999';
      const boton = () => document.querySelector(`[data-producto="${sku50}"] [data-modo="unidad"]`);
      teclear(sku50);
      for (let k = 0; k < rondas * 10; k++) {
        let t0 = performance.now();
        boton().click();
        grilla.offsetHeight;
        linea50.push(performance.now() - t0);
        if (document.querySelectorAll('[data-linea]').length !== 50) throw new Error('the 50th line is not in the cart');
        t0 = performance.now();
        filtroDesnudo('p-09999');
        desnudo50.push(performance.now() - t0);
        document.querySelector(`[data-linea="${sku50}|unidad"] [data-linea-quitar]`).click();
        await pausa();
      }
      return { tecla, desnudo, propio, linea50, desnudo50 };
    },
    {
      rondas: RONDAS,
      textos: ['harina polar', 'p-0123', 'queso', 'ron madrid 450'],
    },
  );

  const pct = (xs, q) => {
    const s = [...xs].sort((a, b) => a - b);
    return s[Math.min(s.length - 1, Math.floor(q * s.length))];
  };
  const fila = (nombre, xs, peer) => {
    const [p50, p99, b50, b99] = [pct(xs, 0.5), pct(xs, 0.99), pct(peer, 0.5), pct(peer, 0.99)];
    console.log(
      `${nombre.padEnd(34)} n=${String(xs.length).padStart(5)}  p50 ${p50.toFixed(3)} ms  p99 ${p99.toFixed(3)} ms` +
        `   bare filter p50 ${b50.toFixed(3)} ms  p99 ${b99.toFixed(3)} ms   ratio p50 ${(p50 / b50).toFixed(1)}x  p99 ${(p99 / b99).toFixed(1)}x`,
    );
  };
  console.log(`Till over ${N} products in Chromium (${RONDAS} rounds)`);
  fila('keystroke (filter + page + cards)', r.tecla, r.desnudo);
  fila("the till's filter alone", r.propio, r.desnudo);
  fila('adding the 50th line', r.linea50, r.desnudo50);
  if (p.errores.length) console.log('page errors:', p.errores.map(String));
  await p.cerrar();
} finally {
  await navegador.close();
}
