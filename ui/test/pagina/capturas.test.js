// Screenshots of what a shop sees most (the wizard, the navigation and the
// rate window) at the window's normal and minimum sizes, each checked for
// anything that runs past the window's width.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { PUENTE_EXTERNO, TAMANOS, abrirPagina, backendListo, capturar, desbordes, lanzarNavegador, tasaInfo } from './arnes.js';

let navegador;
before(async () => {
  navegador = await lanzarNavegador();
});
after(() => navegador?.close());

const historico = Array.from({ length: 7 }, (_, i) => ({
  id: `tasa-${i}`,
  valor: `${(805.5 - i * 1.25).toFixed(2)}`,
  fechaHora: `2026-03-${String(10 - i).padStart(2, '0')} 09:00`,
  tipo: i === 1 ? 'manual' : 'automatico',
  ...(i === 1 ? { motivo: 'Ajuste manual por el usuario' } : {}),
}));

async function sinDesbordes(pagina, que) {
  const d = await desbordes(pagina);
  assert.deepEqual(d.fuera, [], `${que}: elements past the right edge`);
  assert.equal(d.scrollHorizontal, false, `${que}: horizontal scroll`);
}

for (const [nombre, tamano] of Object.entries(TAMANOS)) {
  test(`screens at ${nombre} size (${tamano.width}×${tamano.height})`, { skip: PUENTE_EXTERNO }, async () => {
    // The wizard, over a back end without a business.
    let p = await abrirPagina(navegador, {
      origen: 'programa',
      tamano,
      backend: backendListo({ obtener_config: () => null }),
    });
    try {
      await p.pagina.locator('[data-vista="asistente"]').waitFor();
      await p.pagina.evaluate(() => document.fonts.ready);
      await sinDesbordes(p.pagina, 'asistente');
      await capturar(p.pagina, 'asistente');
      await p.pagina.click('[data-pestana="restaurar"]');
      await capturar(p.pagina, 'asistente-respaldo');
    } finally {
      await p.cerrar();
    }

    // The navigation and the rate window, over a back end that is set up.
    p = await abrirPagina(navegador, {
      origen: 'programa',
      tamano,
      backend: backendListo(
        { listar_historico_tasas: () => historico },
        { tasa: tasaInfo({ valor: '1234.5678', fluctuacionPct: '-1.25', direccion: 'bajo' }) },
      ),
    });
    try {
      await p.pagina.locator('[data-vista="caja"]').waitFor();
      await p.pagina.locator('[data-tasa="movimiento"]:text("-1,25%")').waitFor();
      await p.pagina.evaluate(() => document.fonts.ready);
      await sinDesbordes(p.pagina, 'navegación');
      await capturar(p.pagina, 'navegacion');
      await p.pagina.click('#nav-actions-desktop [data-pantalla="guia"]');
      await p.pagina.locator('[data-vista="guia"]').waitFor();
      await sinDesbordes(p.pagina, 'guía');
      await capturar(p.pagina, 'guia');
      await p.pagina.click('[data-tasa="valor"]');
      await p.pagina.locator('[data-ventana="tasa"] [data-tasa="historico"]').waitFor();
      await sinDesbordes(p.pagina, 'ventana de tasa');
      await capturar(p.pagina, 'ventana-tasa');
    } finally {
      await p.cerrar();
    }
  });
}
