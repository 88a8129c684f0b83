// The till screen (CAJA): the product grid with its search, quick entry and
// pages; the ticket in progress with its totals at the ticket's locked rate;
// the shift status; the payment window and the ticket of a charge. Built
// anew at each opening over the view-model the app shell keeps, so that the
// cart outlives the screen while the kept payment draft does not.

import { api } from '../nucleo/api.js';
import { EVENTO_INVENTARIO_ACTUALIZADO } from '../nucleo/config.js';
import { CLASES, el, reemplazar } from '../nucleo/dom.js';
import { formatearNumero, leerDecimal } from '../nucleo/formato.js';
import { textoDeError } from '../nucleo/puente.js';
import { BOTON } from '../componentes/boton_pantalla.js';
import { confirmar } from '../componentes/dialogos.js';
import { mostrarToast } from '../componentes/toast_pantalla.js';
import { abrirVentanaPago, cargarMetodosPago, mostrarTicketExito } from '../componentes/ventana_pago.js';
import { abrirVentana } from '../componentes/ventana_pantalla.js';
import { cajerosTurno, importeLinea, modoDeVenta, tieneBotonPaquete, unidadDeLinea } from './caja_calculos.js';
import { etiquetaUnidad, semaforoDe, textoStockRepo } from './inventario_calculo.js';
import { abrirModalIniciarJornada, abrirModalOperadoresCaja, mostrarHistorialTurno } from './caja_turno.js';

const dinero = (v) => formatearNumero(v ?? 0);
const boton = (texto, estilo, alPulsar, attrs = {}) =>
  el('button', { class: `${BOTON} px-3 py-1.5 text-sm ${estilo}`, text: texto, attrs: { type: 'button', ...attrs }, on: { click: alPulsar } });

const COLOR_SEMAFORO = { libre: 'text-purple-700', rojo: 'text-red-700', ambar: 'text-amber-600', verde: 'text-green-700' };

/** The stock line of a product card: "LIBRE", "AGOTADO", "1 cajas y 8 un. (20 un.)" or "12,5 kg". */
export function textoStock(p) {
  if (p?.sinStock) return 'LIBRE';
  if (!leerDecimal(p?.stock).esPositivo()) return 'AGOTADO';
  return textoStockRepo(p);
}

/** The colour of a product's stock text by the shop's traffic light. */
export const colorStock = (p, semaforo) => COLOR_SEMAFORO[semaforoDe(p, semaforo)];

export class CajaView {
  /**
   * @param {{contenedor: HTMLElement, vm: import('./caja_modelo.js').CajaViewModel,
   *          modelo?: import('../nucleo/modelo_app.js').ModeloApp, servicio?: object}} opciones
   */
  constructor({ contenedor, vm, modelo = vm.modelo, servicio = vm.api ?? api }) {
    this.contenedor = contenedor;
    this.vm = vm;
    this.modelo = modelo;
    this.api = servicio;
    this.pagosBorrador = null;
    this.resolucionVueltoBorrador = null;
    this.semaforoStock = { rojoMax: 5, amarilloMax: 15 };
    this.destruida = false;
    this.jornada = undefined;
    this.consultaJornada = 0;
    this.abriendoCobro = false;
    this.quitar = [];
  }

