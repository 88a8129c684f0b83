// The CUENTAS screen: open accounts on the premises and debts of named
// customers. Every change is a back-end command whose answer replaces the
// selected account; while a command of an account runs, that account's
// controls are locked, so that a second click never acts on lines the first
// one is about to renumber. Built anew at each opening; the money windows
// (payment on account, correction, settlement) are in cuentas_pagos.js.

import { api } from '../nucleo/api.js';
import { claveBusqueda } from '../nucleo/busqueda.js';
import { EVENTO_INVENTARIO_ACTUALIZADO } from '../nucleo/config.js';
import { CLASES, el, reemplazar } from '../nucleo/dom.js';
import { fechaRelativa, formatearFechaHora, formatearNumero, leerDecimal } from '../nucleo/formato.js';
import { textoDeError } from '../nucleo/puente.js';
import { BOTON } from '../componentes/boton_pantalla.js';
import { confirmar, solicitarDato } from '../componentes/dialogos.js';
import { mostrarToast } from '../componentes/toast_pantalla.js';
import { abrirVentana } from '../componentes/ventana_pantalla.js';
import { filtrarProductos, modoDeVenta, tieneBotonPaquete, unidadDeLinea } from './caja_calculos.js';
import { mostrarHistorialTurno } from './caja_turno.js';
import {
  POR_PAGINA_CUENTAS, POR_PAGINA_PROD_CTA, conteos, cuentasFiltradas, esDeuda, figuras, filtrarTexto, pagina, saldos,
} from './cuentas_calculos.js';
import { abrirModalTurnoRequeridoParaCobro, modalAbono, modalCierre, modalEditarAbono } from './cuentas_pagos.js';

const dinero = (v) => formatearNumero(v ?? 0);
const usd = (v) => `$${dinero(v)}`;
const bs = (v) => `Bs. ${dinero(v)}`;
const boton = (texto, estilo, alPulsar, attrs = {}) =>
  el('button', { class: `${BOTON} px-3 py-1.5 text-sm ${estilo}`, text: texto, attrs: { type: 'button', ...attrs }, on: { click: alPulsar } });
const etiquetaCampo = (texto) => el('span', { class: CLASES.etiqueta, text: texto });

/** The stock text of a product in the picker, in the product's own unit. */
export function textoStockCuenta(p) {
  if (p?.sinStock) return 'Ilimitado';
  const stock = leerDecimal(p?.stock);
  const porCaja = Number(p?.unidadesPorCaja);
  if (p?.esCaja && porCaja > 1) {
    const n = stock.aNumero();
    const cajas = Math.floor(n / porCaja);
    return `${cajas} cj. + ${formatearNumero(n - cajas * porCaja, 0)} un.`;
  }
  return `${stock.aTextoCorto()} ${unidadDeLinea(p)}`;
}

export class CuentasView {
  /** @param {{contenedor: HTMLElement, modelo: import('../nucleo/modelo_app.js').ModeloApp, servicio?: object}} opciones */
  constructor({ contenedor, modelo, servicio = api }) {
    this.contenedor = contenedor;
    this.modelo = modelo;
    this.api = servicio;
    this.cuentas = [];
    this.productos = [];
    this.claves = [];
    this.porSku = new Map();
    this.cuentaSeleccionada = null;
    this.filtroTab = 'todas';
    this.busquedaCuentas = '';
    this.POR_PAGINA_CUENTAS = POR_PAGINA_CUENTAS;
    this.paginaCuentas = 1;
    this.POR_PAGINA_PROD_CTA = POR_PAGINA_PROD_CTA;
    this.paginaProdCta = 1;
    this.busquedaProdCta = '';
    this.pagosBorradorPorCuenta = new Map();
    this.resolucionVueltoPorCuenta = new Map();
    /** ventaIds whose command is running. */
    this.ocupadas = new Set();
  }

  /**
   * The rate of every figure and payment of this screen: the working rate
   * rounded to cents, the rate the till locks for a ticket. A tab's lines,
   * its part payments (their Bs and credited dollars) and its settlement
   * (sent with four decimals, "36.5600") are then priced at the one rate its
   * ticket shows; at the unrounded working rate a part payment typed at the
   * ticket's rate credited a fraction of a cent more or less than it paid.
   */
  tasa() {
    return leerDecimal(this.modelo?.tasaDecimal?.() ?? 0).redondear(2);
  }

  async render() {
    const [cuentas, productos] = await Promise.all([this.api.cuentas(), this.api.productos()]);
    this.cuentas = Array.isArray(cuentas) ? cuentas : [];
    this.ponerProductos(productos);
    this.dibujar();
  }

  /** Takes a catalogue as `listar_productos` answers it. */
  ponerProductos(productos) {
    this.productos = Array.isArray(productos) ? productos : [];
    this.claves = this.productos.map(claveBusqueda);
    this.porSku = new Map(this.productos.map((p) => [String(p.sku), p]));
  }

  cuentasFiltradas() {
    return cuentasFiltradas(this.cuentas, this.filtroTab, this.busquedaCuentas);
  }

