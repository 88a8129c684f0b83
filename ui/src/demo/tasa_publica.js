// The public dollar-rate query: one GET of the official rate at the
// configured service, given up after a time-out. Answers the rate "promedio"
// as a Decimal above 0, or null for anything else (no network, an error
// status, a body that is not JSON, a value that is not a positive number).

import { ESPERA_MAX_TASA_PUBLICA_MS, RUTA_TASA_PUBLICA, URL_TASA_PUBLICA } from '../nucleo/config.js';
import { Decimal } from '../nucleo/decimal.js';

export async function consultarTasaPublica({
  url = URL_TASA_PUBLICA + RUTA_TASA_PUBLICA,
  esperaMs = ESPERA_MAX_TASA_PUBLICA_MS,
  traer = (...a) => window.fetch(...a),
} = {}) {
  const control = typeof AbortController === 'function' ? new AbortController() : null;
  let reloj = null;
  const limite = new Promise((resolver) => {
    reloj = setTimeout(() => {
      control?.abort();
      resolver(null);
    }, esperaMs);
  });
  const consulta = (async () => {
    try {
      const respuesta = await traer(url, { signal: control?.signal, cache: 'no-store' });
      if (!respuesta.ok) return null;
      const cuerpo = await respuesta.json();
      const promedio = cuerpo?.promedio;
      if (typeof promedio !== 'number' && typeof promedio !== 'string') return null;
      const valor = Decimal.intentar(promedio);
      return valor && valor.esPositivo() ? valor : null;
    } catch {
      return null;
    }
  })();
  try {
    return await Promise.race([consulta, limite]);
  } finally {
    clearTimeout(reloj);
  }
}
