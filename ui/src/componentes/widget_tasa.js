// WidgetTasa: the exchange rate in the top bar (Bs per dollar), where it
// comes from (the central bank or a rate set by hand) and how it moved; its
// window holds the rate history, the choice of mode and the manual rate.
// Every rate it shows above 0 is told to the page as "tasa_actualizada".

import { CLAVE_MODO_TASA_MANUAL, EVENTO_TASA_ACTUALIZADA, INTERVALO_TASA_MS } from '../nucleo/config.js';
import { CLASES, el, reemplazar } from '../nucleo/dom.js';
import { escribirClave, leerClave } from '../nucleo/almacenamiento.js';
import { formatearNumero, formatearPorcentaje, formatearTasa, leerDecimal } from '../nucleo/formato.js';
import { invocar, textoDeError } from '../nucleo/puente.js';
import { api } from '../nucleo/api.js';
import { confirmar, mostrarAviso } from './dialogos.js';

export const COLOR_MOVIMIENTO = { subio: '#00823B', bajo: '#C60C15', estable: '#6B7280' };
const POR_PAGINA_HISTORICO = 5;

/** The bounds of a manual rate, in Bs per dollar, and the central bank's eight decimals. */
const TASA_MINIMA = '1';
const TASA_MAXIMA = '999999';
const FORMA_TASA = /^\d+(?:[.,](\d{1,8}))?$/;
export const TEXTO_TASA_INVALIDA = 'Tasa inválida: escriba un número entre 1 y 999.999, con coma o punto decimal y hasta 8 decimales (ej: 236,4589).';

/**
 * A manual rate as typed: { tasa } (its decimal text with a point, as the
 * back end reads it, with at least two decimals and every one typed) for a
 * number from 1 to 999,999 with at most eight decimals after a comma or a
 * point; { error } otherwise.
 */
export function leerTasaManual(texto) {
  const t = String(texto ?? '').trim();
  const m = FORMA_TASA.exec(t);
  if (!m) return { error: TEXTO_TASA_INVALIDA };
  const valor = leerDecimal(t.replace(',', '.'));
  if (valor.comparar(TASA_MINIMA) < 0 || valor.comparar(TASA_MAXIMA) > 0) return { error: TEXTO_TASA_INVALIDA };
  return { tasa: valor.aTexto(Math.max(2, m[1]?.length ?? 0)) };
}

export class WidgetTasa {
  /** @param {{contenedor?: HTMLElement|null, modalRoot?: () => HTMLElement|null}} opciones */
  constructor({ contenedor = document.getElementById('bcv-indicator'), modalRoot } = {}) {
    this.contenedor = contenedor;
    this.obtenerModalRoot = modalRoot ?? (() => document.getElementById('modal-root'));
    this.modoManual = leerClave(CLAVE_MODO_TASA_MANUAL) === 'true';
    this.timer = null;
    this.textoValor = '--';
    this.paginaHistorico = 1;
    this.historico = [];
    /** Why the last refresh asked by the user failed, until one succeeds. */
    this.falloConsulta = null;
  }

  iniciar() {
    if (!this.contenedor) return;
    this.dibujar();
    this.actualizar();
    if (!this.modoManual) this.iniciarTimer();
  }

  dibujar() {
    this.etiquetaModo = el('span', { attrs: { 'data-tasa': 'modo' } });
    this.valor = el('button', {
      class:
        'font-heading font-black text-lg tabular-nums px-1 rounded hover:bg-brand-gray focus:outline-none focus:ring-2 focus:ring-brand-pink/40',
      text: this.textoValor,
      attrs: { type: 'button', title: 'Clic para ver histórico y configurar tasa', 'data-tasa': 'valor' },
      on: { click: () => this.abrirModalHistoricoYAjuste() },
    });
    this.movimiento = el('span', { class: 'text-xs font-bold tabular-nums', attrs: { 'data-tasa': 'movimiento' } });
    this.icono = el('span', { class: 'inline-block leading-none', text: '⟳' });
    this.boton = el('button', { attrs: { type: 'button', 'data-tasa': 'refrescar' }, on: { click: () => this.alPulsarRefrescar() } }, this.icono);
    reemplazar(
      this.contenedor,
      el(
        'div',
        {
          class: 'flex items-center gap-2 bg-white border-2 border-brand-black rounded-lg shadow-brutal-sm pl-2 pr-1 py-1',
          attrs: { 'data-tasa': 'indicador' },
        },
        this.etiquetaModo,
        el('span', { class: 'hidden xl:inline text-xs font-bold text-gray-500', text: 'Bs/$' }),
        this.valor,
        this.movimiento,
        this.boton,
      ),
    );
    this.dibujarModo();
  }

