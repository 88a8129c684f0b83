// AsistenteInstalacion: the first-run wizard, shown while the business is
// not set up. It sets up a new business or installs the terminal from a
// backup file, then hands the configuration to `alTerminar`. Every refusal
// goes to the mode's error line; nothing is written before the back end
// accepts.

import { RUBROS_TODOS } from '../nucleo/config.js';
import { CLASES, el, reemplazar } from '../nucleo/dom.js';
import { api } from '../nucleo/api.js';
import { textoDeError } from '../nucleo/puente.js';

/** A file as standard Base64 (the part of its data address after the first comma). */
export function leerArchivoBase64(archivo) {
  return new Promise((resolver, rechazar) => {
    const lector = new FileReader();
    lector.onload = () => {
      const texto = typeof lector.result === 'string' ? lector.result : '';
      if (!texto) {
        rechazar(new Error('Error leyendo archivo'));
        return;
      }
      const coma = texto.indexOf(',');
      resolver(coma >= 0 ? texto.slice(coma + 1) : '');
    };
    lector.onerror = () => rechazar(new Error('No se pudo leer el archivo'));
    lector.readAsDataURL(archivo);
  });
}

export class AsistenteInstalacion {
  /**
   * @param {{contenedor: HTMLElement, modelo: import('../nucleo/modelo_app.js').ModeloApp,
   *          alTerminar: (config: object) => void, servicio?: typeof api}} opciones
   */
  constructor({ contenedor, modelo, alTerminar, servicio = api }) {
    this.contenedor = contenedor;
    this.modelo = modelo;
    this.alTerminar = alTerminar;
    this.api = servicio;
    this.modo = 'nuevo';
    this.bloquearPanel = true;
    this.archivo = null;
    this.enviando = false;
  }

  render() {
    this.archivo = null;
    const pestana = (texto, modo) =>
      el('button', {
        class:
          'flex-1 font-heading font-black text-sm sm:text-base tracking-wide px-3 py-3 border-2 border-brand-black rounded-lg transition ' +
          (this.modo === modo ? 'bg-brand-black text-white shadow-brutal-sm' : 'bg-white text-brand-black hover:bg-brand-bg'),
        text: texto,
        attrs: { type: 'button', 'data-pestana': modo, 'aria-pressed': this.modo === modo ? 'true' : 'false' },
        on: { click: () => this.cambiarModo(modo) },
      });

    this.lineaError = el('p', {
      class: 'hidden text-sm font-semibold text-red-700 bg-red-50 border-2 border-red-700 rounded-lg px-3 py-2 break-words',
      attrs: { role: 'alert', 'data-asistente': 'error' },
    });

    reemplazar(
      this.contenedor,
      el(
        'div',
        { class: 'max-w-3xl mx-auto py-4', attrs: { 'data-vista': 'asistente' } },
        el(
          'div',
          { class: `${CLASES.tarjeta} overflow-hidden` },
          el(
            'div',
            { class: 'px-6 pt-6 pb-4 border-b-2 border-brand-black' },
            el('h2', { class: 'font-heading font-black text-3xl tracking-tight', text: 'Instalación del Terminal' }),
            el('p', { class: 'text-sm text-gray-600 mt-1', text: 'Configuración inicial o restauración de datos' }),
            el(
              'div',
              { class: 'flex gap-2 mt-4' },
              pestana('NUEVO NEGOCIO', 'nuevo'),
              pestana('INSTALAR DESDE RESPALDO', 'restaurar'),
            ),
          ),
          el(
            'form',
            {
              class: 'px-6 py-5 space-y-5',
              attrs: { novalidate: true, 'data-asistente': this.modo },
              on: {
                submit: (e) => {
                  e.preventDefault();
                  if (this.modo === 'nuevo') this.enviarNuevo();
                  else this.enviarRestauracion();
                },
              },
            },
            this.modo === 'nuevo' ? this.camposNuevo() : this.camposRestauracion(),
            this.lineaError,
            el('button', {
              class: `${CLASES.boton} ${CLASES.botonNegro} w-full py-3 text-base`,
              text: this.modo === 'nuevo' ? 'INICIALIZAR TERMINAL' : 'RESTAURAR E INICIALIZAR SISTEMA',
              attrs: { type: 'submit', 'data-asistente': 'enviar' },
            }),
          ),
        ),
      ),
    );
    this.conectarEventos();
  }

