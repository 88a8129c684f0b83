// PanelView: the owner panel (PANEL). The dashboard figures of the back end,
// recomputed for a chosen period from the sales list; the best sellers'
// chart; money per category; the sales history; and the settings the owner
// keeps here (shift and cashiers, payment methods, stock thresholds, backups,
// owner PIN). Built anew at each opening; the figures shown live in the
// panel's view-model.

import { api } from '../nucleo/api.js';
import { CLASES, el, reemplazar } from '../nucleo/dom.js';
import { BOTON } from '../componentes/boton_pantalla.js';
import { formatearFechaHora, formatearNumero, formatearPorcentaje, leerDecimal, leerNumero } from '../nucleo/formato.js';
import {
  LIMITE_VENTAS,
  RANGOS,
  bsCorto,
  calcularDineroPorCategoria,
  calcularMargenes,
  cantidadCorta,
  diagnosticoDeFechas,
  figurasDeRango,
  pct1,
  porcentaje,
  STOCK_TOTAL,
  stockPorUnidad,
  textoStockPorUnidad,
  ticketPromedio,
  totalesCategorias,
} from './panel_calculos.js';
import { botonesCriterio, dibujarGrafico } from './panel_grafico.js';
import { SeccionClave, SeccionMetodos, SeccionSemaforo } from './panel_ajustes.js';
import { SeccionRespaldos } from './panel_respaldos.js';
import { SeccionJornada } from './panel_turno.js';

export const POR_PAGINA_TRX = 20;

export const AVISO_LIMITE_VENTAS =
  `Cifras calculadas sobre las ${formatearNumero(LIMITE_VENTAS, 0)} ventas más recientes que entrega el sistema: las anteriores no se incluyen.`;

const lista = (v) => (Array.isArray(v) ? v : []);
const dinero = (v) => formatearNumero(v ?? 0);

export class PanelView {
  /**
   * @param {{contenedor: HTMLElement, vm: import('./panel_modelo.js').PanelViewModel, servicio?: object}} opciones
   */
  constructor({ contenedor, vm, servicio }) {
    this.contenedor = contenedor;
    this.vm = vm;
    this.api = servicio ?? vm?.api ?? api;
    this.respaldos = [];
    /** The backups' folder as the back end resolved it; null until known. */
    this.carpetaRespaldos = null;
    this.transacciones = [];
    this.productos = [];
    this.categorias = [];
    this.jornadaActual = null;
    this.criterioGrafica = 'volumen';
    this.paginaTrx = 1;
    this.paginaRespaldos = 1;
    this.margenBrutoPct = 0;
    this.margenNetoPct = 0;
    /** The sales the table shows: all, or those of the date diagnosis. */
    this.trxMostradas = [];
    this.enRango = false;
    this.rangoActivo = '24H';
  }

  get modelo() {
    return this.vm.modelo;
  }

  tasa() {
    return this.modelo?.tasaDecimal?.() ?? leerDecimal(this.modelo?.tasaActual?.());
  }

  async render() {
    this.capa = el('div', { attrs: { 'data-capa': 'panel' } });
    this.raiz = el('div', { class: 'space-y-5', attrs: { 'data-vista': 'panel' } }, this.cabecera(), this.capa);
    reemplazar(this.contenedor, this.raiz);

    const [datos, respaldos, carpeta, ventas, productos, categorias, jornada] = await Promise.all([
      this.api.panel(),
      this.api.respaldos(),
      // The sample shop has no folder: the section then names "Respaldos".
      this.api.getBackupDir().catch(() => null),
      this.api.ventas(),
      this.api.productos(),
      this.api.categorias(),
      this.api.obtenerJornadaActual(),
    ]);
    this.vm.setDatos(datos);
    this.respaldos = lista(respaldos);
    this.carpetaRespaldos = typeof carpeta === 'string' ? carpeta : null;
    this.transacciones = lista(ventas);
    this.trxMostradas = this.transacciones;
    this.productos = lista(productos);
    this.categorias = lista(categorias);
    this.jornadaActual = jornada ?? null;
    ({ margenBrutoPct: this.margenBrutoPct, margenNetoPct: this.margenNetoPct } = calcularMargenes(this.productos));

    this.dibujar();
    this.pintarCifras(this.vm.panel());
    await this.refrescarAjustes();
  }

