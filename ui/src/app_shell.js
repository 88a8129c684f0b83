// AppShell: one per page load. Starts the page (bridge, heartbeat, rate,
// configuration or first-run wizard), switches between the seven screens
// with their owner-PIN gates and runs the automatic backup.

import {
  EVENTO_TASA_ACTUALIZADA,
  INTERVALO_LATIDO_MS,
  INTERVALO_TASA_MS,
  PAUSA_REINTENTO_CONFIG_MS,
} from './nucleo/config.js';
import { api } from './nucleo/api.js';
import { el } from './nucleo/dom.js';
import { leerNumero } from './nucleo/formato.js';
import { ModeloApp } from './nucleo/modelo_app.js';
import {
  MENSAJE_SIN_PUENTE,
  alRechazar,
  bajoOrigenDelPrograma,
  esperarPuente,
  invocar,
  textoDeError,
} from './nucleo/puente.js';
import { AsistenteInstalacion } from './componentes/asistente_instalacion.js';
import {
  esRechazoDeDiscoLleno,
  hayAvisoDiscoLleno,
  mostrarAvisoDiscoLleno,
  quitarAvisoDiscoLleno,
} from './componentes/aviso_disco_lleno.js';
import { mostrarRecuperacion, toastError } from './componentes/avisos_shell.js';
import { pedirClave } from './componentes/puerta_pin.js';
import { WidgetTasa } from './componentes/widget_tasa.js';
import { RespaldoAutomatico } from './respaldo_automatico.js';
import { BuscadorView } from './vistas/buscador.js';
import { CajaView } from './vistas/caja.js';
import { CajaViewModel } from './vistas/caja_modelo.js';
import { CuentasView } from './vistas/cuentas.js';
import { GuiaView } from './vistas/guia.js';
import { InventarioView } from './vistas/inventario.js';
import { PanelView } from './vistas/panel.js';
import { PanelViewModel } from './vistas/panel_modelo.js';
import { VentasView } from './vistas/ventas.js';

export const PANTALLAS = [
  ['caja', 'CAJA'],
  ['cuentas', 'CUENTAS'],
  ['ventas', 'VENTAS'],
  ['inventario', 'INVENTARIO'],
  ['panel', 'PANEL'],
  ['guia', 'GUIA'],
  ['buscador', 'BUSCADOR'],
];

const pausa = (ms) => new Promise((r) => setTimeout(r, ms));

const CLASE_BOTON_NAV =
  'font-heading font-bold text-[13px] xl:text-sm tracking-wide px-2.5 xl:px-3 py-1.5 border-2 border-brand-black rounded-lg shadow-brutal-sm ' +
  'transition whitespace-nowrap hover:-translate-y-px hover:shadow-brutal active:translate-y-px active:shadow-none';

export class AppShell {
  constructor() {
    this.modelo = new ModeloApp(api);
    this.cajaVm = null;
    this.cajaView = null;
    this.panelVm = new PanelViewModel(this.modelo, api);
    this.widget = new WidgetTasa({ modalRoot: () => this.modalRoot });
    this.respaldo = new RespaldoAutomatico(api);
    this.root = null;
    this.modalRoot = null;
    this.recuperacionMostrada = false;
    this.iniciado = false;
    this.revisandoAlmacen = false;
    this.timerTasa = null;
    this.pantalla = null;
    // The working rate in force, readable from outside the page's script
    // (tests and the program's harness read it here).
    this.modelo.suscribir((m) => {
      document.body.dataset.tasaTrabajo = m.tasaDecimal().aTexto();
    });
  }

  crearModalRoot() {
    const raiz = el('div', { attrs: { id: 'modal-root' } });
    document.body.append(raiz);
    return raiz;
  }