  conectarEventos() {
    const campo = this.contenedor.querySelector('[data-asistente="nombre"]');
    campo?.focus();
  }

  cambiarModo(modo) {
    if (modo === this.modo) return;
    this.modo = modo;
    this.render();
  }

  /** Two choices side by side; `elegida` is the index of the selected one. */
  grupoOpciones(nombre, opciones, elegida, alElegir) {
    const botones = opciones.map(([titulo, texto], i) =>
      el(
        'button',
        {
          class: 'text-left border-2 border-brand-black rounded-lg px-3 py-3 transition',
          attrs: { type: 'button', 'data-opcion': titulo, 'data-grupo': nombre },
          on: {
            click: () => {
              marcar(i);
              alElegir(i);
            },
          },
        },
        el('span', { class: 'block font-heading font-black text-sm', text: titulo }),
        el('span', { class: 'block text-xs mt-1', text: texto }),
      ),
    );
    const marcar = (indice) =>
      botones.forEach((b, i) => {
        const activa = i === indice;
        b.setAttribute('aria-pressed', activa ? 'true' : 'false');
        b.classList.toggle('bg-brand-black', activa);
        b.classList.toggle('text-white', activa);
        b.classList.toggle('shadow-brutal-sm', activa);
        b.classList.toggle('bg-white', !activa);
      });
    marcar(elegida);
    return el('div', { class: 'grid grid-cols-1 sm:grid-cols-2 gap-2' }, botones);
  }

  seccion(titulo, subtitulo, ...contenido) {
    return el(
      'fieldset',
      { class: 'space-y-2' },
      el('legend', { class: 'font-heading font-bold text-base', text: titulo }),
      subtitulo ? el('p', { class: 'text-sm text-gray-600 -mt-1', text: subtitulo }) : null,
      ...contenido,
    );
  }

  cajaPin(titulo, placeholder, nota) {
    this.cajaClave = el(
      'div',
      {
        class: `space-y-1 border-2 border-brand-black rounded-lg p-3 bg-brand-bg ${this.bloquearPanel ? '' : 'hidden'}`,
        attrs: { 'data-asistente': 'caja-pin' },
      },
      el('label', { class: CLASES.etiqueta, text: titulo, attrs: { for: 'asistente-pin' } }),
      el('input', {
        class: CLASES.campo,
        attrs: {
          id: 'asistente-pin',
          type: 'password',
          maxlength: 16,
          inputmode: 'numeric',
          autocomplete: 'new-password',
          placeholder,
          'data-asistente': 'pin',
        },
      }),
      nota ? el('p', { class: 'text-xs text-gray-600', text: nota }) : null,
    );
    return this.cajaClave;
  }

  opcionesPanel(textoBloquear, textoAbierto) {
    return this.grupoOpciones(
      'panel',
      [
        ['BLOQUEAR CON CLAVE', textoBloquear],
        ['DEJAR ABIERTO', textoAbierto],
      ],
      this.bloquearPanel ? 0 : 1,
      (i) => {
        this.bloquearPanel = i === 0;
        this.cajaClave?.classList.toggle('hidden', !this.bloquearPanel);
      },
    );
  }