  // --- Layout -----------------------------------------------------------------

  cabecera() {
    this.botonesRango = RANGOS.map(([texto, dias]) =>
      el('button', {
        class: `${BOTON} px-3 py-1.5 text-xs`,
        text: texto,
        attrs: { type: 'button', 'data-rango': texto },
        on: { click: () => this.aplicarRango(texto, dias) },
      }),
    );
    return el(
      'header',
      { class: 'flex flex-wrap items-end justify-between gap-3' },
      el(
        'div',
        { class: 'min-w-0' },
        el('h2', { class: 'font-heading font-black text-3xl leading-tight', text: 'Panel de Control Dueño(a)' }),
        el('p', { class: 'text-sm text-gray-600', text: 'Auditoría contable, rentabilidad, márgenes y configuración de seguridad' }),
      ),
      el('div', { class: 'flex flex-wrap gap-2', attrs: { 'data-panel': 'rangos' } }, this.botonesRango),
    );
  }

  dibujar() {
    this.jornadaSec = new SeccionJornada({ capa: this.capa, alCambiar: () => this.refrescarAjustes(), servicio: this.api });
    this.semaforoSec = new SeccionSemaforo({ alCambiar: () => this.refrescarAjustes(), servicio: this.api });
    this.metodosSec = new SeccionMetodos({ servicio: this.api });
    this.respaldosSec = new SeccionRespaldos({ estado: this, servicio: this.api });
    this.claveSec = new SeccionClave({ modelo: this.modelo, redibujar: () => this.redibujar(), servicio: this.api });

    this.kpis = el('div', { class: 'grid grid-cols-2 xl:grid-cols-4 gap-4', attrs: { 'data-panel': 'kpis' } });
    this.avisoLimite = el('p', {
      class: 'text-xs font-semibold text-amber-800 bg-amber-50 border-2 border-amber-600 rounded-lg px-3 py-2 hidden',
      attrs: { 'data-panel': 'limite-ventas' },
    });
    this.indicadores = el('div', { class: 'space-y-2', attrs: { 'data-panel': 'indicadores' } });
    this.criterios = el('div');
    this.grafico = el('div', { attrs: { 'data-panel': 'grafico' } });
    this.categoriasSec = el('section', { class: `${CLASES.tarjeta} p-5 space-y-3 min-w-0`, attrs: { 'data-seccion': 'categorias' } });
    this.trxCabecera = el('span', {
      class: 'text-xs font-bold px-2 py-1 rounded border-2 border-brand-black bg-brand-bg',
      attrs: { 'data-trx': 'insignia' },
    });
    this.trxCuerpo = el('div', { class: 'min-w-0' });

    this.desde = el('input', { class: `${CLASES.campo.replace('w-full', 'w-auto')} py-1.5`, attrs: { type: 'date', 'data-fecha': 'desde' } });
    this.hasta = el('input', { class: `${CLASES.campo.replace('w-full', 'w-auto')} py-1.5`, attrs: { type: 'date', 'data-fecha': 'hasta' } });
    this.estadoFechas = el('p', { class: 'text-sm font-semibold hidden break-words', attrs: { 'data-fecha': 'estado' } });

    const seccion = (nombre, ...hijos) => el('section', { class: `${CLASES.tarjeta} p-5 space-y-3 min-w-0`, attrs: { 'data-seccion': nombre } }, ...hijos);
    const h3 = (texto) => el('h3', { class: 'font-heading font-black text-lg uppercase', text: texto });

    this.raiz.insertBefore(
      el(
        'div',
        { class: 'space-y-5' },
        seccion(
          'fechas',
          h3('Diagnóstico de Rentabilidad por Rango de Fechas'),
          el(
            'div',
            { class: 'flex flex-wrap items-end gap-3' },
            el('label', { class: 'space-y-1' }, el('span', { class: CLASES.etiqueta, text: 'Desde:' }), this.desde),
            el('label', { class: 'space-y-1' }, el('span', { class: CLASES.etiqueta, text: 'Hasta:' }), this.hasta),
            el('button', {
              class: `${BOTON} ${CLASES.botonNegro} px-3 py-2 text-xs`,
              text: 'DIAGNOSTICAR RANGO',
              attrs: { type: 'button', 'data-fecha': 'diagnosticar' },
              on: { click: () => this.aplicarFiltroFechas() },
            }),
            el('button', {
              class: `${BOTON} ${CLASES.botonBlanco} px-3 py-2 text-xs`,
              text: 'REINICIAR',
              attrs: { type: 'button', 'data-fecha': 'reiniciar' },
              on: { click: () => this.reiniciar() },
            }),
          ),
          this.estadoFechas,
        ),
        this.kpis,
        this.avisoLimite,
        this.jornadaSec.elemento(),
        el('div', { class: 'grid grid-cols-1 lg:grid-cols-2 gap-5' }, this.metodosSec.elemento(), this.semaforoSec.elemento()),
        el(
          'div',
          { class: 'grid grid-cols-1 xl:grid-cols-[minmax(0,3fr)_minmax(0,2fr)] gap-5' },
          seccion(
            'rendimiento',
            el('div', { class: 'flex flex-wrap items-start justify-between gap-3' }, h3('Rendimiento Comercial y Diagnóstico de Rentabilidad'), this.criterios),
            this.grafico,
          ),
          seccion('indicadores', h3('Indicadores de Rendimiento'), this.indicadores),
        ),
        this.categoriasSec,
        seccion(
          'transacciones',
          el('div', { class: 'flex flex-wrap items-center justify-between gap-2' }, h3('Historial Cronológico de Transacciones'), this.trxCabecera),
          this.trxCuerpo,
        ),
        el('div', { class: 'grid grid-cols-1 lg:grid-cols-2 gap-5 items-start' }, this.respaldosSec.elemento(), this.claveSec.elemento()),
      ),
      this.capa,
    );
    this.pintarCategorias();
    this.marcarRango(this.rangoActivo);
    this.pintarTransacciones();
  }

