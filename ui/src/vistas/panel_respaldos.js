// The panel's backups: "+ COPIA", the list six to a page with its badges,
// dates and digests, and the folder they are written to. The listing reads only each
// file's trailer, so a backup is shown as verified only when its entry says
// that its checksum was checked (`verificado: true`); otherwise it reads
// "SIN VERIFICAR": the checksum is checked when the file is restored.

import { api } from '../nucleo/api.js';
import { CLASES, el, reemplazar } from '../nucleo/dom.js';
import { BOTON } from '../componentes/boton_pantalla.js';
import { textoDeError } from '../nucleo/puente.js';
import { mostrarToast } from '../componentes/toast_pantalla.js';

export const POR_PAGINA_RESPALDOS = 6;

/**
 * The copy the back end keeps of a shop before a restore replaced it
 * ("velmi_antes_de_restaurar_{s}.backup"): neither the opening's nor the
 * owner's, and kept apart from the automatic rotation.
 */
export function esCopiaPrevia(nombre) {
  return String(nombre ?? '').toLowerCase().includes('antes_de_restaurar');
}

/** Automatic when the name, in lower case, has no "manual" and has "auto" or "velmi_", or starts with "bk-"; a copy kept before a restore never is. */
export function esRespaldoAutomatico(nombre) {
  const n = String(nombre ?? '').toLowerCase();
  if (n.includes('manual') || esCopiaPrevia(n)) return false;
  return n.includes('auto') || n.includes('velmi_') || n.startsWith('bk-');
}

function insigniaRespaldo(nombre) {
  if (esCopiaPrevia(nombre)) return { texto: 'ANTES DE RESTAURAR', clase: 'bg-rose-100 text-rose-800' };
  if (esRespaldoAutomatico(nombre)) return { texto: 'AUTO (APERTURA)', clase: 'bg-sky-100 text-sky-800' };
  return { texto: 'MANUAL (DUEÑO)', clase: 'bg-amber-100 text-amber-800' };
}

/**
 * The date of a backup: "Fecha no disponible" when absent; "Ahora mismo" and
 * texts starting with "Hoy" or "Ayer" as they come; "yyyy-mm-dd hh:mm" (a
 * space or "T" between) as "dd/mm/yyyy · hh:mm" on a 24-hour clock, as
 * every other time of the page; anything else as it comes.
 */
export function formatearFechaRespaldo(fecha) {
  if (fecha === undefined || fecha === null || fecha === '') return 'Fecha no disponible';
  const t = String(fecha);
  if (t === 'Ahora mismo' || t.startsWith('Hoy') || t.startsWith('Ayer')) return t;
  const m = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})/.exec(t);
  if (!m) return t;
  return `${m[3]}/${m[2]}/${m[1]} · ${m[4]}:${m[5]}`;
}

export function estaVerificado(respaldo) {
  return respaldo?.verificado === true;
}

/** The backups card; `estado` holds the list and its page, kept by the panel. */
export class SeccionRespaldos {
  constructor({ estado, servicio = api }) {
    this.estado = estado;
    this.api = servicio;
    this.lista = el('div', { class: 'space-y-2', attrs: { 'data-respaldos': 'lista' } });
    this.paginador = el('div', { class: 'empty:hidden' });
    this.boton = el('button', {
      class: `${BOTON} ${CLASES.botonNegro} px-3 py-1.5 text-xs whitespace-nowrap shrink-0`,
      text: '+ COPIA',
      attrs: { type: 'button', 'data-respaldos': 'crear' },
      on: { click: () => this.crear() },
    });
  }

  /**
   * The folder the backups are written to, as the back end resolved it
   * (`get_backup_dir`, kept by the panel in `carpetaRespaldos`), so that the
   * owner can find the files to copy them; "Respaldos" when it is not known.
   */
  carpeta() {
    const c = String(this.estado.carpetaRespaldos ?? '').trim().replace(/\/+$/, '');
    return c || 'Respaldos';
  }

  elemento() {
    const e = el(
      'section',
      { class: `${CLASES.tarjeta} p-5 space-y-3 min-w-0`, attrs: { 'data-seccion': 'respaldos' } },
      el(
        'div',
        { class: 'flex items-start justify-between gap-3' },
        el(
          'div',
          { class: 'min-w-0' },
          el('h3', { class: 'font-heading font-black text-lg uppercase', text: 'Respaldos Criptográficos' }),
          el(
            'p',
            { class: 'text-xs text-gray-600' },
            'Generados físicamente en la carpeta local ',
            el('code', { class: 'font-mono font-bold break-all', text: `${this.carpeta()}/`, attrs: { 'data-respaldos': 'carpeta' } }),
          ),
        ),
        this.boton,
      ),
      this.lista,
      this.paginador,
      el(
        'div',
        { class: 'flex flex-wrap items-center justify-between gap-2 text-xs text-gray-600 border-t border-brand-gray pt-2' },
        el('span', { class: 'min-w-0 break-all' }, 'Ruta local: ', el('code', { class: 'font-mono', text: `${this.carpeta()}/velmi_FECHA.backup`, attrs: { 'data-respaldos': 'ruta' } })),
        el('span', { class: 'font-bold text-green-700', text: 'Cero alteración' }),
      ),
    );
    this.pintar();
    return e;
  }

