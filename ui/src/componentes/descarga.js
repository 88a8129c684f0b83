// Files the page hands to the user (the shift report): an ordinary browser
// download of a Blob through an <a download> click. In a plain browser the
// browser saves it. Inside the program the shell takes the same download,
// writes it into the user's download folder and then tells the page where,
// with the page event "descarga_guardada" (or "descarga_fallida"); the page
// shows that notice. The contract is written down in ui/README.md.

import { EVENTO_DESCARGA_FALLIDA, EVENTO_DESCARGA_GUARDADA } from '../nucleo/config.js';
import { bajoOrigenDelPrograma, puenteDelPrograma } from '../nucleo/puente.js';
import { mostrarToast } from './toast_pantalla.js';

/** The object URL stays readable this long: the shell reads it after the click. */
const VIDA_URL_MS = 60000;

let escuchando = false;

function dentroDelPrograma() {
  return puenteDelPrograma() !== null || bajoOrigenDelPrograma();
}

/** Listens once per page load for the shell's report of a saved download. */
export function escucharAvisosDeDescarga() {
  if (escuchando) return;
  escuchando = true;
  window.addEventListener(EVENTO_DESCARGA_GUARDADA, (e) => {
    const { archivo, ruta } = e.detail ?? {};
    const que = archivo ? `Archivo ${archivo}` : 'Archivo';
    mostrarToast(`${que} guardado en: ${ruta ?? 'la carpeta de descargas'}`, 'success');
  });
  window.addEventListener(EVENTO_DESCARGA_FALLIDA, (e) => {
    const { archivo, error } = e.detail ?? {};
    mostrarToast(`No se pudo guardar ${archivo ?? 'el archivo'}: ${error ?? 'error desconocido'}`, 'error');
  });
}

/** Only letters, digits, "-", "_" and "." in a suggested file name (no folders, no hidden files). */
export function nombreSeguro(nombre) {
  const limpio = String(nombre ?? '').replace(/[^A-Za-z0-9._-]/g, '_').replace(/^\.+/, '_');
  return limpio || 'archivo';
}

/**
 * Downloads `contenido` (text or bytes) as `nombre` with the given content
 * type. Inside the program the notice follows when the shell reports; in a
 * plain browser the browser's own download shows it.
 */
export function descargarArchivo(nombre, contenido, tipo) {
  escucharAvisosDeDescarga();
  const archivo = nombreSeguro(nombre);
  const url = URL.createObjectURL(new Blob([contenido], { type: tipo }));
  const enlace = document.createElement('a');
  enlace.href = url;
  enlace.download = archivo;
  enlace.rel = 'noopener';
  enlace.style.display = 'none';
  document.body.append(enlace);
  enlace.click();
  enlace.remove();
  setTimeout(() => URL.revokeObjectURL(url), VIDA_URL_MS);
  if (!dentroDelPrograma()) mostrarToast(`Descargando ${archivo}`, 'info');
  return archivo;
}