  /** The selection after a reload: its fresh copy, else the first account shown. */
  fijarSeleccion() {
    const sel = this.cuentaSeleccionada ? this.cuentas.find((c) => c.ventaId === this.cuentaSeleccionada.ventaId) ?? null : null;
    const filtradas = this.cuentasFiltradas();
    this.cuentaSeleccionada = sel && filtradas.some((c) => c.ventaId === sel.ventaId) ? sel : filtradas[0] ?? null;
  }

  /** Takes an account answered by the back end as the selection. */
  tomar(cuenta) {
    if (!cuenta?.ventaId) return;
    const i = this.cuentas.findIndex((c) => c.ventaId === cuenta.ventaId);
    if (i >= 0) this.cuentas[i] = cuenta;
    else this.cuentas.unshift(cuenta);
    this.cuentaSeleccionada = cuenta;
  }

  /** Drops an account settled by the back end. */
  quitarCuenta(ventaId) {
    this.cuentas = this.cuentas.filter((c) => c.ventaId !== ventaId);
    this.pagosBorradorPorCuenta.delete(ventaId);
    this.resolucionVueltoPorCuenta.delete(ventaId);
    this.cuentaSeleccionada = null;
  }

  /**
   * Runs a command of one account with that account's controls locked; a
   * second call for the same account while one runs does nothing.
   */
  async conCuenta(ventaId, accion) {
    if (this.ocupadas.has(ventaId)) return undefined;
    this.ocupadas.add(ventaId);
    this.bloquear(ventaId, true);
    try {
      return await accion();
    } finally {
      this.ocupadas.delete(ventaId);
      this.bloquear(ventaId, false);
    }
  }

  bloquear(ventaId, si) {
    const zona = this.detalle;
    if (!zona || zona.dataset.cuenta !== ventaId) return;
    zona.dataset.ocupada = si ? 'true' : 'false';
    for (const b of zona.querySelectorAll('button, input')) {
      if (si) b.disabled = true;
      else if (b.dataset.inactivo !== 'true') b.disabled = false;
    }
  }

  mostrarToast(texto, tipo = 'info') {
    return mostrarToast(texto, tipo);
  }

  // --- Drawing ----------------------------------------------------------------

  dibujar() {
    this.fijarSeleccion();
    const f = figuras(this.cuentas, this.tasa());
    const n = conteos(this.cuentas);
    this.capa = this.capa ?? el('div', { attrs: { 'data-capa': 'cuentas' } });
    this.lista = el('div', { class: 'space-y-2', attrs: { 'data-cuentas': 'lista' } });
    this.contador = el('span', { class: 'text-xs font-bold text-gray-600 whitespace-nowrap', attrs: { 'data-cuentas': 'contador' } });
    const buscar = el('input', {
      class: `${CLASES.campo} !py-1.5 !text-sm pr-8`,
      attrs: { type: 'search', maxlength: '40', placeholder: 'Buscar por nombre, cliente o nota...', value: this.busquedaCuentas, 'data-cuentas': 'buscar', autocomplete: 'off' },
      on: {
        input: (e) => {
          const limpio = filtrarTexto(e.target.value, 40);
          if (limpio !== e.target.value) e.target.value = limpio;
          this.busquedaCuentas = limpio;
          this.paginaCuentas = 1;
          this.pintarListaCuentas();
        },
        keydown: (e) => {
          if (e.key === 'Escape') limpiar();
        },
      },
    });
    const limpiar = () => {
      buscar.value = '';
      this.busquedaCuentas = '';
      this.paginaCuentas = 1;
      this.pintarListaCuentas();
    };
    const caja = (titulo, etiqueta, grande, pie, color, clave) =>
      el(
        'div',
        { class: `${CLASES.tarjeta} !shadow-brutal-sm px-3 py-2 min-w-0 ${color}`, attrs: { 'data-figura': clave } },
        el('div', { class: 'flex items-center justify-between gap-2' }, el('p', { class: 'text-[11px] font-bold uppercase tracking-wide text-gray-600 truncate', text: titulo }), el('span', { class: 'text-[10px] font-black uppercase border border-brand-black rounded px-1 whitespace-nowrap', text: etiqueta })),
        el('p', { class: 'font-heading font-black text-xl leading-tight mt-1 truncate', text: grande }),
        el('p', { class: 'text-xs text-gray-700 truncate', text: pie }),
      );
    const tab = (valor, texto) =>
      boton(texto, `!text-xs !px-2.5 ${this.filtroTab === valor ? 'bg-brand-black text-white' : 'bg-white'}`, () => {
        this.filtroTab = valor;
        this.paginaCuentas = 1;
        this.dibujar();
      }, { 'data-tab': valor, 'aria-pressed': this.filtroTab === valor ? 'true' : 'false' });
    this.detalle = el('section', { class: `${CLASES.tarjeta} min-w-0 p-4 space-y-4`, attrs: { 'data-cuentas': 'detalle' } });
    const raiz = el(
      'div',
      { class: 'space-y-4', attrs: { 'data-vista': 'cuentas' } },
      el(
        'header',
        { class: 'flex flex-wrap items-end justify-between gap-3' },
        el('div', { class: 'min-w-0' }, el('h1', { class: 'font-heading font-black text-2xl leading-tight', text: 'Cuentas Abiertas y Deudas' }), el('p', { class: 'text-sm text-gray-600', text: 'Comandas en local y crédito comercial con liquidación a tasa libre' })),
        el(
          'div',
          { class: 'flex flex-wrap gap-2' },
          boton('HISTORIAL DEL TURNO', 'bg-white', () => this.abrirHistorial(), { 'data-cuentas': 'historial' }),
          boton('+ REGISTRAR DEUDA', 'bg-brand-pink text-white', () => this.modalNuevaCuenta('deuda'), { 'data-cuentas': 'nueva-deuda' }),
          boton('+ ABRIR CUENTA', 'bg-brand-black text-white', () => this.modalNuevaCuenta('activa'), { 'data-cuentas': 'nueva-cuenta' }),
        ),
      ),
      el(
        'div',
        { class: 'grid grid-cols-2 xl:grid-cols-4 gap-3' },
        caja('Deudas Abiertas', `${f.nDeudas} pendientes`, usd(f.deudasUsd), `${bs(f.deudasBs)} (tasa ref.)`, 'bg-rose-50', 'deudas'),
        caja('Cuentas en Local', `${f.nLocales} activas`, usd(f.localesUsd), 'Saldo pendiente de cobro', 'bg-white', 'locales'),
        caja('Abonos Recaudados', 'Anticipos', usd(f.abonosUsd), bs(f.abonosBs), 'bg-emerald-50', 'abonos'),
        caja('Tasa Oficial del Día', 'BCV', bs(this.tasa()), 'Referencia (liquidación a tasa libre)', 'bg-amber-50', 'tasa'),
      ),
      el(
        'div',
        { class: 'grid grid-cols-1 lg:grid-cols-[minmax(0,22rem)_minmax(0,1fr)] xl:grid-cols-[minmax(0,26rem)_minmax(0,1fr)] gap-4 items-start' },
        el(
          'section',
          { class: `${CLASES.tarjeta} min-w-0 p-3 space-y-3` },
          el(
            'div',
            { class: 'flex items-center gap-2' },
            el(
              'div',
              { class: 'relative flex-1 min-w-0' },
              buscar,
              el('button', { class: 'absolute right-2 top-1/2 -translate-y-1/2 font-bold text-lg leading-none hover:text-brand-pink', text: '×', attrs: { type: 'button', title: 'Limpiar búsqueda (Esc)', 'aria-label': 'Limpiar búsqueda (Esc)', 'data-cuentas': 'limpiar' }, on: { click: limpiar } }),
            ),
          ),
          // The count beside the tabs, so that the search field has the
          // column's whole width for its hint.
          el(
            'div',
            { class: 'flex flex-wrap items-center gap-1.5' },
            tab('todas', `TODAS (${n.todas})`),
            tab('activa', `ACTIVAS (${n.activa})`),
            tab('deuda', `DEUDAS (${n.deuda})`),
            el('span', { class: 'ml-auto' }, this.contador),
          ),
          this.lista,
        ),
        this.detalle,
      ),
      this.capa,
    );
    reemplazar(this.contenedor, raiz);
    this.pintarListaCuentas();
    this.dibujarDetalle();
  }

