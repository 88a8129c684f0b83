// The settings the owner keeps in the panel: the payment methods, the stock
// traffic-light thresholds and the owner PIN. Failures of the method and
// threshold changes are not reported: the section stays as it was.

import { api } from '../nucleo/api.js';
import { CLASES, el, reemplazar } from '../nucleo/dom.js';
import { BOTON } from '../componentes/boton_pantalla.js';
import { textoDeError } from '../nucleo/puente.js';
import { confirmar } from '../componentes/dialogos.js';
import { mostrarToast } from '../componentes/toast_pantalla.js';

export const ROJO_PREDETERMINADO = 5;
export const AMARILLO_PREDETERMINADO = 15;
const DURACION_GUARDADO_MS = 2500;
const PAUSA_REDIBUJO_MS = 1200;

const tituloSeccion = (titulo, texto, extra = null) =>
  el(
    'div',
    { class: 'flex flex-wrap items-start justify-between gap-2' },
    el(
      'div',
      { class: 'min-w-0' },
      el('h3', { class: 'font-heading font-black text-lg uppercase', text: titulo }),
      texto ? el('p', { class: 'text-xs text-gray-600', text: texto }) : null,
    ),
    extra,
  );

export class SeccionMetodos {
  constructor({ servicio = api } = {}) {
    this.api = servicio;
    this.metodos = [];
    this.chips = el('div', { class: 'flex flex-wrap gap-2', attrs: { 'data-metodos': 'lista' } });
    this.campo = el('input', {
      class: `${CLASES.campo} py-1.5 text-sm`,
      attrs: { type: 'text', maxlength: 20, placeholder: 'Nuevo método (ej: Zinli, Banesco)...', 'data-metodos': 'nombre', autocomplete: 'off' },
      on: { keydown: (e) => e.key === 'Enter' && this.agregar() },
    });
    this.moneda = el(
      'select',
      { class: `${CLASES.campo} py-1.5 text-sm`, attrs: { 'data-metodos': 'moneda' } },
      el('option', { attrs: { value: 'BS' }, text: 'Bolívares (Bs.)' }),
      el('option', { attrs: { value: 'USD' }, text: 'Dólares (USD)' }),
    );
  }

  elemento() {
    const e = el(
      'section',
      { class: `${CLASES.tarjeta} p-5 space-y-3 min-w-0`, attrs: { 'data-seccion': 'metodos' } },
      tituloSeccion('Métodos de Pago Aceptados', 'Configuración de canales de cobro en Bolívares y Divisas disponibles en Caja y Cuentas'),
      this.chips,
      el(
        'div',
        { class: 'grid grid-cols-[minmax(0,1fr)_auto] xl:grid-cols-[minmax(0,1fr)_auto_auto] gap-2' },
        el('div', { class: 'col-span-2 xl:col-span-1' }, this.campo),
        this.moneda,
        el('button', {
          class: `${BOTON} ${CLASES.botonNegro} px-3 py-1.5 text-xs shrink-0`,
          text: '+ MÉTODO',
          attrs: { type: 'button', 'data-metodos': 'agregar' },
          on: { click: () => this.agregar() },
        }),
      ),
    );
    this.cargar();
    return e;
  }

  async cargar() {
    try {
      this.pintar(await this.api.listarMetodosPago());
    } catch {
      this.pintar(this.metodos);
    }
  }

  pintar(lista) {
    this.metodos = Array.isArray(lista) ? lista : [];
    reemplazar(
      this.chips,
      this.metodos.length
        ? this.metodos.map((m) =>
            el(
              'div',
              { class: 'flex items-center gap-2 border-2 border-brand-black rounded-lg pl-3 pr-1 py-1 text-sm bg-white', attrs: { 'data-metodo': m.nombre } },
              el('span', { class: 'font-bold', text: m.nombre }),
              el('span', {
                class: `text-[10px] font-bold uppercase ${m.moneda === 'USD' ? 'text-green-700' : 'text-brand-pink'}`,
                text: m.moneda === 'USD' ? 'Dólares' : 'Bolívares',
              }),
              el('button', {
                class: 'px-1.5 font-bold hover:text-red-700',
                text: '✕',
                attrs: { type: 'button', title: 'Eliminar', 'data-accion': 'eliminar' },
                on: { click: () => this.eliminar(m.nombre) },
              }),
            ),
          )
        : el('p', { class: 'text-sm text-gray-600', text: 'Sin métodos de pago configurados.' }),
    );
  }