  redibujar() {
    return this.render().catch(() => {
      // The panel stays as drawn; the next opening loads it again.
    });
  }

  /** Reloads the open shift, the cashiers and the thresholds and draws them. */
  async refrescarAjustes() {
    const [jornada, operadores, semaforo] = await Promise.all([
      this.api.obtenerJornadaActual().catch(() => this.jornadaActual),
      this.api.listarOperadores().catch(() => this.jornadaSec?.operadores ?? []),
      this.api.obtenerSemaforoStock().catch(() => null),
    ]);
    this.jornadaActual = jornada ?? null;
    this.jornadaSec.pintar(this.jornadaActual, operadores);
    this.semaforoSec.pintar(semaforo);
  }

  // --- Figures ----------------------------------------------------------------

  /** KPI cards, indicators and chart from the figures in force. */
  pintarCifras(f) {
    const tasa = this.tasa();
    const ventasUsd = leerDecimal(f.ventas24hUsd);
    const faltante = (v) => v === undefined || v === null || v === '';
    const bruta = faltante(f.gananciaBrutaUsd)
      ? ventasUsd.multiplicar(this.margenBrutoPct).dividir(100, 2)
      : leerDecimal(f.gananciaBrutaUsd);
    const neta = faltante(f.gananciaNetaUsd)
      ? ventasUsd.multiplicar(this.margenNetoPct).dividir(100, 2)
      : leerDecimal(f.gananciaNetaUsd);
    const inventario = leerDecimal(f.valorInventarioUsd);
    // The net profit's Bs line is the net profit shown, at the working rate:
    // one figure in two currencies.
    const netaBs = neta.multiplicar(tasa);

    const tarjeta = (nombre, titulo, principal, secundario, hintSecundario, ayuda, tono) =>
      el(
        'div',
        { class: `${CLASES.tarjeta} p-4 min-w-0 space-y-1 ${tono}`, attrs: { 'data-kpi': nombre } },
        el('p', { class: 'text-xs font-bold uppercase tracking-wide text-gray-600', text: titulo }),
        el('p', { class: 'font-heading font-black text-2xl break-words', text: principal, attrs: { 'data-kpi-valor': '' } }),
        el('p', { class: 'text-sm font-bold break-words', text: secundario, attrs: { title: hintSecundario, 'data-kpi-secundario': '' } }),
        el('p', { class: 'text-[11px] text-gray-600 leading-snug', text: ayuda }),
      );
    reemplazar(
      this.kpis,
      tarjeta(
        'ventas',
        'Ventas Totales',
        `$ ${dinero(ventasUsd)}`,
        `Bs. ${bsCorto(f.ventas24hBs ?? 0)}`,
        `Bs. ${dinero(f.ventas24hBs)}`,
        'Facturación bruta cobrada en caja (USD y Bs. al cambio oficial)',
        'bg-white',
      ),
      tarjeta(
        'bruta',
        'Ganancia Bruta',
        `$ ${dinero(bruta)}`,
        `Margen bruto comercial: ${formatearPorcentaje(pct1(this.margenBrutoPct), 1)}`,
        '',
        'Ventas menos costo de adquisición de mercancía',
        'bg-white',
      ),
      tarjeta(
        'neta',
        'Ganancia Neta',
        `$ ${dinero(neta)}`,
        `Bs. ${bsCorto(netaBs)}`,
        `Bs. ${dinero(netaBs)}`,
        'Utilidad líquida real después de descontar impuestos',
        'bg-white',
      ),
      tarjeta(
        'inventario',
        'Inventario Total',
        `$ ${dinero(inventario)}`,
        `Bs. ${bsCorto(inventario.multiplicar(tasa))}`,
        `Bs. ${dinero(inventario.multiplicar(tasa))}`,
        'Valoración monetaria total del stock físico actual disponible',
        'bg-white',
      ),
    );
    const limitado = this.transacciones.length >= LIMITE_VENTAS;
    this.avisoLimite.textContent = AVISO_LIMITE_VENTAS;
    this.avisoLimite.classList.toggle('hidden', !limitado);

    const tickets = leerNumero(f.tickets24h);
    const top = lista(f.topProductos);
    const primero = top[0];
    const criticos = lista(f.criticos).length;
    const fila = (nombre, titulo, valor, extra = null, tono = '') =>
      el(
        'div',
        { class: 'flex items-start justify-between gap-3 border-b border-brand-gray pb-2', attrs: { 'data-indicador': nombre } },
        el('div', { class: 'min-w-0' }, el('p', { class: 'text-sm font-semibold', text: titulo }), extra),
        el('p', { class: `font-heading font-black text-lg text-right whitespace-nowrap ${tono}`, text: valor, attrs: { 'data-indicador-valor': '' } }),
      );
    const calle = f.dineroEnLaCalleUsd === undefined || f.dineroEnLaCalleUsd === null
      ? null
      : el('p', { class: 'text-xs text-gray-600', text: `$ ${dinero(f.dineroEnLaCalleUsd)} · Bs. ${dinero(f.dineroEnLaCalleBs)}`, attrs: { 'data-indicador': 'calle' } });
    const demanda = primero && primero.totalUsd !== undefined && primero.totalUsd !== null ? porcentaje(primero.totalUsd, ventasUsd) : '0.0';
    reemplazar(
      this.indicadores,
      fila('tickets', 'Tickets Emitidos', String(tickets)),
      fila('promedio', 'Ticket Promedio', `$ ${dinero(ticketPromedio(ventasUsd, tickets))}`),
      fila('margen', 'Margen Comercial Global', `${formatearPorcentaje(porcentaje(bruta, ventasUsd), 1)} bruto`),
      fila('demanda', 'Demanda Principal', `${formatearPorcentaje(pct1(demanda), 1)} ingresos`),
      fila('cuentas', 'Cuentas Activas', String(leerNumero(f.cuentasAbiertas))),
      fila(
        'deudas',
        'Deudas Abiertas',
        String(leerNumero(f.deudasAbiertas)),
        el('div', {}, el('p', { class: 'text-xs text-gray-600', text: 'Créditos pendientes por cobrar' }), calle),
      ),
      fila('criticos', 'Alertas de Stock Crítico', `${criticos} artículos`, null, criticos > 0 ? 'text-red-700' : 'text-green-700'),
      el('p', {
        class: 'text-xs text-gray-600 bg-brand-bg border-2 border-brand-black rounded-lg p-3 leading-relaxed',
        text: 'Invariante contable: Las ventas en Bs. se congelan a la tasa BCV auditada al emitir cada ticket. Cero distorsiones por fluctuación retroactiva.',
      }),
    );
    this.pintarGrafico(f);
  }