  /** Redraws only the list and its counter (while typing in the search). */
  pintarListaCuentas() {
    if (!this.lista) return;
    const filtradas = this.cuentasFiltradas();
    this.contador.textContent = `${filtradas.length} registros`;
    const pg = pagina(filtradas, this.paginaCuentas, this.POR_PAGINA_CUENTAS);
    this.paginaCuentas = pg.pagina;
    if (!filtradas.length) {
      reemplazar(this.lista, el('p', { class: 'text-sm text-gray-600 text-center py-8', attrs: { 'data-cuentas': 'vacia' }, text: 'No hay registros en la sección seleccionada.' }));
      return;
    }
    const filas = pg.items.map((c) => this.filaCuenta(c));
    const paginas =
      pg.paginas > 1
        ? el(
            'div',
            { class: 'flex items-center justify-between gap-2 pt-1' },
            el('span', { class: 'text-xs font-bold', attrs: { 'data-cuentas': 'pagina' }, text: `Pág. ${pg.pagina} de ${pg.paginas} (${filtradas.length} reg.)` }),
            el(
              'div',
              { class: 'flex gap-1.5' },
              boton('ANT.', 'bg-white !text-xs !px-2', () => {
                this.paginaCuentas -= 1;
                this.pintarListaCuentas();
              }, { disabled: pg.pagina <= 1, 'data-cuentas': 'anterior' }),
              boton('SIG.', 'bg-white !text-xs !px-2', () => {
                this.paginaCuentas += 1;
                this.pintarListaCuentas();
              }, { disabled: pg.pagina >= pg.paginas, 'data-cuentas': 'siguiente' }),
            ),
          )
        : null;
    reemplazar(this.lista, filas, paginas);
  }