  dibujarModo() {
    if (!this.etiquetaModo) return;
    if (this.modoManual) {
      this.etiquetaModo.className =
        'text-[11px] font-black uppercase tracking-wider px-1.5 py-0.5 rounded bg-amber-100 text-amber-700 border border-amber-300';
      this.etiquetaModo.textContent = 'MANUAL';
      this.boton.className =
        'w-8 h-8 flex items-center justify-center rounded-md border-2 border-brand-black bg-gray-200 text-gray-400 cursor-not-allowed';
      this.boton.title = 'Sincronización automática desactivada (Modo Manual)';
      this.boton.setAttribute('aria-disabled', 'true');
    } else {
      this.etiquetaModo.className = 'text-[11px] font-black uppercase tracking-wider px-1.5 py-0.5 rounded bg-gray-100 text-gray-500 border border-gray-300';
      this.etiquetaModo.textContent = 'BCV';
      this.boton.className =
        'w-8 h-8 flex items-center justify-center rounded-md border-2 border-brand-black bg-brand-yellow text-white font-bold hover:brightness-110';
      this.boton.title = 'Actualizar tasa';
      this.boton.removeAttribute('aria-disabled');
    }
  }

  iniciarTimer() {
    this.detenerTimer();
    this.timer = setInterval(() => this.actualizar(), INTERVALO_TASA_MS);
  }

  detenerTimer() {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }

  async actualizar() {
    try {
      this.pintar(await invocar('obtener_tasa_bcv'));
    } catch {
      // The indicator keeps what it shows.
    }
  }

  alPulsarRefrescar() {
    if (this.modoManual) {
      mostrarAviso(
        'La tasa se encuentra en Modo Manual. Para actualizar automáticamente reactive la sincronización en el modal.',
        'info',
      );
      return;
    }
    this.forzar();
  }

  /**
   * The refresh button: the indicator keeps its rate when the fetch fails,
   * and the user is told why (a poll's failure stays silent).
   */
  async forzar() {
    this.icono.classList.add('animate-spin');
    try {
      this.pintar(await invocar('forzar_actualizacion_tasa'));
      this.falloConsulta = null;
    } catch (e) {
      this.falloConsulta = textoDeError(e);
      mostrarAviso(`No se pudo actualizar la tasa del BCV: ${this.falloConsulta}`, 'error');
    } finally {
      this.icono.classList.remove('animate-spin');
    }
  }

  /** Paints a rate record (TasaInfo). The back end's source decides the mode. */
  pintar(info) {
    if (!info || typeof info !== 'object') return;
    const fuente = String(info.fuente ?? '').toUpperCase();
    if (fuente) {
      const manual = fuente === 'MANUAL';
      if (manual !== this.modoManual) {
        this.modoManual = manual;
        escribirClave(CLAVE_MODO_TASA_MANUAL, manual ? 'true' : 'false');
        if (manual) this.detenerTimer();
        else this.iniciarTimer();
        this.dibujarModo();
      }
    }

    const valor = leerDecimal(info.valor);
    if (valor.esPositivo()) {
      this.textoValor = formatearNumero(valor);
      window.dispatchEvent(new CustomEvent(EVENTO_TASA_ACTUALIZADA, { detail: valor.aNumero() }));
    } else {
      this.textoValor = '--';
    }
    if (this.valor) this.valor.textContent = this.textoValor;

    if (!this.movimiento) return;
    // Absent or blank is no movement; anything else reads as a number.
    const pct = info.fluctuacionPct;
    const u = pct === null || pct === undefined || String(pct).trim() === '' ? null : leerDecimal(pct);
    if (info.direccion && u) {
      this.movimiento.textContent = formatearPorcentaje(u, 2, true);
      this.movimiento.style.color = COLOR_MOVIMIENTO[info.direccion] ?? COLOR_MOVIMIENTO.estable;
    } else {
      this.movimiento.textContent = '';
      this.movimiento.style.color = '';
    }
  }

