// The one road from the page to the back end. Inside the desktop program the
// shell places `window.__VELMORA__.invocar` in the page before its script
// runs; opened anywhere else the page talks to the offline sample shop.
// Under the program's own origin the sample shop is never used: a missing
// bridge is an error there, so that a shop never sells against sample data.

import { HOST_PROGRAMA, INTENTOS_PUENTE, PAUSA_PUENTE_MS } from './config.js';

/** The failure of a command: its message is the text the screens show. */
export class ErrorInvocacion extends Error {
  /** @param {string} mensaje @param {unknown} valor the rejection as the back end gave it */
  constructor(mensaje, valor) {
    super(mensaje);
    this.name = 'ErrorInvocacion';
    this.valor = valor;
  }
}

export const MENSAJE_SIN_PUENTE =
  'Sin conexión con el programa: el puente de comandos no está disponible. Reintentando...';

/** @type {null | ((comando: string, argumentos: object) => Promise<unknown>)} */
let respaldoSinPrograma = null;

/** @type {null | ((comando: string, rechazo: unknown) => void)} */
let oyenteRechazos = null;

/**
 * `oyente` hears every refusal of the program, with the command's name and
 * the refusal as the back end gave it (one listener: the shell, which asks
 * then whether the store still writes).
 */
export function alRechazar(oyente) {
  oyenteRechazos = oyente;
}

/** The offline sample back end answers when the page runs outside the program. */
export function usarRespaldoSinPrograma(emular) {
  respaldoSinPrograma = emular;
}

export function puenteDelPrograma() {
  const puente = window.__VELMORA__;
  return puente && typeof puente.invocar === 'function' ? puente : null;
}

export function bajoOrigenDelPrograma() {
  return window.location.hostname.includes(HOST_PROGRAMA);
}

const pausa = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * Under the program's origin, looks for the bridge up to INTENTOS_PUENTE
 * times, PAUSA_PUENTE_MS apart. True when it is there.
 */
export async function esperarPuente(intentos = INTENTOS_PUENTE) {
  if (!bajoOrigenDelPrograma()) return puenteDelPrograma() !== null;
  for (let i = 0; i < intentos; i++) {
    if (puenteDelPrograma()) return true;
    await pausa(PAUSA_PUENTE_MS);
  }
  return puenteDelPrograma() !== null;
}

function mensajeDeFallo(fallo) {
  if (typeof fallo === 'string') return fallo;
  if (fallo instanceof Error) return fallo.message;
  try {
    const json = JSON.stringify(fallo);
    return json === undefined ? String(fallo) : json;
  } catch {
    return String(fallo);
  }
}

/**
 * Runs one back-end command. Keys whose value is undefined are not sent;
 * null is sent as null. A refusal becomes an ErrorInvocacion whose message is
 * the refusal's text, or the error record {"message","diagnosis"} as JSON.
 */
export async function invocar(comando, argumentos = {}) {
  const enviados = {};
  for (const [clave, valor] of Object.entries(argumentos ?? {})) {
    if (valor !== undefined) enviados[clave] = valor;
  }
  const puente = puenteDelPrograma();
  if (puente) {
    try {
      return await puente.invocar(comando, enviados);
    } catch (fallo) {
      oyenteRechazos?.(comando, fallo);
      throw new ErrorInvocacion(mensajeDeFallo(fallo), fallo);
    }
  }
  if (bajoOrigenDelPrograma() || !respaldoSinPrograma) {
    throw new ErrorInvocacion(MENSAJE_SIN_PUENTE, null);
  }
  return respaldoSinPrograma(comando, enviados);
}

/**
 * The text a screen shows for a failure: its message without double quotes.
 * For the back end's error record that is "{message:…,diagnosis:…}" built
 * from the record's own texts, so that quotes escaped inside the JSON leave
 * no backslashes behind.
 */
export function textoDeError(error) {
  const valor = error instanceof ErrorInvocacion ? error.valor : undefined;
  let texto;
  if (valor && typeof valor === 'object' && !Array.isArray(valor)) {
    texto = `{${Object.entries(valor)
      .map(([clave, v]) => `${clave}:${typeof v === 'string' ? v : JSON.stringify(v)}`)
      .join(',')}}`;
  } else if (error instanceof Error) texto = error.message;
  else texto = typeof error === 'string' ? error : mensajeDeFallo(error);
  return String(texto ?? '').replaceAll('"', '');
}