  filaCuenta(c) {
    const s = saldos(c);
    const deuda = esDeuda(c);
    const elegida = this.cuentaSeleccionada?.ventaId === c.ventaId;
    let estado;
    if (s.credito.esPositivo()) estado = el('span', { class: 'text-emerald-700 font-bold', text: `A favor: +${usd(s.credito)}` });
    else if (s.pendiente.esPositivo()) estado = el('span', { class: 'text-red-700 font-bold', text: `Pend: ${usd(s.pendiente)}` });
    else estado = el('span', { class: 'text-gray-600 font-bold', text: 'Cubierta ($0,00)' });
    return el(
      'button',
      {
        class: `w-full text-left border-2 border-brand-black rounded-lg px-3 py-2 transition ${elegida ? 'bg-brand-yellow/20 shadow-brutal-sm' : 'bg-white hover:bg-brand-bg'}`,
        attrs: { type: 'button', 'data-cuenta-fila': c.ventaId, 'aria-pressed': elegida ? 'true' : 'false' },
        on: {
          click: () => {
            this.cuentaSeleccionada = c;
            this.dibujar();
          },
        },
      },
      el(
        'div',
        { class: 'flex items-start justify-between gap-2' },
        el(
          'div',
          { class: 'min-w-0' },
          el('p', { class: 'flex items-center gap-1.5 min-w-0' }, el('span', { class: 'font-bold text-sm truncate', attrs: { 'data-cuenta-etiqueta': '' }, text: c.etiqueta }), el('span', { class: `shrink-0 text-[10px] font-black uppercase rounded px-1.5 ${deuda ? 'bg-brand-pink text-white' : 'bg-brand-black text-white'}`, text: deuda ? 'DEUDA' : 'LOCAL' })),
          el('p', { class: 'text-[11px] text-gray-600 truncate' }, deuda ? `${fechaRelativa(c.fechaAperturaUnix)} · ` : '', String(c.ventaId).slice(0, 9)),
          c.nota ? el('p', { class: 'text-[11px] text-gray-700 truncate', text: `Nota: ${c.nota}` }) : null,
        ),
        el('div', { class: 'text-right shrink-0' }, el('p', { class: 'font-heading font-black', text: usd(s.total) }), el('p', { class: 'text-[11px]' }, estado)),
      ),
      el('p', { class: 'text-[11px] text-gray-600 mt-0.5' }, `${c.lineas ?? (c.consumos ?? []).length} consumos · `, `Abonado: ${usd(s.pagado)}`),
    );
  }