  async setModoManual(activo) {
    if (activo) {
      this.modoManual = true;
      escribirClave(CLAVE_MODO_TASA_MANUAL, 'true');
      this.detenerTimer();
      this.dibujarModo();
      return;
    }
    this.modoManual = false;
    escribirClave(CLAVE_MODO_TASA_MANUAL, 'false');
    try {
      this.pintar(await api.volverABcv());
      this.falloConsulta = null;
    } catch (e) {
      this.falloConsulta = textoDeError(e);
      mostrarAviso('No se pudo consultar el BCV; se conserva la tasa vigente.', 'error');
    }
    this.iniciarTimer();
    this.dibujarModo();
  }

  // --- The rate window --------------------------------------------------------

  async abrirModalHistoricoYAjuste() {
    try {
      const filas = await api.historicoTasas();
      this.historico = Array.isArray(filas) ? filas : [];
    } catch (e) {
      mostrarAviso(`No se pudo cargar el historico de tasas: ${e?.message ?? e}`, 'error');
      this.historico = [];
    }
    this.paginaHistorico = 1;
    this.dibujarVentana();
  }

  cerrarVentana() {
    this.obtenerModalRoot()?.replaceChildren();
  }

  dibujarVentana() {
    const raiz = this.obtenerModalRoot();
    if (!raiz) return;
    const manual = this.modoManual;

    const opcion = (titulo, texto, elegida, alElegir) =>
      el(
        'button',
        {
          class:
            'text-left border-2 border-brand-black rounded-lg px-3 py-2.5 transition ' +
            (elegida ? 'bg-brand-black text-white shadow-brutal-sm' : 'bg-white hover:bg-brand-bg'),
          attrs: { type: 'button', 'aria-pressed': elegida ? 'true' : 'false', 'data-modo': titulo },
          on: { click: alElegir },
        },
        el('span', { class: 'block font-heading font-black text-sm', text: titulo }),
        el('span', { class: `block text-xs mt-0.5 ${elegida ? 'text-gray-200' : 'text-gray-600'}`, text: texto }),
      );

    // A text field read by the page: the browser's number field refuses a
    // comma and the central bank's decimals, in its own language.
    const campo = el('input', {
      class: `${CLASES.campo} tabular-nums`,
      attrs: {
        type: 'text',
        inputmode: 'decimal',
        autocomplete: 'off',
        placeholder: 'Ej: 805.50',
        maxlength: '20',
        'aria-label': 'Tasa manual en Bs. por dólar',
        'data-tasa': 'campo-manual',
      },
      on: { input: () => { errorManual.textContent = ''; } },
    });
    const errorManual = el('p', { class: 'text-sm font-bold text-red-700 empty:hidden', attrs: { role: 'alert', 'data-tasa': 'error-manual' } });
    const formulario = el(
      'form',
      {
        class: 'flex flex-col sm:flex-row gap-2',
        attrs: { novalidate: true },
        on: {
          submit: (e) => {
            e.preventDefault();
            this.fijarManual(campo.value, errorManual);
          },
        },
      },
      campo,
      el('button', { class: `${CLASES.boton} ${CLASES.botonAmarillo} shrink-0`, text: 'MODIFICAR TASA', attrs: { type: 'submit' } }),
    );

    reemplazar(
      raiz,
      el(
        'div',
        { class: `${CLASES.velo} z-50`, attrs: { 'data-ventana': 'tasa' } },
        el(
          'div',
          {
            class: `${CLASES.tarjeta} w-full max-w-2xl max-h-[calc(100vh-2rem)] flex flex-col overflow-hidden`,
            attrs: { role: 'dialog', 'aria-modal': 'true' },
          },
          el(
            'div',
            { class: 'flex items-start justify-between gap-3 px-5 pt-4 pb-3 border-b-2 border-brand-black' },
            el(
              'div',
              {},
              el('h2', { class: 'font-heading font-black text-xl', text: 'TASA DE CAMBIO APLICADA' }),
              el('p', { class: 'text-sm text-gray-600', text: 'Historial cronológico, modo manual y referencia del BCV' }),
            ),
            el('button', {
              class: 'text-2xl leading-none font-bold px-1 hover:text-brand-pink',
              text: '×',
              attrs: { type: 'button', 'aria-label': 'Cerrar' },
              on: { click: () => this.cerrarVentana() },
            }),
          ),
          el(
            'div',
            { class: 'px-5 py-4 space-y-5 overflow-y-auto' },
            el(
              'section',
              { class: 'space-y-2' },
              el(
                'div',
                { class: 'flex flex-wrap items-center justify-between gap-2' },
                el('h3', { class: 'font-heading font-bold text-sm uppercase tracking-wide', text: 'MODO DE TASA CAMBIARIA' }),
                el('span', {
                  class:
                    'text-[11px] font-black uppercase tracking-wider px-2 py-0.5 rounded border ' +
                    (manual ? 'bg-amber-100 text-amber-700 border-amber-300' : 'bg-sky-100 text-sky-700 border-sky-300'),
                  text: manual ? 'MODO MANUAL ACTIVO' : 'SINCRONIZACIÓN BCV ACTIVA',
                }),
              ),
              !manual && this.falloConsulta
                ? el('p', {
                    class: 'text-xs font-semibold text-red-700 border-2 border-red-700 bg-red-50 rounded-lg px-3 py-2 break-words',
                    attrs: { 'data-tasa': 'fallo' },
                    text: `La última consulta al BCV falló: ${this.falloConsulta.replaceAll('"', '')}. Se conserva la tasa vigente.`,
                  })
                : null,
              el(
                'div',
                { class: 'grid grid-cols-1 sm:grid-cols-2 gap-2' },
                opcion('AUTOMÁTICO (BCV)', 'La tasa aplicada se sincroniza con el BCV', !manual, () => this.elegirModo(false)),
                opcion('MANUAL (FIJA)', 'Desactiva el sondeo web. Tasa ingresada a mano', manual, () => this.elegirModo(true)),
              ),
            ),
            el(
              'section',
              { class: 'space-y-2 border-2 border-brand-black rounded-lg p-3 bg-brand-bg' },
              el('h3', { class: 'font-heading font-bold text-sm uppercase tracking-wide', text: 'Ajustar Tasa Manualmente' }),
              el(
                'p',
                { class: 'text-sm' },
                el('span', { class: 'text-gray-600', text: 'Tasa vigente actual: ' }),
                el('strong', { class: 'tabular-nums', text: `Bs. ${this.textoValor}`, attrs: { 'data-tasa': 'vigente' } }),
              ),
              formulario,
              errorManual,
            ),
            this.seccionHistorico(),
          ),
          el(
            'div',
            { class: 'flex flex-wrap items-center justify-between gap-2 px-5 py-3 border-t-2 border-brand-black bg-brand-bg' },
            el('p', {
              class: 'text-xs font-semibold text-gray-600',
              text: manual ? 'Tasa aplicada: manual (el BCV no la modifica)' : 'Tasa aplicada: referencia BCV',
            }),
            el('button', {
              class: `${CLASES.boton} ${CLASES.botonNegro}`,
              text: 'CERRAR',
              attrs: { type: 'button' },
              on: { click: () => this.cerrarVentana() },
            }),
          ),
        ),
      ),
    );
  }

