// The page's local storage. A webview may refuse it (storage full, private
// mode): reading then gives null and writing does nothing.

export function leerClave(clave) {
  try {
    return window.localStorage.getItem(clave);
  } catch {
    return null;
  }
}

export function escribirClave(clave, valor) {
  try {
    window.localStorage.setItem(clave, String(valor));
  } catch {
    // Nothing the page can do; the value only lives until the next load.
  }
}

export function borrarClave(clave) {
  try {
    window.localStorage.removeItem(clave);
  } catch {
    // As above.
  }
}