  dibujarDetalle() {
    const c = this.cuentaSeleccionada;
    const z = this.detalle;
    if (!c) {
      delete z.dataset.cuenta;
      reemplazar(
        z,
        el(
          'div',
          { class: 'text-center py-16 space-y-2', attrs: { 'data-cuentas': 'sin-seleccion' } },
          el('p', { class: 'font-heading font-black text-xl', text: 'Selecciona un registro' }),
          el('p', { class: 'text-sm text-gray-600 max-w-md mx-auto', text: 'Haz clic en una cuenta activa o deuda de la lista izquierda para cargarle consumos, abonar pagos o cobrarla.' }),
        ),
      );
      return;
    }
    z.dataset.cuenta = c.ventaId;
    const deuda = esDeuda(c);
    const s = saldos(c);
    const t = this.tasa();
    const consumos = Array.isArray(c.consumos) ? c.consumos : [];
    const creada = c.fechaAperturaUnix ? formatearFechaHora(c.fechaAperturaUnix) : fechaRelativa(c.fechaAperturaUnix);
    const banda = deuda
      ? el(
          'div',
          { class: 'flex flex-wrap items-start justify-between gap-2 border-2 border-brand-pink bg-rose-50 rounded-lg px-3 py-2', attrs: { 'data-detalle': 'banda' } },
          el('div', { class: 'min-w-0' }, el('p', { class: 'font-heading font-black text-sm text-brand-pink', text: 'DEUDA COMERCIAL / FIADO PENDIENTE' }), el('p', { class: 'text-xs text-gray-700 break-words', text: `Cliente: ${c.cliente || c.etiqueta} · Creada: ${creada}${c.nota ? ` · Plazo: "${c.nota}"` : ''}` })),
          el('span', { class: 'text-[10px] font-black uppercase bg-brand-pink text-white rounded px-1.5 py-0.5', text: 'TASA LIBRE AL COBRAR' }),
        )
      : el(
          'div',
          { class: 'flex flex-wrap items-start justify-between gap-2 border-2 border-brand-black bg-brand-bg rounded-lg px-3 py-2', attrs: { 'data-detalle': 'banda' } },
          el('div', { class: 'min-w-0' }, el('p', { class: 'font-heading font-black text-sm', text: 'CUENTA ACTIVA EN LOCAL (MESA / COMANDA)' }), el('p', { class: 'text-xs text-gray-700', text: 'Consumos con tasa aplicada por renglon' })),
          el('span', { class: 'text-[10px] font-black uppercase bg-brand-black text-white rounded px-1.5 py-0.5', text: 'CONSUMO EN MESA' }),
        );
    const editarAbono = boton('Editar', 'bg-white !text-xs !px-2 !py-1', () => this.modalEditarAbono(), { 'data-detalle': 'editar-abono' });
    const saldo = s.credito.esPositivo()
      ? el(
          'div',
          { class: 'border-2 border-emerald-700 bg-emerald-50 rounded-lg px-3 py-2', attrs: { 'data-detalle': 'saldo', 'data-caso': 'favor' } },
          el('p', { class: 'text-[11px] font-bold uppercase text-emerald-800', text: 'SALDO A FAVOR DEL CLIENTE' }),
          el('p', { class: 'font-heading font-black text-3xl leading-tight', text: `+${usd(s.credito)}` }),
          el('p', { class: 'text-sm font-bold', text: `${bs(s.credito.multiplicar(t))} (excedente)` }),
          el('div', { class: 'flex flex-wrap items-center gap-2 text-xs text-gray-700 mt-1' }, el('span', { text: `Consumo: ${usd(s.total)} · Abonado: ${usd(s.pagado)}` }), editarAbono),
        )
      : el(
          'div',
          { class: `border-2 ${deuda ? 'border-brand-pink bg-rose-50' : 'border-brand-black bg-white'} rounded-lg px-3 py-2`, attrs: { 'data-detalle': 'saldo', 'data-caso': 'pendiente' } },
          el('p', { class: 'text-[11px] font-bold uppercase text-gray-600', text: deuda ? 'Monto Adeudado Pendiente' : 'Saldo Pendiente' }),
          el('p', { class: 'font-heading font-black text-3xl leading-tight' }, `${usd(s.pendiente)} `, el('span', { class: 'text-base', text: 'USD' })),
          el('p', { class: 'text-sm font-bold', text: `${bs(s.pendiente.multiplicar(t))} (${deuda ? 'tasa hoy' : 'actual'})` }),
          el('div', { class: 'flex flex-wrap items-center gap-2 text-xs text-gray-700 mt-1' }, el('span', { text: `Total: ${usd(s.total)} · Abonado: ${usd(s.pagado)}` }), editarAbono),
        );
    const liquidar = deuda ? 'COBRAR Y LIQUIDAR DEUDA (TASA LIBRE)' : s.credito.esPositivo() ? `LIQUIDAR (+${usd(s.credito)})` : 'LIQUIDAR Y COBRAR';
    reemplazar(
      z,
      banda,
      el(
        'div',
        { class: 'flex flex-wrap items-start justify-between gap-3' },
        el('div', { class: 'min-w-0' }, el('h2', { class: 'font-heading font-black text-2xl leading-tight break-words', attrs: { 'data-detalle': 'etiqueta' }, text: c.etiqueta }), el('p', { class: 'text-[11px] font-mono text-gray-600 break-all', text: `ID: ${c.ventaId}` })),
        boton('Editar', 'bg-white !text-xs !px-2 !py-1', () => this.editarIdentificacion(), { 'data-detalle': 'editar' }),
      ),
      saldo,
      // The actions right under the balance they act on: below the products
      // they would scroll away with it while the cashier charges.
      el(
        'div',
        { class: 'flex flex-wrap gap-2 pb-3 border-b-2 border-brand-black', attrs: { 'data-detalle': 'acciones' } },
        deuda ? null : boton('CONVERTIR A DEUDA', 'bg-white', () => this.convertirADeuda(), { 'data-detalle': 'convertir' }),
        boton('+ REGISTRAR ABONO', 'bg-emerald-600 text-white', () => this.modalAbono(), { 'data-detalle': 'abonar' }),
        boton('EDITAR ABONO', 'bg-white', () => this.modalEditarAbono(), { 'data-detalle': 'editar-abono-acc' }),
        boton(liquidar, 'bg-green-700 text-white flex-1', () => this.modalCierre(), { 'data-detalle': 'liquidar' }),
      ),
      this.seccionConsumos(c, consumos, t),
      this.seccionProductos(c),
    );
    if (this.ocupadas.has(c.ventaId)) this.bloquear(c.ventaId, true);
  }

  seccionConsumos(c, consumos, t) {
    return el(
      'div',
      { class: 'space-y-2', attrs: { 'data-detalle': 'consumos' } },
      el('div', { class: 'flex items-baseline justify-between gap-2' }, el('h3', { class: 'font-heading font-bold uppercase text-sm', text: `Consumos Cargados (${consumos.length})` }), el('span', { class: 'text-[11px] text-gray-600', text: 'Monto Unit. / Subtotal' })),
      consumos.length
        ? consumos.map((x) => this.filaConsumo(c, x, t))
        : el('p', { class: 'text-sm text-gray-600 border-2 border-dashed border-brand-gray rounded-lg px-3 py-4 text-center', text: 'Sin consumos cargados en este registro. Selecciona productos abajo para cargar mercancía. El stock se descuenta de inmediato.' }),
    );
  }