  seccionHistorico() {
    const n = this.historico.length;
    const paginas = Math.max(1, Math.ceil(n / POR_PAGINA_HISTORICO));
    this.paginaHistorico = Math.min(Math.max(1, this.paginaHistorico), paginas);
    const p = this.paginaHistorico;
    const desde = (p - 1) * POR_PAGINA_HISTORICO;
    const filas = this.historico.slice(desde, desde + POR_PAGINA_HISTORICO);

    const lista = n
      ? el(
          'ul',
          { class: 'divide-y-2 divide-brand-gray border-2 border-brand-black rounded-lg bg-white', attrs: { 'data-tasa': 'historico' } },
          filas.map((f) => {
            const esManual = f?.tipo === 'manual';
            return el(
              'li',
              { class: 'flex flex-wrap items-center justify-between gap-x-3 gap-y-1 px-3 py-2 text-sm' },
              el(
                'span',
                { class: 'min-w-0 break-words' },
                el('strong', { class: 'tabular-nums', text: `Bs. ${formatearNumero(f?.valor)}` }),
                el('span', { class: 'text-gray-600', text: ` · ${f?.motivo || 'Actualización'}` }),
              ),
              el(
                'span',
                { class: 'flex items-center gap-2 shrink-0' },
                el('span', {
                  class:
                    'text-[11px] font-bold uppercase px-1.5 py-0.5 rounded border ' +
                    (esManual ? 'bg-amber-100 text-amber-700 border-amber-300' : 'bg-sky-100 text-sky-700 border-sky-300'),
                  text: f?.tipo ?? '',
                }),
                el('span', { class: 'text-xs text-gray-500 tabular-nums', text: f?.fechaHora ?? '' }),
              ),
            );
          }),
        )
      : el('p', { class: 'text-sm text-gray-600', text: 'Sin registros históricos previos.' });

    const navegacion =
      paginas > 1
        ? el(
            'div',
            { class: 'flex items-center justify-between gap-2' },
            el('span', { class: 'text-xs text-gray-600', text: `Mostrando ${desde + 1}-${desde + filas.length}` }),
            el(
              'span',
              { class: 'flex gap-2' },
              el('button', {
                class: `${CLASES.boton} ${CLASES.botonBlanco} px-3 py-1 text-xs`,
                text: '← ANT',
                attrs: { type: 'button', disabled: p <= 1, 'data-tasa': 'anterior' },
                on: { click: () => this.irAPagina(p - 1) },
              }),
              el('button', {
                class: `${CLASES.boton} ${CLASES.botonBlanco} px-3 py-1 text-xs`,
                text: 'SIG →',
                attrs: { type: 'button', disabled: p >= paginas, 'data-tasa': 'siguiente' },
                on: { click: () => this.irAPagina(p + 1) },
              }),
            ),
          )
        : null;

    return el(
      'section',
      { class: 'space-y-2' },
      el(
        'div',
        { class: 'flex flex-wrap items-baseline justify-between gap-2' },
        el('h3', { class: 'font-heading font-bold text-sm uppercase tracking-wide', text: `Histórico de Actualizaciones (${n})` }),
        el('span', { class: 'text-xs text-gray-600', text: `Pág. ${p}/${paginas} (${n} reg.)`, attrs: { 'data-tasa': 'pagina' } }),
      ),
      lista,
      navegacion,
    );
  }