  async crear() {
    this.boton.disabled = true;
    this.boton.textContent = 'CREANDO...';
    try {
      await this.api.crearRespaldo();
      const lista = await this.api.respaldos();
      this.estado.respaldos = Array.isArray(lista) ? lista : [];
      this.estado.paginaRespaldos = 1;
      this.pintar();
      mostrarToast('Copia de respaldo generada exitosamente.', 'success');
    } catch (e) {
      mostrarToast(`Error generando respaldo: ${textoDeError(e)}`, 'error');
    } finally {
      this.boton.disabled = false;
      this.boton.textContent = '+ COPIA';
    }
  }

  pintar() {
    const todos = this.estado.respaldos ?? [];
    const paginas = Math.max(1, Math.ceil(todos.length / POR_PAGINA_RESPALDOS));
    this.estado.paginaRespaldos = Math.min(Math.max(1, this.estado.paginaRespaldos ?? 1), paginas);
    const p = this.estado.paginaRespaldos;
    const visibles = todos.slice((p - 1) * POR_PAGINA_RESPALDOS, p * POR_PAGINA_RESPALDOS);
    if (!todos.length) {
      reemplazar(this.lista, el('p', { class: 'text-sm text-gray-600 py-3', text: 'No se han generado copias de respaldo aún.' }));
    } else {
      reemplazar(this.lista, visibles.map((r) => filaRespaldo(r)));
    }
    if (paginas <= 1) {
      this.paginador.replaceChildren();
      return;
    }
    const mover = (d) => {
      this.estado.paginaRespaldos = p + d;
      this.pintar();
    };
    reemplazar(
      this.paginador,
      el(
        'div',
        { class: 'flex items-center justify-between gap-2 text-xs' },
        el('button', {
          class: `${BOTON} ${CLASES.botonBlanco} px-2 py-1 text-xs`,
          text: '← ANT',
          attrs: { type: 'button', disabled: p <= 1, 'data-respaldos': 'anterior' },
          on: { click: () => mover(-1) },
        }),
        el('span', { class: 'font-bold', attrs: { 'data-respaldos': 'pagina' }, text: `Pág. ${p}/${paginas} (${todos.length} copias)` }),
        el('button', {
          class: `${BOTON} ${CLASES.botonBlanco} px-2 py-1 text-xs`,
          text: 'SIG →',
          attrs: { type: 'button', disabled: p >= paginas, 'data-respaldos': 'siguiente' },
          on: { click: () => mover(1) },
        }),
      ),
    );
  }
}

function filaRespaldo(r) {
  const archivo = r?.archivoNombre || `${r?.id ?? ''}.backup`;
  const insignia = insigniaRespaldo(archivo);
  const verificado = estaVerificado(r);
  const suma = String(r?.checksumSha256 ?? '');
  return el(
    'div',
    { class: 'border-2 border-brand-black rounded-lg px-3 py-2 bg-brand-bg space-y-1 min-w-0', attrs: { 'data-respaldo': archivo } },
    el(
      'div',
      { class: 'flex flex-wrap items-center justify-between gap-2' },
      el('span', {
        class: `text-[10px] font-black uppercase px-2 py-0.5 rounded border border-brand-black ${insignia.clase}`,
        text: insignia.texto,
        attrs: { 'data-respaldo-tipo': '' },
      }),
      el('span', { class: 'text-xs font-bold', text: formatearFechaRespaldo(r?.fecha), attrs: { 'data-respaldo-fecha': '' } }),
    ),
    el('p', { class: 'text-xs break-all' }, 'Archivo: ', el('span', { class: 'font-mono font-semibold', text: archivo })),
    el('p', { class: 'text-[11px] text-gray-600 font-mono break-all', text: `SHA-256: ${suma.slice(0, 16)}...`, attrs: { title: suma } }),
    el(
      'div',
      { class: 'flex flex-wrap items-center gap-x-3 gap-y-1 text-[11px]' },
      el('span', { class: 'font-semibold', text: `${r?.registros ?? 0} registros` }),
      el('span', { class: 'font-semibold', text: `${r?.tamanoKb ?? 0} KB` }),
      el('span', {
        class: `font-black uppercase ${verificado ? 'text-green-700' : 'text-gray-500'}`,
        text: verificado ? 'VERIFICADO OK' : 'SIN VERIFICAR',
        attrs: {
          'data-respaldo-verificado': verificado ? 'si' : 'no',
          title: verificado ? 'Suma de verificación comprobada' : 'La suma de verificación se comprueba al restaurar la copia',
        },
      }),
    ),
  );
}