  filaConsumo(c, x, t) {
    const modo = x.modoVenta ?? 'unidad';
    const paso = (texto, clave, alPulsar, etiqueta) =>
      el('button', {
        class: 'w-7 h-7 border-2 border-brand-black rounded-md font-black bg-white hover:bg-brand-gray disabled:opacity-40',
        text: texto,
        attrs: { type: 'button', 'data-consumo-paso': clave, 'aria-label': etiqueta },
        on: { click: alPulsar },
      });
    return el(
      'div',
      { class: 'border-2 border-brand-black rounded-lg px-3 py-2 bg-white flex flex-wrap items-center justify-between gap-2', attrs: { 'data-consumo': `${x.sku}|${modo}` } },
      el(
        'div',
        { class: 'min-w-0 flex-1 basis-48' },
        el('p', { class: 'font-bold text-sm break-words' }, x.nombre, modo !== 'unidad' ? el('span', { class: 'ml-1.5 text-[10px] font-bold uppercase bg-brand-pink text-white rounded px-1.5', text: modo }) : null),
        el('p', { class: 'text-xs text-gray-700', attrs: { 'data-consumo-linea': '' }, text: `${leerDecimal(x.cantidad).aTextoCorto()} ${unidadDeLinea(this.porSku.get(x.sku), modo)} × ${usd(x.precioUsd)} · Bs. ${dinero(leerDecimal(x.precioUsd).multiplicar(t))} c/u` }),
      ),
      el('div', { class: 'text-right' }, el('p', { class: 'font-heading font-black', text: usd(x.subtotalUsd) }), el('p', { class: 'text-[11px] text-gray-600', text: bs(leerDecimal(x.subtotalUsd).multiplicar(t)) })),
      el(
        'div',
        { class: 'flex items-center gap-1' },
        paso('-', 'menos', () => this.bajarConsumo(c, x), 'Una menos'),
        el('span', { class: 'w-8 text-center font-heading font-black', attrs: { 'data-consumo-cantidad': '' }, text: leerDecimal(x.cantidad).aTextoCorto() }),
        paso('+', 'mas', () => this.agregar(c, x.sku, x.modoVenta || 'unidad'), 'Una más'),
        paso('×', 'quitar', () => this.quitarConsumo(c, x), `Quitar ${x.nombre}`),
      ),
    );
  }

  seccionProductos(c) {
    const grilla = el('div', { class: 'grid grid-cols-2 md:grid-cols-3 2xl:grid-cols-4 gap-2', attrs: { 'data-detalle': 'productos' } });
    const pie = el('div', { class: 'flex items-center justify-between gap-2' });
    const pintar = () => {
      const lista = filtrarProductos(this.productos, this.claves, this.busquedaProdCta);
      const pg = pagina(lista, this.paginaProdCta, this.POR_PAGINA_PROD_CTA);
      this.paginaProdCta = pg.pagina;
      reemplazar(grilla, lista.length ? pg.items.map((p) => this.tarjetaProducto(c, p)) : el('p', { class: 'col-span-full text-sm text-gray-600 text-center py-4', text: 'No se encontraron productos coincidentes.' }));
      reemplazar(
        pie,
        el('span', { class: 'text-xs font-bold', attrs: { 'data-detalle': 'pagina-prod' }, text: `Pág. ${pg.pagina} de ${pg.paginas} (${lista.length} prods.)` }),
        el(
          'div',
          { class: 'flex gap-1.5' },
          boton('ANT.', 'bg-white !text-xs !px-2', () => {
            this.paginaProdCta -= 1;
            pintar();
          }, { disabled: pg.pagina <= 1, 'data-inactivo': pg.pagina <= 1 ? 'true' : null }),
          boton('SIG.', 'bg-white !text-xs !px-2', () => {
            this.paginaProdCta += 1;
            pintar();
          }, { disabled: pg.pagina >= pg.paginas, 'data-inactivo': pg.pagina >= pg.paginas ? 'true' : null }),
        ),
      );
      if (this.ocupadas.has(c.ventaId)) this.bloquear(c.ventaId, true);
    };
    const buscar = el('input', {
      class: `${CLASES.campo} !py-1.5 !text-sm`,
      attrs: { type: 'search', maxlength: '40', placeholder: 'Escribe el nombre del producto o servicio...', value: this.busquedaProdCta, 'data-detalle': 'buscar-prod', autocomplete: 'off' },
      on: {
        input: (e) => {
          const limpio = filtrarTexto(e.target.value, 40);
          if (limpio !== e.target.value) e.target.value = limpio;
          this.busquedaProdCta = limpio;
          this.paginaProdCta = 1;
          pintar();
        },
      },
    });
    pintar();
    return el(
      'div',
      { class: 'space-y-2 border-2 border-brand-black rounded-lg p-3 bg-brand-bg' },
      el('div', { class: 'flex flex-wrap items-baseline justify-between gap-2' }, el('p', { class: 'font-heading font-bold text-sm', text: 'Buscar y agregar producto a la comanda / deuda:' }), el('span', { class: 'text-[11px] font-bold text-red-700', text: 'Descuenta stock físico inmediatamente' })),
      buscar,
      grilla,
      pie,
    );
  }

