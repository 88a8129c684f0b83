import { defineConfig } from 'vite';
import { fuentesEnVendor } from './herramientas/fuentes.js';

// The page is served from the root of the program's own origin
// (velmora://velmora.localhost/demo/index.html), so every asset path is
// absolute. One script module and one stylesheet: nothing is split.
export default defineConfig({
  root: '.',
  base: '/',
  publicDir: 'public',
  plugins: [fuentesEnVendor()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2020',
    assetsDir: 'assets',
    modulePreload: false,
    cssCodeSplit: false,
    rollupOptions: {
      input: 'demo/index.html',
    },
  },
});