  async arrancar() {
    this.root = document.getElementById('app-root');
    if (!this.root) return;
    this.modalRoot = document.getElementById('modal-root') ?? this.crearModalRoot();

    await this.esperarPuenteSinRendirse();

    if (!this.iniciado) {
      this.iniciado = true;
      this.revisarAlmacen();
      // The disk may fill up while the shop works: the store is then
      // read-only from that refusal on.
      alRechazar((_comando, rechazo) => {
        if (esRechazoDeDiscoLleno(rechazo)) this.revisarAlmacen();
      });
      this.enviarLatido();
      setInterval(() => {
        this.enviarLatido();
        // Asking is also what has a read-only store write again once space
        // was freed, and takes the notice away.
        if (hayAvisoDiscoLleno()) this.revisarAlmacen();
      }, INTERVALO_LATIDO_MS);
      window.addEventListener('error', () => this.alErrorDeScript());
      window.addEventListener(EVENTO_TASA_ACTUALIZADA, (e) => {
        const valor = leerNumero(e.detail);
        if (valor !== 0) this.modelo.setTasa(valor);
      });
    }
    this.widget.iniciar();
    this.refrescarTasa();

    const config = await this.cargarConfig();
    if (config === undefined) return;
    if (this.timerTasa === null) this.timerTasa = setInterval(() => this.refrescarTasa(), INTERVALO_TASA_MS);

    if (config === null) {
      new AsistenteInstalacion({
        contenedor: this.root,
        modelo: this.modelo,
        alTerminar: () => this.arrancar(),
      }).render();
      return;
    }

    this.pintarBotonesRol();
    this.respaldo.ejecutar();
    await this.arrancarCaja();
    this.refrescarTasa();
  }

  /**
   * Waits for the program's bridge. Under the program's origin the page
   * never goes on without it: it shows why and keeps looking.
   */
  async esperarPuenteSinRendirse() {
    if (await esperarPuente()) return;
    if (!bajoOrigenDelPrograma()) return;
    toastError(this.modalRoot, MENSAJE_SIN_PUENTE);
    while (!(await esperarPuente())) {
      // keep looking
    }
    this.modalRoot.replaceChildren();
  }

  /**
   * The configuration, null when the business is not set up, undefined when
   * it could not be read. Two tries; under the program's origin, after the
   * second failure the error is shown and the load is tried again until the
   * back end answers.
   */
  async cargarConfig() {
    let ultimoError = null;
    for (let intento = 0; ; intento++) {
      try {
        const config = await this.modelo.cargarConfig();
        if (intento >= 2) this.modalRoot.replaceChildren();
        return config ?? null;
      } catch (e) {
        ultimoError = e;
      }
      if (intento >= 1) {
        console.error('No se pudo cargar la configuración del negocio:', ultimoError);
        if (!bajoOrigenDelPrograma()) return undefined;
        toastError(this.modalRoot, `No se pudo cargar la configuración: ${textoDeError(ultimoError)}`);
        await pausa(PAUSA_REINTENTO_CONFIG_MS);
      }
    }
  }

  /**
   * A store that opened read-only on a full disk is told at once, before any
   * write is tried, and one that turned so later at its first refusal; the
   * notice stays while the store stays read-only. One question at a time.
   */
  async revisarAlmacen() {
    if (this.revisandoAlmacen) return;
    this.revisandoAlmacen = true;
    try {
      const estado = await api.estadoAlmacen();
      if (estado?.soloLectura) mostrarAvisoDiscoLleno(estado.aviso);
      else if (estado?.soloLectura === false) quitarAvisoDiscoLleno();
    } catch {
      // No answer: the writes' own errors still say what failed.
    } finally {
      this.revisandoAlmacen = false;
    }
  }

  async enviarLatido() {
    try {
      await invocar('latido');
    } catch {
      // A missed heartbeat shows nothing; the next one follows in 5 s.
    }
  }

  async refrescarTasa() {
    try {
      const info = await invocar('obtener_tasa_bcv');
      this.modelo.setTasa(info?.valor);
    } catch {
      // The working rate keeps its last value.
    }
  }