  tarjetaProducto(c, p) {
    const agotado = !p.sinStock && !leerDecimal(p.stock).esPositivo();
    const intentar = (modo) => {
      if (agotado) {
        this.mostrarToast('Stock insuficiente: este producto no tiene existencias disponibles en inventario.', 'error');
        return;
      }
      this.agregar(c, p.sku, modo);
    };
    const extras = [];
    const pres = Array.isArray(p.presentaciones) ? p.presentaciones : [];
    for (const x of pres) extras.push([`${x.nombre} ($${dinero(x.precioUsd)}) · ${x.unidades || 1} un.`, x.nombre]);
    if (!pres.length && tieneBotonPaquete(p)) {
      extras.push([`${p.nombrePaquete || 'Caja'} ($${dinero(modoDeVenta(p, 'paquete').precio)}) · ${p.unidadesPorCaja || 1} un.`, 'paquete']);
    }
    return el(
      'div',
      { class: `border-2 border-brand-black rounded-lg overflow-hidden flex flex-col ${agotado ? 'bg-gray-100' : 'bg-white'}`, attrs: { 'data-producto': p.sku } },
      el(
        'button',
        { class: `text-left px-2.5 py-2 flex flex-col gap-0.5 hover:bg-brand-bg ${agotado ? 'opacity-60' : ''}`, attrs: { type: 'button', 'data-modo': 'unidad' }, on: { click: () => intentar('unidad') } },
        el('span', { class: 'font-bold text-xs leading-snug break-words line-clamp-2', text: p.nombre }),
        agotado ? el('span', { class: 'text-[10px] font-black text-red-700', text: 'AGOTADO' }) : null,
        el('span', { class: 'flex items-baseline justify-between gap-1 text-xs' }, el('span', { class: 'font-heading font-black', text: usd(p.precioUsd) }), el('span', { class: 'text-[10px] text-gray-600 text-right', text: textoStockCuenta(p) })),
      ),
      extras.map(([texto, modo]) =>
        el('button', { class: 'text-left text-[10px] font-bold px-2.5 py-1 border-t border-brand-gray bg-brand-bg hover:bg-brand-gray break-words', text: texto, attrs: { type: 'button', 'data-modo': modo }, on: { click: () => intentar(modo) } }),
      ),
    );
  }

  // --- Consumptions -------------------------------------------------------------

  /** A consumption command of an account: its answer is the selection, the stock changed. */
  async comandoConsumo(c, accion) {
    await this.conCuenta(c.ventaId, async () => {
      try {
        const cuenta = await accion();
        this.tomar(cuenta);
        window.dispatchEvent(new CustomEvent(EVENTO_INVENTARIO_ACTUALIZADO));
        await this.recargarProductos();
      } catch (e) {
        this.mostrarToast(textoDeError(e), 'error');
      }
    });
    this.dibujar();
  }

  async recargarProductos() {
    try {
      const productos = await this.api.productos();
      if (Array.isArray(productos)) this.ponerProductos(productos);
    } catch {
      // the picker keeps the list it has
    }
  }

  agregar(c, sku, modo) {
    if (this.ocupadas.has(c.ventaId)) return undefined;
    return this.comandoConsumo(c, () => this.api.agregarConsumo(c.ventaId, sku, '1', modo || 'unidad'));
  }

  async bajarConsumo(c, x) {
    if (this.ocupadas.has(c.ventaId)) return;
    if (leerDecimal(x.cantidad).comparar(1) <= 0) {
      if (!(await confirmar('¿Deseas quitar este producto de la cuenta y devolverlo al inventario?', 'ELIMINAR CONSUMO'))) return;
    }
    await this.comandoConsumo(c, () => this.api.eliminarConsumo(c.ventaId, x.id, '1'));
  }

  async quitarConsumo(c, x) {
    if (this.ocupadas.has(c.ventaId)) return;
    if (!(await confirmar('¿Deseas eliminar todo este consumo y reintegrar las unidades al inventario?', 'ELIMINAR CONSUMO'))) return;
    await this.comandoConsumo(c, () => this.api.eliminarConsumo(c.ventaId, x.id));
  }

  // --- New account, identification, conversion ------------------------------------