  camposNuevo() {
    this.privacidad = true;
    return [
      el(
        'div',
        { class: 'space-y-1' },
        el('label', { class: CLASES.etiqueta, text: 'Nombre del negocio *', attrs: { for: 'asistente-nombre' } }),
        el('input', {
          class: CLASES.campo,
          attrs: {
            id: 'asistente-nombre',
            type: 'text',
            maxlength: 64,
            autocomplete: 'off',
            placeholder: 'Ej: Licorería El Triunfo, Panadería Central, Tienda Retail...',
            'data-asistente': 'nombre',
          },
        }),
      ),
      el(
        'div',
        { class: 'border-2 border-brand-pink rounded-lg p-3 bg-blue-50' },
        el('p', { class: 'font-heading font-bold text-sm text-brand-pink', text: 'Motor Comercial Universal Velmora' }),
        el('p', {
          class: 'text-sm mt-1',
          text:
            'Todas las capacidades operan unificadas: venta unitaria y por peso (balanza), control de lotes y vencimiento FEFO, consumo y cuentas abiertas / fiados, presentaciones dinámicas (cajas, tobo, six-pack), series y garantías.',
        }),
      ),
      this.seccion(
        'Privacidad de Inventario y Stock',
        'Nivel de visibilidad de costos y valoración para operadores:',
        this.grupoOpciones(
          'privacidad',
          [
            ['SOLO DUEÑO(A) (RESTRINGIDO)', 'Operadores visualizan disponibilidad física sin costos ni valoración global.'],
            ['VISIBILIDAD TOTAL', 'Acceso a conteos, costos unitarios y balance total de inventario.'],
          ],
          0,
          (i) => {
            this.privacidad = i === 0;
          },
        ),
      ),
      this.seccion(
        'Seguridad del Panel de Control Dueño(a)',
        'Restricción de acceso a métricas contables, arqueos y configuración:',
        this.opcionesPanel('Acceso exclusivo mediante clave de Dueño(a).', 'Acceso directo sin clave en este terminal.'),
      ),
      this.cajaPin(
        'Define la Clave Maestra de Dueño(a) *',
        'Clave numérica (solo dígitos)',
        'Configurable posteriormente desde el Panel de Control Dueño(a).',
      ),
    ];
  }

  camposRestauracion() {
    this.nombreArchivo = el('div', { class: 'hidden', attrs: { 'data-asistente': 'archivo-elegido' } });
    const selector = el('input', {
      class: 'hidden',
      // The back end restores only files named *.backup (the listings show no other).
      attrs: { type: 'file', accept: '.backup', 'data-asistente': 'archivo' },
      on: {
        change: () => {
          this.archivo = selector.files?.[0] ?? null;
          this.mostrarArchivo();
        },
      },
    });
    const zona = el(
      'div',
      {
        class:
          'cursor-pointer border-2 border-dashed border-brand-black rounded-lg px-4 py-6 text-center bg-white hover:bg-brand-bg transition',
        attrs: { role: 'button', tabindex: 0, 'data-asistente': 'zona-archivo' },
        on: {
          click: () => selector.click(),
          keydown: (e) => {
            if (e.key === 'Enter' || e.key === ' ') {
              e.preventDefault();
              selector.click();
            }
          },
          dragover: (e) => e.preventDefault(),
          drop: (e) => e.preventDefault(),
        },
      },
      el('p', { class: 'font-heading font-bold', text: 'Haz clic para cargar archivo de respaldo' }),
      el('p', { class: 'text-xs text-gray-600 mt-1', text: 'Formato: velmi_FECHA.backup' }),
    );
    return [
      el(
        'div',
        { class: 'border-2 border-brand-pink rounded-lg p-3 bg-blue-50' },
        el('p', { class: 'font-heading font-bold text-sm text-brand-pink', text: 'Restauración Criptográfica de Datos:' }),
        el('p', {
          class: 'text-sm mt-1',
          text:
            'Restaura el catálogo SoA, inventario atómico, categorías, tasas tributarias e historial comercial con verificación de integridad SHA-256.',
        }),
      ),
      el(
        'div',
        { class: 'space-y-2' },
        el('p', { class: 'block font-heading font-bold text-sm mb-1', text: 'Selecciona o arrastra el archivo de respaldo (.backup):' }),
        zona,
        selector,
        this.nombreArchivo,
      ),
      this.seccion(
        'Seguridad del Panel en este Terminal',
        null,
        this.opcionesPanel('Protege el panel en este equipo.', 'Acceso sin clave.'),
      ),
      this.cajaPin('Clave de Dueño(a) para este Terminal *', 'Define la clave para este terminal', null),
    ];
  }