  alErrorDeScript() {
    if (this.recuperacionMostrada || !this.modalRoot) return;
    this.recuperacionMostrada = true;
    mostrarRecuperacion(this.modalRoot);
  }

  // --- Navigation -------------------------------------------------------------

  pintarBotonesRol() {
    if (document.querySelector('[data-pantalla="caja"]')) return;
    for (const id of ['nav-actions-desktop', 'nav-actions-mobile']) {
      const montaje = document.getElementById(id);
      if (!montaje) continue;
      for (const [pantalla, texto] of PANTALLAS) {
        montaje.append(
          el('button', {
            class: `${CLASE_BOTON_NAV} bg-white`,
            text: texto,
            attrs: { type: 'button' },
            dataset: { pantalla },
            on: { click: () => this.abrir(pantalla) },
          }),
        );
      }
    }
  }

  marcarActivo(pantalla) {
    if (pantalla !== 'caja' && this.cajaView) {
      this.cajaView.destruir();
      this.cajaView = null;
    }
    this.pantalla = pantalla;
    for (const b of document.querySelectorAll('[data-pantalla]')) {
      const activo = b.dataset.pantalla === pantalla;
      b.classList.toggle('bg-brand-yellow', activo);
      b.classList.toggle('text-white', activo);
      b.classList.toggle('bg-white', !activo);
      b.setAttribute('aria-current', activo ? 'page' : 'false');
    }
  }

  validarPin(pin) {
    return this.modelo.verificarPin(pin);
  }

  async abrir(pantalla) {
    const config = this.modelo.getConfig();
    const conPin = Boolean(config?.tienePin);
    const puerta = (titulo, texto, extra) =>
      pedirClave({ modalRoot: this.modalRoot, titulo, texto, validar: (pin) => this.validarPin(pin), extra });

    switch (pantalla) {
      case 'caja':
        return this.arrancarCaja();
      case 'ventas':
        if (conPin && (await puerta('ACCESO RESTRINGIDO', 'El historial de jornadas requiere la clave administrativa.')) !== 'ok') return;
        return this.mostrar('ventas', () => new VentasView({ contenedor: this.root, modelo: this.modelo }));
      case 'inventario': {
        let restringido = false;
        if (conPin && config?.privacidadInventario) {
          const r = await puerta(
            'ACCESO RESTRINGIDO',
            'El inventario requiere la clave administrativa.',
            'VER CATÁLOGO (sin precios ni stock)',
          );
          if (r === null) return;
          restringido = r === 'extra';
        }
        return this.mostrar('inventario', () => new InventarioView({ contenedor: this.root, modelo: this.modelo, restringido }));
      }
      case 'panel':
        if (conPin && (await puerta('ACCESO DUEÑO(A)', 'Ingresa la clave de administración.')) !== 'ok') return;
        return this.mostrar('panel', () => new PanelView({ contenedor: this.root, vm: this.panelVm }));
      case 'cuentas':
        return this.mostrar('cuentas', () => new CuentasView({ contenedor: this.root, modelo: this.modelo }));
      case 'guia':
        return this.mostrar('guia', () => new GuiaView({ contenedor: this.root }));
      case 'buscador':
        return this.mostrar('buscador', () => new BuscadorView({ contenedor: this.root, modelo: this.modelo }));
      default:
        return undefined;
    }
  }

  async mostrar(pantalla, crear) {
    this.marcarActivo(pantalla);
    try {
      await crear().render();
    } catch (e) {
      toastError(this.modalRoot, textoDeError(e));
    }
  }

  async arrancarCaja() {
    this.marcarActivo('caja');
    this.cajaVm ??= new CajaViewModel(this.modelo, api);
    this.cajaView?.destruir();
    this.cajaView = new CajaView({ contenedor: this.root, vm: this.cajaVm, modelo: this.modelo, servicio: api });
    this.cajaView.render();
    try {
      await this.cajaVm.cargar();
    } catch (e) {
      toastError(this.modalRoot, textoDeError(e));
    }
  }
}
