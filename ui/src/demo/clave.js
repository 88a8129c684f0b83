// The sample shop's owner PIN is kept only as a salted, slow hash
// (PBKDF2-HMAC-SHA-256, random 16-byte salt), written as
// "pbkdf2-sha256$<iterations>$<salt b64>$<digest b64>". A state stored by an
// older page may hold the PIN itself; it is still compared as it stands.

const PREFIJO = 'pbkdf2-sha256';
export const ITERACIONES = 600000;

const aBase64 = (bytes) => btoa(String.fromCharCode(...bytes));
const deBase64 = (texto) => Uint8Array.from(atob(texto), (c) => c.charCodeAt(0));

function subtle() {
  const s = globalThis.crypto?.subtle;
  if (!s) throw new Error('Este navegador no permite proteger la clave (se requiere un contexto seguro).');
  return s;
}

async function derivar(pin, sal, iteraciones) {
  const s = subtle();
  const base = await s.importKey('raw', new TextEncoder().encode(String(pin)), 'PBKDF2', false, ['deriveBits']);
  const bits = await s.deriveBits({ name: 'PBKDF2', hash: 'SHA-256', salt: sal, iterations: iteraciones }, base, 256);
  return new Uint8Array(bits);
}

export async function protegerClave(pin, iteraciones = ITERACIONES) {
  const sal = globalThis.crypto.getRandomValues(new Uint8Array(16));
  const digest = await derivar(pin, sal, iteraciones);
  return `${PREFIJO}$${iteraciones}$${aBase64(sal)}$${aBase64(digest)}`;
}

/** Compares in time independent of where the two digests differ. */
function iguales(a, b) {
  if (a.length !== b.length) return false;
  let diferencia = 0;
  for (let i = 0; i < a.length; i++) diferencia |= a[i] ^ b[i];
  return diferencia === 0;
}

export async function verificarClave(pin, guardada) {
  const texto = String(guardada ?? '');
  const partes = texto.split('$');
  if (partes.length !== 4 || partes[0] !== PREFIJO) return String(pin ?? '') === texto;
  const iteraciones = Number(partes[1]);
  if (!Number.isInteger(iteraciones) || iteraciones < 1) return false;
  try {
    const digest = await derivar(pin ?? '', deBase64(partes[2]), iteraciones);
    return iguales(digest, deBase64(partes[3]));
  } catch {
    return false;
  }
}