  render() {
    this.capa = el('div', { attrs: { 'data-capa': 'caja' } });
    this.buscador = el('input', {
      class: `${CLASES.campo} !text-lg`,
      attrs: { type: 'search', maxlength: '40', placeholder: 'Buscar producto o código...', autocomplete: 'off', 'data-caja': 'buscar', 'aria-label': 'Buscar producto o código' },
      on: {
        input: (e) => this.vm.setBusqueda(e.target.value),
        keydown: (e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            this.entradaRapida();
          }
        },
      },
    });
    this.grilla = el('div', { class: 'grid grid-cols-2 md:grid-cols-3 xl:grid-cols-4 gap-3 content-start', attrs: { 'data-caja': 'grilla' } });
    this.paginas = el('div', { class: 'flex items-center justify-between gap-2', attrs: { 'data-caja': 'paginas' } });
    this.lineas = el('div', { class: 'flex-1 min-h-0 overflow-y-auto space-y-2 pr-1', attrs: { 'data-caja': 'lineas' } });
    this.totalUsd = el('span', { class: 'font-heading font-black text-2xl', attrs: { 'data-caja': 'total-usd' } });
    this.totalBs = el('span', { class: 'font-heading font-black text-xl text-brand-yellow', attrs: { 'data-caja': 'total-bs' } });
    this.tasaLinea = el('p', { class: 'text-[11px] text-gray-300', attrs: { 'data-caja': 'tasa-ticket' } });
    this.botonCajero = el('button', {
      // Wide enough for two cashiers' names, which wrap rather than be cut.
      class: `${BOTON} px-2.5 py-1.5 text-xs max-w-[16rem] text-left bg-brand-purple text-white`,
      attrs: { type: 'button', 'data-caja': 'cajero' },
      on: { click: () => this.abrirCajeros() },
    });
    this.botonCobrar = boton('COBRAR', 'bg-green-700 text-white !text-lg flex-1 !py-3', () => this.abrirModalCobro(), { 'data-caja': 'cobrar' });
    const ticket = el(
      'aside',
      { class: `${CLASES.tarjeta} flex flex-col min-h-0 lg:sticky lg:top-4 lg:h-[calc(100vh-7.5rem)] overflow-hidden`, attrs: { 'data-caja': 'ticket' } },
      el(
        'div',
        { class: 'flex items-start justify-between gap-2 px-4 pt-3 pb-2 border-b-2 border-brand-black' },
        el('div', { class: 'min-w-0' }, el('h2', { class: 'font-heading font-black text-lg leading-tight', text: 'TICKET EN CURSO' }), el('p', { class: 'text-xs text-gray-600', text: 'Caja Directa' })),
        el('div', { class: 'flex flex-wrap justify-end gap-1.5' }, boton('HISTORIAL', 'bg-white !text-xs !px-2.5', () => this.abrirHistorial(), { 'data-caja': 'historial' }), this.botonCajero),
      ),
      el('div', { class: 'flex-1 min-h-0 flex flex-col px-3 py-3' }, this.lineas),
      el(
        'div',
        { class: 'bg-brand-black text-white px-4 py-3 space-y-1' },
        el('div', { class: 'flex items-baseline justify-between gap-2' }, el('span', { class: 'text-xs font-bold uppercase tracking-widest text-gray-300', text: 'TOTAL USD' }), this.totalUsd),
        el('div', { class: 'flex items-baseline justify-between gap-2' }, el('span', { class: 'text-xs font-bold uppercase tracking-widest text-gray-300', text: 'TOTAL BS.' }), this.totalBs),
        this.tasaLinea,
      ),
      el('div', { class: 'flex gap-2 p-3 border-t-2 border-brand-black' }, this.botonCobrar, boton('Vaciar', 'bg-white', () => this.preguntarVaciar(), { 'data-caja': 'vaciar' })),
    );
    this.raiz = el(
      'div',
      { class: 'grid grid-cols-1 lg:grid-cols-[minmax(0,1fr)_22rem] xl:grid-cols-[minmax(0,1fr)_26rem] gap-4 items-start', attrs: { 'data-vista': 'caja' } },
      el('section', { class: 'min-w-0 space-y-3' }, this.buscador, this.grilla, this.paginas),
      ticket,
      this.capa,
    );
    reemplazar(this.contenedor, this.raiz);