  modalNuevaCuenta(tipo = 'activa') {
    let actual = tipo === 'deuda' ? 'deuda' : 'activa';
    const v = abrirVentana(this.capa, { titulo: '', ancho: 'max-w-lg', nombre: 'nueva-cuenta' });
    const titulo = v.velo.querySelector('h2');
    // The window's own refusal stands until the account opens.
    let rechazo = null;
    const avisar = (texto) => {
      rechazo?.remove();
      rechazo = this.mostrarToast(texto, 'error');
    };
    const dibujarForm = () => {
      const deuda = actual === 'deuda';
      titulo.textContent = deuda ? 'REGISTRAR NUEVA DEUDA' : 'ABRIR CUENTA EN LOCAL';
      const nombre = el('input', {
        class: CLASES.campo,
        attrs: { type: 'text', maxlength: '40', autocomplete: 'off', 'data-nueva': 'nombre' },
        on: {
          input: (e) => {
            const limpio = filtrarTexto(e.target.value, 40);
            if (limpio !== e.target.value) e.target.value = limpio;
          },
          keydown: (e) => e.key === 'Enter' && crear(),
        },
      });
      const nota = deuda
        ? el('input', {
            class: CLASES.campo,
            attrs: { type: 'text', maxlength: '60', autocomplete: 'off', 'data-nueva': 'nota' },
            on: {
              input: (e) => {
                const limpio = filtrarTexto(e.target.value, 60);
                if (limpio !== e.target.value) e.target.value = limpio;
              },
            },
          })
        : null;
      const pestana = (valor, texto) =>
        boton(texto, `!text-xs flex-1 ${actual === valor ? 'bg-brand-black text-white' : 'bg-white'}`, () => {
          actual = valor;
          dibujarForm();
        }, { 'data-nueva-tab': valor });
      const crearBoton = boton(deuda ? 'CREAR DEUDA' : 'ABRIR CUENTA', deuda ? 'bg-brand-pink text-white' : 'bg-brand-black text-white', () => crear(), { 'data-nueva': 'crear' });
      const crear = () =>
        conBoton(crearBoton, async () => {
          const n = nombre.value.trim().slice(0, 40);
          if (!n) {
            avisar(deuda ? 'Debe ingresar el nombre del cliente o empresa deudora.' : 'Debe ingresar un identificador válido para la cuenta.');
            nombre.focus();
            return;
          }
          try {
            const cuenta = deuda ? await this.api.abrirCuenta(n, 'deuda', (nota?.value ?? '').trim(), n) : await this.api.abrirCuenta(n, 'activa', undefined, undefined);
            rechazo?.remove();
            this.tomar(cuenta);
            if (deuda) this.filtroTab = 'deuda';
            v.cerrar();
            this.dibujar();
          } catch {
            // the window stays open for another try
          }
        });
      reemplazar(
        v.cuerpo,
        el('div', { class: 'flex gap-2' }, pestana('activa', 'CUENTA EN LOCAL (MESA)'), pestana('deuda', 'DEUDA / FIADO (CLIENTE)')),
        el('p', { class: 'text-sm text-gray-700', text: deuda ? 'Registro de crédito comercial. Descuenta stock al instante y liquida a tasa libre al cobrar.' : 'Identificador para consumos de comanda, mesa o servicio en barra.' }),
        el('label', { class: 'block' }, etiquetaCampo(deuda ? 'Nombre del Cliente / Deudor' : 'Identificador (Mesa / Barra / Cliente)'), nombre),
        nota ? el('label', { class: 'block' }, etiquetaCampo('Nota de Compromiso / Plazo (Opcional)'), nota) : null,
      );
      reemplazar(v.pie, boton('CANCELAR', 'bg-white', () => v.cerrar()), crearBoton);
      nombre.focus();
    };
    dibujarForm();
    return v;
  }

  async editarIdentificacion() {
    const c = this.cuentaSeleccionada;
    if (!c || this.ocupadas.has(c.ventaId)) return;
    const deuda = esDeuda(c);
    const nombre = await solicitarDato(deuda ? 'Nombre o titular de la deuda:' : 'Nombre o identificación de la cuenta (Mesa / Barra / Cliente):', c.etiqueta || c.cliente || '', 'EDITAR IDENTIFICACIÓN DE CUENTA');
    if (nombre === null || !nombre.trim()) return;
    const etiqueta = nombre.trim();
    let cliente = c.cliente;
    let nota = c.nota;
    if (deuda) {
      cliente = etiqueta;
      const n = await solicitarDato('Nota o plazo de compromiso de pago (opcional):', c.nota ?? '', 'PLAZO / COMPROMISO');
      if (n !== null) nota = n.trim();
    }
    await this.conCuenta(c.ventaId, async () => {
      try {
        this.tomar(await this.api.editarCuenta(c.ventaId, etiqueta, cliente ?? undefined, nota ?? undefined));
        this.mostrarToast('Identificación actualizada correctamente.', 'success');
      } catch (e) {
        this.mostrarToast(textoDeError(e), 'error');
      }
    });
    this.dibujar();
  }

  async convertirADeuda() {
    const c = this.cuentaSeleccionada;
    if (!c || this.ocupadas.has(c.ventaId)) return;
    const titular = await solicitarDato('Nombre o titular responsable de la deuda comercial:', c.cliente || c.etiqueta || '', 'CONVERTIR A DEUDA COMERCIAL');
    if (titular === null || !titular.trim()) return;
    const nota = await solicitarDato('Nota o plazo de compromiso de pago (opcional):', c.nota ?? '', 'PLAZO / COMPROMISO');
    const limpia = nota === null ? '' : nota.trim();
    await this.conCuenta(c.ventaId, async () => {
      try {
        this.tomar(await this.api.convertirCuentaADeuda(c.ventaId, titular.trim(), limpia || undefined));
        this.filtroTab = 'deuda';
        this.mostrarToast('Cuenta convertida a deuda comercial correctamente.', 'success');
      } catch (e) {
        this.mostrarToast(textoDeError(e), 'error');
      }
    });
    this.dibujar();
  }

  async abrirHistorial() {
    try {
      await mostrarHistorialTurno(this.capa, { servicio: this.api, productos: this.porSku });
    } catch (e) {
      this.mostrarToast(textoDeError(e), 'error');
    }
  }

  // --- Money windows ---------------------------------------------------------------

  modalAbono() {
    return modalAbono(this);
  }

  modalEditarAbono() {
    return modalEditarAbono(this);
  }

  modalCierre() {
    return modalCierre(this);
  }

  abrirModalTurnoRequeridoParaCobro() {
    return abrirModalTurnoRequeridoParaCobro(this);
  }
}

/** Runs an action with its button disabled until it answers. */
async function conBoton(b, accion) {
  if (b.disabled) return;
  b.disabled = true;
  try {
    await accion();
  } finally {
    if (b.isConnected) b.disabled = false;
  }
}