  pintarGrafico(f = this.vm.panel()) {
    reemplazar(
      this.criterios,
      botonesCriterio(this.criterioGrafica, (c) => {
        this.criterioGrafica = c;
        this.pintarGrafico();
      }),
    );
    reemplazar(this.grafico, dibujarGrafico(lista(f.topProductos), this.criterioGrafica));
  }

  pintarCategorias() {
    const f = this.vm.panel();
    const filas = Array.isArray(f.dineroPorCategoria)
      ? f.dineroPorCategoria
      : calcularDineroPorCategoria(this.productos, this.categorias, this.tasa());
    const t = totalesCategorias(filas);
    // The stock column in each product's own unit, from the catalogue the
    // panel holds; the row's single sum only when no product of it is listed.
    const stock = stockPorUnidad(this.productos);
    const stockDe = (clave, suma) => (stock.has(clave) ? textoStockPorUnidad(stock.get(clave)) : `${cantidadCorta(suma)} un.`);
    const th = (texto, derecha = false) => el('th', { class: `py-2 px-1.5 align-bottom leading-tight ${derecha ? 'text-right' : 'text-left'}`, text: texto });
    const td = (texto, clase = '') => el('td', { class: `py-2 px-1.5 ${clase}`, text: texto });
    const barra = (pct) =>
      el(
        'div',
        { class: 'flex items-center gap-1.5 justify-end' },
        el(
          'div',
          { class: 'w-10 xl:w-16 h-2 bg-brand-gray rounded-full overflow-hidden border border-brand-black' },
          el('div', { class: 'h-full bg-brand-pink', style: { width: `${Math.min(100, Math.max(0, leerNumero(pct)))}%` } }),
        ),
        el('span', { class: 'font-bold whitespace-nowrap', text: formatearPorcentaje(pct1(pct), 1) }),
      );
    reemplazar(
      this.categoriasSec,
      el(
        'div',
        { class: 'flex flex-wrap items-start justify-between gap-2' },
        el(
          'div',
          {},
          el('h3', { class: 'font-heading font-black text-lg uppercase', text: 'Dinero en Bruto e Inventario por Categoría' }),
          el('p', { class: 'text-xs text-gray-600', text: `${filas.length} categorías auditadas`, attrs: { 'data-categorias': 'cuenta' } }),
        ),
        el('p', { class: 'font-heading font-black text-lg', text: `Capital en Bruto: $ ${dinero(t.bruto)}`, attrs: { 'data-categorias': 'capital' } }),
      ),
      el(
        'div',
        { class: 'overflow-x-auto' },
        el(
          'table',
          { class: 'w-full text-[13px] xl:text-sm min-w-[720px]', attrs: { 'data-categorias': 'tabla' } },
          el(
            'thead',
            {},
            el(
              'tr',
              { class: 'text-xs uppercase text-gray-600 border-b-2 border-brand-black' },
              th('Categoría'),
              th('N° Productos', true),
              th('Stock Físico', true),
              th('Dinero en Bruto ($ USD)', true),
              th('Dinero en Bruto (Bs.)', true),
              th('Valor PVP ($ USD)', true),
              th('Margen Proyectado', true),
              th('% Capital', true),
            ),
          ),
          el(
            'tbody',
            {},
            filas.map((c) =>
              el(
                'tr',
                { class: 'border-b border-brand-gray', attrs: { 'data-categoria': c.categoriaId } },
                td(String(c.nombre ?? ''), 'font-bold'),
                td(`${leerNumero(c.cantidadProductos)} art.`, 'text-right'),
                td(stockDe(String(c.categoriaId ?? ''), c.unidadesStock), 'text-right whitespace-nowrap'),
                td(`$ ${dinero(c.dineroBrutoUsd)}`, 'text-right'),
                td(`Bs. ${dinero(c.dineroBrutoBs)}`, 'text-right whitespace-nowrap'),
                td(`$ ${dinero(c.dineroVentaUsd)}`, 'text-right'),
                td(`$ ${dinero(c.margenBrutoProyectadoUsd)} (${formatearPorcentaje(pct1(c.margenBrutoPct), 1)})`, 'text-right whitespace-nowrap'),
                el('td', { class: 'py-2 px-1.5' }, barra(c.porcentajeCapital)),
              ),
            ),
          ),
          el(
            'tfoot',
            {},
            el(
              'tr',
              { class: 'border-t-2 border-brand-black font-bold bg-brand-bg', attrs: { 'data-categorias': 'total' } },
              td('TOTAL CONSOLIDADO', 'font-black'),
              td(`${t.productos} prods.`, 'text-right'),
              td(stockDe(STOCK_TOTAL, t.unidades), 'text-right whitespace-nowrap'),
              td(`$ ${dinero(t.bruto)}`, 'text-right'),
              td(`Bs. ${dinero(t.brutoBs)}`, 'text-right whitespace-nowrap'),
              td(`$ ${dinero(t.venta)}`, 'text-right'),
              td(`$ ${dinero(t.margen)} (${formatearPorcentaje(pct1(t.margenPct), 1)})`, 'text-right whitespace-nowrap'),
              td(formatearPorcentaje(100, 1), 'text-right'),
            ),
          ),
        ),
      ),
    );
  }

