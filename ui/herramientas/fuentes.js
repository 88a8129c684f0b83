// Carries the two type faces with the page: the woff2 files of the npm
// packages are written to vendor/fonts/ and described by vendor/fonts.css,
// so the page never asks the network for a font.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(import.meta.url);

// Latin covers every Spanish letter; nine files in all.
const FUENTES = [
  { familia: 'Inter', paquete: '@fontsource/inter', prefijo: 'inter', pesos: [400, 500, 600, 700, 800] },
  { familia: 'Outfit', paquete: '@fontsource/outfit', prefijo: 'outfit', pesos: [600, 700, 800, 900] },
];

export function archivosDeFuentes() {
  const archivos = [];
  for (const f of FUENTES) {
    const carpeta = path.join(path.dirname(require.resolve(`${f.paquete}/package.json`)), 'files');
    for (const peso of f.pesos) {
      const nombre = `${f.prefijo}-latin-${peso}-normal.woff2`;
      archivos.push({ familia: f.familia, peso, nombre, ruta: path.join(carpeta, nombre) });
    }
  }
  return archivos;
}

export function hojaDeFuentes(archivos) {
  return archivos
    .map(
      (a) =>
        `@font-face{font-family:'${a.familia}';font-style:normal;font-display:swap;` +
        `font-weight:${a.peso};src:url(/vendor/fonts/${a.nombre}) format('woff2');}`,
    )
    .join('\n') + '\n';
}

export function fuentesEnVendor() {
  return {
    name: 'velmora-fuentes',
    apply: 'build',
    transformIndexHtml() {
      return [{ tag: 'link', attrs: { rel: 'stylesheet', href: '/vendor/fonts.css' }, injectTo: 'head' }];
    },
    generateBundle() {
      const archivos = archivosDeFuentes();
      for (const a of archivos) {
        this.emitFile({ type: 'asset', fileName: `vendor/fonts/${a.nombre}`, source: readFileSync(a.ruta) });
      }
      this.emitFile({ type: 'asset', fileName: 'vendor/fonts.css', source: hojaDeFuentes(archivos) });
    },
  };
}