  async agregar() {
    const nombre = this.campo.value.trim();
    if (!nombre) return;
    try {
      const lista = await this.api.crearMetodoPago(nombre, this.moneda.value);
      this.campo.value = '';
      this.pintar(Array.isArray(lista) ? lista : this.metodos);
    } catch {
      // Not reported.
    }
  }

  async eliminar(nombre) {
    if (!(await confirmar(`¿Confirmas eliminar el método de pago "${nombre}"?`, 'ELIMINAR MÉTODO'))) return;
    try {
      const lista = await this.api.eliminarMetodoPago(nombre);
      this.pintar(Array.isArray(lista) ? lista : this.metodos);
    } catch {
      // Not reported.
    }
  }
}

/** A threshold field as a whole number; `siVacio` when empty or unreadable. */
export function umbralDe(texto, siVacio) {
  const t = String(texto ?? '').trim();
  if (!t) return siVacio;
  const n = Number.parseInt(t, 10);
  return Number.isFinite(n) ? n : siVacio;
}

export class SeccionSemaforo {
  constructor({ alCambiar, servicio = api }) {
    this.api = servicio;
    this.alCambiar = alCambiar;
    const campo = (min, max, nombre) =>
      el('input', { class: `${CLASES.campo} py-1.5`, attrs: { type: 'number', min, max, step: 1, inputmode: 'numeric', 'data-semaforo': nombre } });
    this.rojo = campo(1, 999, 'rojo');
    this.amarillo = campo(2, 9999, 'amarillo');
    this.linea = el('p', { class: 'text-sm font-semibold text-green-700 hidden', attrs: { 'data-semaforo': 'guardado' } });
  }

  elemento() {
    const bloque = (color, titulo, campo, ayuda) =>
      el(
        'label',
        { class: 'block border-2 border-brand-black rounded-lg p-3 bg-brand-bg space-y-1.5' },
        el('span', { class: 'flex items-center gap-2 text-sm font-bold' }, el('span', { class: `inline-block w-3 h-3 rounded-full ${color}` }), titulo),
        campo,
        el('span', { class: 'block text-xs text-gray-600', text: ayuda }),
      );
    return el(
      'section',
      { class: `${CLASES.tarjeta} p-5 space-y-3 min-w-0`, attrs: { 'data-seccion': 'semaforo' } },
      tituloSeccion(
        'Semáforo de Salud del Stock',
        null,
        el('span', { class: 'text-[10px] font-black uppercase px-2 py-0.5 rounded border border-brand-black bg-green-100 text-green-800', text: 'UMBRALES ACTIVOS' }),
      ),
      el(
        'div',
        { class: 'grid grid-cols-1 sm:grid-cols-2 gap-3' },
        bloque('bg-red-600', 'Stock Rojo (Crítico / Alerta)', this.rojo, 'Existencias iguales o inferiores quedan en rojo.'),
        bloque('bg-amber-500', 'Stock Amarillo (Advertencia)', this.amarillo, 'Existencias entre rojo y este límite quedan en amarillo.'),
      ),
      el(
        'div',
        { class: 'flex flex-wrap items-center gap-2' },
        el('button', {
          class: `${BOTON} ${CLASES.botonNegro} px-3 py-1.5 text-xs`,
          text: 'GUARDAR UMBRALES',
          attrs: { type: 'button', 'data-semaforo': 'guardar' },
          on: { click: () => this.guardar() },
        }),
        el('button', {
          class: `${BOTON} ${CLASES.botonBlanco} px-3 py-1.5 text-xs`,
          text: 'PREDETERMINADO',
          attrs: { type: 'button', 'data-semaforo': 'predeterminado' },
          on: { click: () => this.predeterminado() },
        }),
      ),
      this.linea,
    );
  }

  pintar(semaforo) {
    this.rojo.value = String(semaforo?.rojoMax ?? ROJO_PREDETERMINADO);
    this.amarillo.value = String(semaforo?.amarilloMax ?? AMARILLO_PREDETERMINADO);
  }