  // --- Periods ----------------------------------------------------------------

  marcarRango(texto) {
    this.rangoActivo = texto;
    for (const b of this.botonesRango ?? []) {
      const activo = b.dataset.rango === texto;
      b.classList.toggle('bg-brand-yellow', activo);
      b.classList.toggle('text-white', activo);
      b.classList.toggle('bg-white', !activo);
      b.setAttribute('aria-pressed', activo ? 'true' : 'false');
    }
  }

  aplicarRango(texto, dias) {
    if (!this.kpis) return;
    const figuras = figurasDeRango(this.transacciones, dias, {
      margenes: { margenBrutoPct: this.margenBrutoPct, margenNetoPct: this.margenNetoPct },
      figuras: this.vm.panel(),
    });
    this.vm.setDatos(figuras);
    this.desde.value = '';
    this.hasta.value = '';
    this.estadoFechas.classList.add('hidden');
    this.trxMostradas = this.transacciones;
    this.enRango = false;
    this.paginaTrx = 1;
    this.marcarRango(texto);
    this.pintarCifras(figuras);
    this.pintarTransacciones();
  }

  aplicarFiltroFechas() {
    if (!this.kpis) return;
    const r = diagnosticoDeFechas(this.transacciones, this.desde.value, this.hasta.value, {
      productos: this.productos,
      figuras: this.vm.panel(),
    });
    if (r.error) {
      this.mostrarEstado(r.error, false);
      return;
    }
    this.vm.setDatos(r.figuras);
    this.trxMostradas = r.ventas;
    this.enRango = true;
    this.paginaTrx = 1;
    this.marcarRango(null);
    this.mostrarEstado(r.estado, true);
    this.pintarCifras(r.figuras);
    this.pintarTransacciones();
  }