  mostrarArchivo() {
    if (!this.archivo) {
      this.nombreArchivo.className = 'hidden';
      this.nombreArchivo.replaceChildren();
      return;
    }
    this.nombreArchivo.className = 'flex items-center gap-2 text-sm min-w-0';
    reemplazar(
      this.nombreArchivo,
      el('span', { class: 'font-semibold truncate', text: this.archivo.name }),
      el('span', {
        class: 'shrink-0 text-[11px] font-black px-1.5 py-0.5 rounded bg-green-100 text-green-800 border border-green-700',
        text: 'SHA-256 OK',
      }),
    );
  }

  mostrarError(texto) {
    this.lineaError.textContent = texto;
    this.lineaError.classList.toggle('hidden', !texto);
    // On a short window the line sits below the fold, under the button the
    // user pressed: it is brought into view, or the refusal goes unseen.
    if (texto) this.lineaError.scrollIntoView({ block: 'nearest' });
  }

  pinEscrito() {
    if (!this.bloquearPanel) return '';
    return (this.contenedor.querySelector('[data-asistente="pin"]')?.value ?? '').trim();
  }

  async enviarNuevo() {
    if (this.enviando) return;
    const nombre = (this.contenedor.querySelector('[data-asistente="nombre"]')?.value ?? '').trim();
    const pin = this.pinEscrito();
    if (!nombre) {
      this.mostrarError('Escribe el nombre del negocio para continuar.');
      return;
    }
    if (this.bloquearPanel && !pin) {
      this.mostrarError('Ingresa una clave para proteger el panel o selecciona la opción "DEJAR ABIERTO".');
      return;
    }
    this.mostrarError('');
    this.enviando = true;
    try {
      await this.modelo.inicializar(nombre, RUBROS_TODOS, pin || null, this.privacidad);
      const config = this.modelo.getConfig();
      if (config) this.alTerminar(config);
    } catch (e) {
      this.mostrarError(textoDeError(e));
    } finally {
      this.enviando = false;
    }
  }

  async enviarRestauracion() {
    if (this.enviando) return;
    const pin = this.pinEscrito();
    if (!this.archivo) {
      this.mostrarError('Selecciona un archivo de respaldo.');
      return;
    }
    if (this.bloquearPanel && !pin) {
      this.mostrarError('Ingresa una clave para el panel en este terminal o selecciona "DEJAR ABIERTO".');
      return;
    }
    this.mostrarError('');
    this.enviando = true;
    try {
      const contenido = await leerArchivoBase64(this.archivo);
      await this.api.restaurarDesdeArchivo(contenido, this.archivo.name);
      if (this.bloquearPanel && pin) {
        try {
          await this.api.cambiarPinDueno('', pin);
        } catch (e) {
          console.warn('No se pudo fijar la nueva clave del panel', e);
          this.mostrarError(
            'Respaldo restaurado. El respaldo ya tenia una clave de dueno: se conserva la anterior y podras cambiarla desde el Panel conociendola.',
          );
        }
      }
      const config = await this.modelo.cargarConfig();
      if (!config) throw new Error('Respaldo restaurado pero no se pudo cargar la configuración');
      this.alTerminar(config);
    } catch (e) {
      this.mostrarError(textoDeError(e));
    } finally {
      this.enviando = false;
    }
  }
}