  async guardar() {
    const rojo = umbralDe(this.rojo.value, ROJO_PREDETERMINADO);
    const amarillo = umbralDe(this.amarillo.value, AMARILLO_PREDETERMINADO);
    if (rojo >= amarillo) {
      mostrarToast('El umbral rojo debe ser estrictamente menor que el umbral amarillo.', 'error');
      return;
    }
    try {
      await this.api.guardarSemaforoStock(rojo, amarillo);
      this.linea.textContent = 'Umbrales del semáforo guardados y aplicados a todo el sistema.';
      this.linea.classList.remove('hidden');
      clearTimeout(this.temporizador);
      this.temporizador = setTimeout(() => this.linea.classList.add('hidden'), DURACION_GUARDADO_MS);
    } catch {
      // Not reported.
    }
  }

  async predeterminado() {
    try {
      await this.api.guardarSemaforoStock(ROJO_PREDETERMINADO, AMARILLO_PREDETERMINADO);
      await this.alCambiar();
    } catch {
      // Not reported.
    }
  }
}

export class SeccionClave {
  /** @param {{modelo: import('../nucleo/modelo_app.js').ModeloApp, redibujar: () => void, servicio?: object}} opciones */
  constructor({ modelo, redibujar, servicio = api }) {
    this.modelo = modelo;
    this.redibujar = redibujar;
    this.api = servicio;
    const campo = (placeholder, nombre) =>
      el('input', {
        class: `${CLASES.campo} py-1.5`,
        attrs: { type: 'password', maxlength: 16, inputmode: 'numeric', placeholder, autocomplete: 'off', 'data-clave': nombre },
      });
    this.actual = campo('Clave actual', 'actual');
    this.nueva = campo('Nueva clave (vacío = sin clave)', 'nueva');
    this.linea = el('p', { class: 'text-sm font-semibold hidden break-words', attrs: { 'data-clave': 'estado' } });
  }

  elemento() {
    return el(
      'section',
      { class: `${CLASES.tarjeta} p-5 space-y-4 min-w-0`, attrs: { 'data-seccion': 'seguridad' } },
      tituloSeccion(
        'Seguridad y Acceso al Panel',
        'Control de credencial administrativa y protección de datos comerciales',
        el('span', { class: 'text-[10px] font-black uppercase px-2 py-0.5 rounded border border-brand-black bg-green-100 text-green-800', text: 'Protegido' }),
      ),
      el('p', {
        class: 'text-sm text-gray-700',
        text: 'Este terminal opera con aislamiento local absoluto. Toda transacción, cambio de inventario y cierre de jornada se resguarda mediante sumas de verificación criptográficas en tiempo real.',
      }),
      el(
        'div',
        { class: 'border-2 border-brand-black rounded-lg p-3 bg-brand-bg space-y-2' },
        el('p', { class: 'font-heading font-bold uppercase text-sm', text: 'Clave de Seguridad del Panel' }),
        el('p', { class: 'text-xs text-gray-600', text: 'Modifica la clave numérica para restringir el acceso a este panel o déjala en blanco para libre acceso.' }),
        el(
          'div',
          { class: 'grid grid-cols-1 xl:grid-cols-2 gap-2' },
          this.actual,
          this.nueva,
        ),
        el(
          'div',
          { class: 'flex justify-end' },
          el('button', {
            class: `${BOTON} ${CLASES.botonNegro} px-3 py-1.5 text-xs`,
            text: 'GUARDAR',
            attrs: { type: 'button', 'data-clave': 'guardar' },
            on: { click: () => this.guardar() },
          }),
        ),
        this.linea,
      ),
    );
  }

  mostrar(texto, ok) {
    this.linea.textContent = texto;
    this.linea.classList.remove('hidden', 'text-green-700', 'text-red-700');
    this.linea.classList.add(ok ? 'text-green-700' : 'text-red-700');
  }

  async guardar() {
    const nueva = this.nueva.value.trim();
    try {
      await this.api.cambiarPinDueno(this.actual.value.trim(), nueva);
    } catch (e) {
      this.mostrar(textoDeError(e), false);
      return;
    }
    try {
      await this.modelo.cargarConfig();
    } catch {
      // The PIN is changed all the same; the gates go on with the configuration
      // they hold until it is read again.
    }
    this.mostrar(
      nueva
        ? 'Clave actualizada exitosamente. El panel requerirá esta nueva clave para ingresar.'
        : 'Clave eliminada. El panel ha quedado en modo abierto sin clave.',
      true,
    );
    setTimeout(() => this.redibujar(), PAUSA_REDIBUJO_MS);
  }
}