  mostrarEstado(texto, ok) {
    this.estadoFechas.textContent = texto;
    this.estadoFechas.classList.remove('hidden', 'text-red-700', 'text-green-700');
    this.estadoFechas.classList.add(ok ? 'text-green-700' : 'text-red-700');
  }

  reiniciar() {
    this.aplicarRango('24H', 1);
  }

  // --- Sales table ------------------------------------------------------------

  pintarTransacciones() {
    const todas = this.trxMostradas;
    const n = todas.length;
    const tope = this.transacciones.length >= LIMITE_VENTAS ? ` · últimas ${formatearNumero(LIMITE_VENTAS, 0)} ventas` : '';
    this.trxCabecera.textContent = `${n} ${this.enRango ? 'transacciones en rango' : 'transacciones registradas'}${tope}`;
    if (!n) {
      reemplazar(this.trxCuerpo, el('p', { class: 'text-sm text-gray-600 py-4', text: 'No se encontraron transacciones registradas.' }));
      return;
    }
    const paginas = Math.max(1, Math.ceil(n / POR_PAGINA_TRX));
    this.paginaTrx = Math.min(Math.max(1, this.paginaTrx), paginas);
    const p = this.paginaTrx;
    const visibles = todas.slice((p - 1) * POR_PAGINA_TRX, p * POR_PAGINA_TRX);
    const th = (texto, derecha = false) => el('th', { class: `py-2 px-2 ${derecha ? 'text-right' : 'text-left'} whitespace-nowrap`, text: texto });
    const filas = visibles.map((t) => {
      const canal = String(t?.canal ?? '');
      const ambar = /CUENTA|DEUDA/.test(canal.toUpperCase());
      const fecha = leerNumero(t?.fechaUnix) > 0 ? formatearFechaHora(t.fechaUnix) : t?.fechaHora || 'Reciente';
      return el(
        'tr',
        { class: 'border-b border-brand-gray', attrs: { 'data-trx': t?.ventaId ?? '' } },
        el('td', { class: 'py-2 px-2 font-mono text-xs font-bold break-all', text: String(t?.ventaId ?? '') }),
        el('td', { class: 'py-2 px-2 whitespace-nowrap', text: fecha }),
        el(
          'td',
          { class: 'py-2 px-2' },
          el('span', {
            class: `text-[10px] font-black uppercase px-2 py-0.5 rounded border whitespace-nowrap ${ambar ? 'bg-amber-100 text-amber-800 border-amber-600' : 'bg-blue-100 text-blue-800 border-blue-600'}`,
            text: canal || 'Caja Directa',
          }),
        ),
        el('td', { class: 'py-2 px-2', text: t?.operador || 'Principal' }),
        el('td', { class: 'py-2 px-2 text-right whitespace-nowrap', text: `Bs. ${dinero(t?.tasaDelDia)}` }),
        el('td', { class: 'py-2 px-2 text-right font-bold whitespace-nowrap', text: `$ ${dinero(t?.totalUsd)}` }),
        el('td', { class: 'py-2 px-2 text-right whitespace-nowrap', text: `Bs. ${dinero(t?.totalBs)}` }),
      );
    });
    const mover = (d) => {
      this.paginaTrx = p + d;
      this.pintarTransacciones();
    };
    reemplazar(
      this.trxCuerpo,
      el(
        'div',
        { class: 'overflow-x-auto' },
        el(
          'table',
          { class: 'w-full text-sm min-w-[820px]', attrs: { 'data-trx': 'tabla' } },
          el(
            'thead',
            {},
            el(
              'tr',
              { class: 'text-xs uppercase text-gray-600 border-b-2 border-brand-black' },
              th('Identificador'),
              th('Fecha y Hora'),
              th('Canal Comercial'),
              th('Cajero / Operador'),
              th('Tasa Aplicada', true),
              th('Total USD', true),
              th('Total Bolívares (Bs.)', true),
            ),
          ),
          el('tbody', {}, filas),
        ),
      ),
      paginas > 1
        ? el(
            'div',
            { class: 'flex flex-wrap items-center justify-between gap-2 pt-3 text-sm' },
            el('button', {
              class: `${BOTON} ${CLASES.botonBlanco} px-3 py-1.5 text-xs`,
              text: 'ANTERIOR',
              attrs: { type: 'button', disabled: p <= 1, 'data-trx': 'anterior' },
              on: { click: () => mover(-1) },
            }),
            el('span', { class: 'font-bold', attrs: { 'data-trx': 'pagina' }, text: `Página ${p} de ${paginas} · ${n} transacciones` }),
            el('button', {
              class: `${BOTON} ${CLASES.botonBlanco} px-3 py-1.5 text-xs`,
              text: 'SIGUIENTE',
              attrs: { type: 'button', disabled: p >= paginas, 'data-trx': 'siguiente' },
              on: { click: () => mover(1) },
            }),
          )
        : null,
    );
  }
}