    const alInventario = () => this.vm.cargar().catch((e) => this.mostrarToast(textoDeError(e), 'error'));
    window.addEventListener(EVENTO_INVENTARIO_ACTUALIZADO, alInventario);
    this.quitar.push(() => window.removeEventListener(EVENTO_INVENTARIO_ACTUALIZADO, alInventario));
    this.quitar.push(this.modelo.suscribir(() => this.renderDinamico()));
    this.quitar.push(this.vm.suscribir(() => this.renderDinamico()));
    this.api
      .obtenerSemaforoStock()
      .then((s) => {
        if (this.destruida || !s) return;
        this.semaforoStock = { rojoMax: leerDecimal(s.rojoMax).aNumero(), amarilloMax: leerDecimal(s.amarilloMax).aNumero() };
        this.renderDinamico();
      })
      .catch(() => {});
  }

  /** Called when another screen replaces the till. */
  destroy() {
    this.destruida = true;
    for (const q of this.quitar.splice(0)) q();
  }

  destruir() {
    this.destroy();
  }

  // --- Drawing ----------------------------------------------------------------

  /**
   * Redraws what changed: the grid when the products, the search, the page,
   * the traffic light or the ticket's rate did; the cart when its lines or
   * its rate did; and asks for the shift once.
   */
  renderDinamico() {
    if (this.destruida || !this.grilla) return;
    const tasa = this.vm.tasaTicket().aTexto();
    const vm = this.vm;
    const visibles = vm.visibles();
    const grilla = [vm.productos, vm.productosFiltrados(), vm.paginaActual(), tasa, this.semaforoStock];
    if (!this.ultimaGrilla || grilla.some((x, i) => x !== this.ultimaGrilla[i])) {
      this.ultimaGrilla = grilla;
      this.dibujarGrilla(visibles);
    }
    const carrito = [vm.versionCarrito, tasa, vm.productos];
    if (!this.ultimoCarrito || carrito.some((x, i) => x !== this.ultimoCarrito[i])) {
      this.ultimoCarrito = carrito;
      this.dibujarCarrito();
    }
    this.actualizarJornada();
  }

  dibujarGrilla(visibles = this.vm.visibles()) {
    reemplazar(
      this.grilla,
      visibles.length
        ? visibles.map((p) => this.tarjetaProducto(p))
        : el('p', { class: 'col-span-full text-sm text-gray-600 py-6 text-center', text: this.vm.productos.length ? 'Sin coincidencias para la búsqueda.' : 'No hay productos en el catálogo.' }),
    );
    const pag = this.vm.paginaActual();
    const n = this.vm.totalPaginas();
    reemplazar(
      this.paginas,
      el('span', { class: 'text-sm font-semibold', attrs: { 'data-caja': 'pagina' } }, `Pág. ${pag} de ${n} `, el('span', { class: 'text-gray-600', text: `(${this.vm.totalProductosFiltrados()} productos)` })),
      el(
        'div',
        { class: 'flex gap-2' },
        boton('ANT.', 'bg-white', () => this.vm.paginaAnterior(), { disabled: pag <= 1, 'data-caja': 'anterior' }),
        boton('SIG.', 'bg-white', () => this.vm.paginaSiguiente(), { disabled: pag >= n, 'data-caja': 'siguiente' }),
      ),
    );
  }

  tarjetaProducto(p) {
    const stock = leerDecimal(p.stock);
    const agotado = !p.sinStock && !stock.esPositivo();
    const insignia = etiquetaUnidad(p);
    const agregar = (modo) => {
      const r = this.vm.agregar(p.sku, modo);
      if (r) this.mostrarError(r);
    };
    const principal = el(
      'button',
      {
        class: 'w-full text-left p-3 flex flex-col gap-1 min-h-[7.5rem] hover:bg-brand-bg disabled:opacity-50 disabled:cursor-not-allowed disabled:hover:bg-white',
        attrs: { type: 'button', disabled: agotado, 'data-modo': 'unidad' },
        on: { click: () => agregar('unidad') },
      },
      el(
        'span',
        { class: 'flex items-start justify-between gap-2' },
        el('span', { class: 'font-heading font-bold text-sm leading-snug break-words min-w-0 line-clamp-2', text: p.nombre }),
        el('span', { class: 'shrink-0 text-[10px] font-bold uppercase border border-brand-black rounded px-1', text: insignia }),
      ),
      el('span', { class: 'font-heading font-black text-lg leading-tight mt-auto', text: `Bs. ${this.bsPrecio(p.precioUsd)}` }),
      el(
        'span',
        { class: 'flex items-baseline justify-between gap-2 text-xs' },
        el('span', { class: 'font-bold text-gray-700', text: `$${dinero(p.precioUsd)}` }),
        el('span', { class: `font-bold text-right ${colorStock(p, this.semaforoStock)}`, attrs: { 'data-stock': '' }, text: textoStock(p) }),
      ),
    );
    const extras = [];
    const pres = Array.isArray(p.presentaciones) ? p.presentaciones : [];
    for (const x of pres) {
      extras.push(this.botonExtra(`${x.nombre} ($${dinero(x.precioUsd)}) · ${x.unidades || 1} un.`, x.nombre, agotado, agregar));
    }
    if (!pres.length && tieneBotonPaquete(p)) {
      const m = modoDeVenta(p, 'paquete');
      extras.push(this.botonExtra(`${p.nombrePaquete || 'Caja'} ($${dinero(m.precio)}) · ${p.unidadesPorCaja || 1} un.`, 'paquete', agotado, agregar));
    }
    return el(
      'div',
      { class: `${CLASES.tarjeta} !shadow-brutal-sm overflow-hidden flex flex-col ${agotado ? 'bg-gray-100' : ''}`, attrs: { 'data-producto': p.sku } },
      principal,
      extras.length ? el('div', { class: 'border-t-2 border-brand-black flex flex-col' }, extras) : null,
    );
  }

  botonExtra(texto, modo, agotado, agregar) {
    return el('button', {
      class: 'text-left text-[11px] font-bold px-3 py-1.5 border-t border-brand-gray first:border-t-0 bg-brand-bg hover:bg-brand-gray disabled:opacity-50 disabled:cursor-not-allowed break-words',
      text: texto,
      attrs: { type: 'button', disabled: agotado, 'data-modo': modo },
      on: { click: () => agregar(modo) },
    });
  }

  /** The Bs price of a product card at the ticket's rate. */
  bsPrecio(precioUsd) {
    return dinero(leerDecimal(precioUsd).multiplicar(this.vm.tasaTicket()));
  }

  dibujarCarrito() {
    const lineas = this.vm.lineasCarrito();
    const tasa = this.vm.tasaTicket();
    reemplazar(
      this.lineas,
      lineas.length
        ? lineas.map((l) => this.lineaCarrito(l, tasa))
        : el('p', { class: 'text-sm text-gray-500 text-center py-10', attrs: { 'data-caja': 'vacio' }, text: 'Toca un producto para agregarlo' }),
    );
    this.totalUsd.textContent = `$ ${dinero(this.vm.totalUsd())}`;
    this.totalBs.textContent = `Bs. ${dinero(this.vm.totalBs())}`;
    this.tasaLinea.textContent = this.vm.tasaBloqueadaTicket ? `Tasa del ticket: Bs. ${dinero(this.vm.tasaBloqueadaTicket)}` : '';
  }

  lineaCarrito(l, tasa) {
    const importeBs = importeLinea(l, tasa).bs;
    const refusar = (r) => r && this.mostrarError(r);
    let controles;
    if (l.pesable) {
      const campo = el('input', {
        class: `${CLASES.campo} !w-24 !px-2 !py-1 !text-sm text-right`,
        attrs: { type: 'number', step: '0.05', min: '0.01', max: '999.99', value: l.cantidad.aTexto(3), 'data-linea-cantidad': '', 'aria-label': `Cantidad de ${l.nombre}` },
        on: {
          change: (e) => {
            let q = leerDecimal(e.target.value);
            if (q.comparar('0.01') < 0) q = leerDecimal('0.01');
            if (q.comparar('999.99') > 0) q = leerDecimal('999.99');
            e.target.value = q.aTexto(3);
            const r = this.vm.cambiarCantidad(l.sku, q, l.modoVenta);
            // A refused quantity leaves the line as the cart holds it.
            if (r) e.target.value = l.cantidad.aTexto(3);
            refusar(r);
          },
        },
      });
      controles = [campo, el('span', { class: 'text-xs font-bold', attrs: { 'data-linea-unidad': '' }, text: unidadDeLinea(this.vm.porSku.get(l.sku), l.modoVenta) })];
    } else {
      const paso = (texto, nueva, clave) =>
        el('button', {
          class: 'w-8 h-8 border-2 border-brand-black rounded-md font-black bg-white hover:bg-brand-gray',
          text: texto,
          attrs: { type: 'button', 'data-linea-paso': clave, 'aria-label': clave === 'mas' ? 'Una más' : 'Una menos' },
          on: { click: () => refusar(this.vm.cambiarCantidad(l.sku, nueva(), l.modoVenta)) },
        });
      controles = [
        paso('-', () => (l.cantidad.comparar(1) > 0 ? l.cantidad.restar(1) : leerDecimal(1)), 'menos'),
        el('span', { class: 'w-10 text-center font-heading font-black', attrs: { 'data-linea-cantidad': '' }, text: l.cantidad.aTextoCorto() }),
        paso('+', () => l.cantidad.sumar(1), 'mas'),
      ];
    }
    return el(
      'div',
      { class: 'border-2 border-brand-black rounded-lg px-3 py-2 bg-white', attrs: { 'data-linea': `${l.sku}|${l.modoVenta}` } },
      el(
        'div',
        { class: 'flex items-start justify-between gap-2' },
        el(
          'div',
          { class: 'min-w-0' },
          el('p', { class: 'font-bold text-sm leading-snug break-words', text: l.nombre }),
          l.modoVenta !== 'unidad' ? el('span', { class: 'inline-block mt-0.5 text-[10px] font-bold uppercase bg-brand-pink text-white rounded px-1.5', text: l.modoVenta }) : null,
        ),
        el('button', {
          class: 'shrink-0 text-xl leading-none font-bold px-1 hover:text-red-700',
          text: '×',
          attrs: { type: 'button', 'aria-label': `Quitar ${l.nombre}`, 'data-linea-quitar': '' },
          on: { click: () => this.vm.quitar(l.sku, l.modoVenta) },
        }),
      ),
      el(
        'div',
        { class: 'flex items-center justify-between gap-2 mt-1' },
        el('span', { class: 'text-xs text-gray-700', attrs: { 'data-linea-precio': '' }, text: `$${dinero(l.precioUsd)} · Bs. ${dinero(importeBs)}` }),
        el('div', { class: 'flex items-center gap-1' }, controles),
      ),
    );
  }

  async actualizarJornada() {
    const n = ++this.consultaJornada;
    let jornada = null;
    try {
      jornada = await this.api.obtenerJornadaActual();
    } catch {
      jornada = null;
    }
    if (this.destruida || n !== this.consultaJornada) return;
    this.jornada = jornada ?? null;
    const b = this.botonCajero;
    const punto = (color) => el('span', { class: `inline-block w-2 h-2 rounded-full ${color} shrink-0` });
    if (!this.jornada) {
      reemplazar(b, punto('bg-white'), el('span', { class: 'truncate', text: 'SIN TURNO ACTIVO' }));
      b.title = 'No hay jornada activa. Abre un turno para operar.';
      b.classList.replace('bg-brand-purple', 'bg-red-700');
      b.dataset.estado = 'sin-turno';
      this.botonCobrar.disabled = true;
      this.botonCobrar.title = 'Abre un turno antes de cobrar';
    } else {
      const nombres = cajerosTurno(this.jornada, 'Operador en caja');
      reemplazar(b, punto('bg-green-400'), el('span', { class: 'min-w-0 break-words leading-tight', text: nombres }));
      b.title = `Operadores en caja: ${nombres}`;
      b.classList.replace('bg-red-700', 'bg-brand-purple');
      b.dataset.estado = 'abierto';
      this.botonCobrar.disabled = false;
      this.botonCobrar.title = '';
    }
  }

  // --- Actions ----------------------------------------------------------------

  entradaRapida() {
    const texto = this.buscador.value;
    const exacto = this.vm.productoPorCodigo(texto);
    const producto = exacto ?? this.vm.visibles()[0];
    if (!producto) return;
    const r = this.vm.agregar(producto.sku, 'unidad');
    if (r) this.mostrarError(r);
    this.buscador.value = '';
    this.vm.setBusqueda('');
  }

  async preguntarVaciar() {
    if (!this.vm.lineasCarrito().length) return;
    if (!(await confirmar('¿Deseas vaciar todo el carrito de la venta actual?', 'VACIAR TICKET'))) return;
    this.pagosBorrador = null;
    this.resolucionVueltoBorrador = null;
    this.vm.vaciar();
  }

  alCambiarTurno() {
    if (!this.destruida) this.renderDinamico();
  }

  async abrirHistorial() {
    try {
      await mostrarHistorialTurno(this.capa, { servicio: this.api, alCambiar: () => this.alCambiarTurno(), productos: this.vm.porSku });
    } catch (e) {
      this.mostrarError(textoDeError(e));
    }
  }

  async abrirCajeros() {
    let jornada = null;
    try {
      jornada = await this.api.obtenerJornadaActual();
    } catch {
      jornada = null;
    }
    const opciones = { servicio: this.api, alCambiar: () => this.alCambiarTurno() };
    if (!jornada) await this.abrirModalIniciarJornada(opciones);
    else await this.abrirModalOperadoresCaja(opciones);
  }

  abrirModalIniciarJornada(opciones = { servicio: this.api, alCambiar: () => this.alCambiarTurno() }) {
    return abrirModalIniciarJornada(this.capa, opciones);
  }

  abrirModalOperadoresCaja(opciones = { servicio: this.api, alCambiar: () => this.alCambiarTurno() }) {
    return abrirModalOperadoresCaja(this.capa, opciones);
  }

  async abrirModalCobro() {
    if (!this.vm.lineasCarrito().length || this.abriendoCobro) return;
    this.abriendoCobro = true;
    try {
      const metodos = await cargarMetodosPago(this.api);
      let totales;
      try {
        totales = await this.vm.previsualizar();
      } catch (e) {
        this.mostrarError(textoDeError(e));
        return;
      }
      if (this.destruida) return;
      let recibido = '0';
      abrirVentanaPago(this.capa, {
        totalUsd: totales.totalUsd,
        totalBs: totales.totalBs,
        tasa: totales.tasa,
        metodos,
        servicio: this.api,
        borrador: { pagos: this.pagosBorrador, resolucionVuelto: this.resolucionVueltoBorrador },
        alGuardarBorrador: (b) => {
          this.pagosBorrador = b.pagos;
          this.resolucionVueltoBorrador = b.resolucionVuelto;
        },
        alConfirmar: async (cobro) => {
          recibido = cobro.montoRecibidoBs;
          return this.vm.cobrar(cobro.montoRecibidoBs, cobro.pagos, cobro.resolucionVuelto, cobro.tasa);
        },
        alCerrar: (motivo, ticket) => {
          if (motivo === 'cobrado') {
            this.pagosBorrador = null;
            this.resolucionVueltoBorrador = null;
            this.modalTicketExito(ticket, recibido);
          } else if (motivo === 'volver') this.buscador?.focus();
        },
      });
    } finally {
      this.abriendoCobro = false;
    }
  }

  modalTicketExito(ticket, montoRecibidoBs) {
    if (this.destruida) return null;
    return mostrarTicketExito(this.capa, ticket, montoRecibidoBs, (l) => unidadDeLinea(this.vm.porSku.get(l.sku), l.modoVenta ?? 'unidad'));
  }

  mostrarError(texto) {
    const v = abrirVentana(this.capa, { titulo: 'Atencion', ancho: 'max-w-md', nombre: 'atencion' });
    v.cuerpo.append(el('p', { class: 'text-base break-words', attrs: { 'data-atencion': '' }, text: String(texto ?? '').replaceAll('"', '') }));
    const ok = boton('ENTENDIDO', 'bg-brand-black text-white', () => v.cerrar());
    v.pie.append(ok);
    ok.focus();
  }

  mostrarToast(texto, tipo = 'info') {
    return mostrarToast(texto, tipo);
  }
}