  irAPagina(p) {
    this.paginaHistorico = p;
    this.dibujarVentana();
  }

  async elegirModo(manual) {
    if (!manual && this.modoManual) {
      const si = await confirmar(
        '¿Volver a la tasa del BCV? La tasa manual aplicada será reemplazada por la última cotización oficial.',
        'VOLVER A BCV',
      );
      if (!si) {
        this.dibujarVentana();
        return;
      }
    }
    await this.setModoManual(manual);
    mostrarAviso(
      manual
        ? 'Modo Manual activado. El sondeo web periódico queda suspendido.'
        : 'Modo Automático activado. Se reanuda la sincronización periódica con el BCV.',
      'info',
    );
    this.dibujarVentana();
  }

  /**
   * Sets the rate typed, as typed: comma or point, up to the central bank's
   * eight decimals (the question shows every one of them). A refusal stands
   * under the field, in the page's own words.
   */
  async fijarManual(texto, lineaError = null) {
    const leida = leerTasaManual(texto);
    if (leida.error) {
      if (lineaError) lineaError.textContent = leida.error;
      else mostrarAviso(leida.error, 'error');
      return;
    }
    const { tasa } = leida;
    const si = await confirmar(
      `¿Está seguro de que desea cambiar la tasa oficial del sistema a Bs. ${formatearTasa(tasa)}?\n\nEsta tasa afectará todos los nuevos cobros y tickets a partir de este momento.`,
      'MODIFICAR TASA DEL DÍA',
    );
    if (!si) return;
    try {
      this.pintar(await invocar('fijar_tasa_manual', { tasa }));
      this.cerrarVentana();
    } catch (e) {
      mostrarAviso(textoDeError(e), 'error');
    }
  }
}
