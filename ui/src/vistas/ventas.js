// VentasView: the sales screen (VENTAS). The shifts, newest first with the
// open one on top, each with its tickets, sums per cashier and per payment
// method and its CSV report; the sales outside every shift in a row of their
// own; any ticket as a receipt; the book of voided sales. It only reads.
// Built anew at each opening.

import { api } from '../nucleo/api.js';
import { CLASES, el, reemplazar } from '../nucleo/dom.js';
import { BOTON } from '../componentes/boton_pantalla.js';
import { formatearFechaHora, formatearNumero, formatearTasa, leerNumero } from '../nucleo/formato.js';
import { descargarArchivo } from '../componentes/descarga.js';
import { esAbono, textoTickets } from './caja_calculos.js';
import { LIMITE_VENTAS } from './panel_calculos.js';
import {
  ID_SIN_TURNO,
  LIMITE_JORNADAS,
  cajerosTexto,
  canalCorto,
  cifras,
  filtrar,
  metodoCorto,
  organizar,
  porCajero,
  porMetodo,
  sumaTickets,
  textoDuracion,
  textoFin,
  textoInicio,
} from './ventas_calculos.js';
import { TIPO_CSV, informeCsv, nombreInformeCsv } from './ventas_csv.js';
import { abrirModalAnuladas, mostrarModalTicket } from './ventas_recibo.js';

export const POR_PAGINA = 20;
export const POR_PAGINA_TICKETS = 15;

const dinero = (v) => formatearNumero(v ?? 0);
/** The tickets of a list and, apart, its part payments (money, no ticket). */
const conteoTickets = (tickets, unidad = '') => {
  const abonos = tickets.filter(esAbono).length;
  return textoTickets(tickets.length - abonos, abonos, unidad);
};

export class VentasView {
  /** @param {{contenedor: HTMLElement, modelo: import('../nucleo/modelo_app.js').ModeloApp, servicio?: object}} opciones */
  constructor({ contenedor, modelo, servicio = api }) {
    this.contenedor = contenedor;
    this.modelo = modelo;
    this.api = servicio;
    this.jornadaActual = null;
    this.jornadas = [];
    this.todosLosTickets = [];
    this.busqueda = '';
    this.expandidos = new Set();
    this.paginaActual = 1;
    this.paginaTicketsPorJornada = new Map();
  }

  async render() {
    this.capa = el('div', { attrs: { 'data-capa': 'ventas' } });
    this.cabeza = el('div', { class: 'space-y-4' });
    this.lista = el('div', { class: 'space-y-3', attrs: { 'data-ventas': 'lista' } });
    this.raiz = el('div', { class: 'space-y-5', attrs: { 'data-vista': 'ventas' } }, this.cabeza, this.lista, this.capa);
    reemplazar(
      this.cabeza,
      el(
        'div',
        { class: 'min-w-0' },
        el('h2', { class: 'font-heading font-black text-3xl leading-tight', text: 'Historial de Jornadas' }),
        el('p', { class: 'text-sm text-gray-600', text: 'Turnos operativos, arqueo de ventas y exportación de jornadas' }),
      ),
    );
    reemplazar(this.contenedor, this.raiz);

    const [jornadaActual, historial, tickets] = await Promise.all([
      this.api.obtenerJornadaActual(),
      this.api.listarHistoricoJornadas(),
      this.api.ventas(),
    ]);
    this.jornadaActual = jornadaActual ?? null;
    this.todosLosTickets = Array.isArray(tickets) ? tickets : [];
    this.datos = organizar({ jornadaActual: this.jornadaActual, historial, tickets: this.todosLosTickets });
    this.jornadas = this.datos.jornadas;
    this.dibujarCabecera();
    this.renderLista();
  }

  tasa() {
    return this.modelo?.tasaDecimal?.() ?? 0;
  }

  dibujarCabecera() {
    const { jornadas, huerfanos, jornadasLimitadas, ventasLimitadas, anteriores } = this.datos;
    const c = cifras(this.datos);
    const n = jornadas.length;
    const figura = (nombre, titulo, valor, tono = '') =>
      el(
        'div',
        { class: `${CLASES.tarjeta} p-4 min-w-0`, attrs: { 'data-cifra': nombre } },
        el('p', { class: 'text-xs font-bold uppercase tracking-wide text-gray-600', text: titulo }),
        el('p', { class: `font-heading font-black text-2xl break-words ${tono}`, text: valor, attrs: { 'data-cifra-valor': '' } }),
      );
    const avisos = [];
    if (jornadasLimitadas) {
      avisos.push(
        `Se muestran las ${LIMITE_JORNADAS} jornadas más recientes: las anteriores no entran en estas sumas` +
          (anteriores.length ? ` y los ${formatearNumero(anteriores.length, 0)} tickets previos a ellas no se cuentan como ventas fuera de turno.` : '.'),
      );
    }
    if (ventasLimitadas) {
      avisos.push(
        `Se leen las ${formatearNumero(LIMITE_VENTAS, 0)} ventas más recientes: los tickets anteriores no aparecen en el detalle de sus jornadas.`,
      );
    }
    this.campo = el('input', {
      class: `${CLASES.campo} py-2`,
      attrs: { type: 'search', maxlength: 60, placeholder: 'Buscar por ID, operador, fecha...', value: this.busqueda, 'data-ventas': 'buscar', autocomplete: 'off' },
      on: {
        input: () => {
          this.busqueda = this.campo.value;
          this.paginaActual = 1;
          this.renderLista();
        },
      },
    });
    reemplazar(
      this.cabeza,
      el(
        'div',
        { class: 'flex flex-wrap items-end justify-between gap-3' },
        el(
          'div',
          { class: 'min-w-0' },
          el('h2', { class: 'font-heading font-black text-3xl leading-tight', text: 'Historial de Jornadas' }),
          el('p', { class: 'text-sm text-gray-600', text: 'Turnos operativos, arqueo de ventas y exportación de jornadas' }),
        ),
        el(
          'div',
          { class: 'flex flex-wrap items-center gap-2' },
          huerfanos.length
            ? el('span', {
                class: 'text-xs font-black uppercase px-2 py-1 rounded border-2 border-amber-600 bg-amber-100 text-amber-800',
                text: `${huerfanos.length} Fuera de Turno`,
                attrs: { 'data-ventas': 'fuera-de-turno' },
              })
            : null,
          el('span', {
            class: 'text-xs font-black uppercase px-2 py-1 rounded border-2 border-brand-black bg-white',
            text: `${n} ${n === 1 ? 'Jornada' : 'Jornadas'}`,
            attrs: { 'data-ventas': 'jornadas' },
          }),
        ),
      ),
      el(
        'div',
        { class: 'grid grid-cols-2 xl:grid-cols-4 gap-4' },
        figura('facturado', 'Facturado Total', `$ ${dinero(c.facturadoUsd)}`),
        figura('estado', 'Estado Actual', this.jornadaActual ? 'Abierta' : 'Sin turno', this.jornadaActual ? 'text-green-700' : 'text-gray-500'),
        figura('tasa', 'Tasa BCV', `Bs. ${dinero(this.tasa())}`),
        figura('tickets', 'Tickets Totales', String(c.tickets)),
      ),
      avisos.length
        ? el(
            'div',
            { class: 'text-xs font-semibold text-amber-800 bg-amber-50 border-2 border-amber-600 rounded-lg px-3 py-2 space-y-1', attrs: { 'data-ventas': 'limite' } },
            avisos.map((t) => el('p', { text: t })),
          )
        : null,
      el(
        'div',
        { class: 'flex flex-wrap sm:flex-nowrap gap-2' },
        this.campo,
        el('button', {
          class: `${BOTON} bg-red-700 text-white shrink-0 px-4 py-2`,
          text: 'ANULADAS',
          attrs: { type: 'button', 'data-ventas': 'anuladas' },
          on: { click: () => abrirModalAnuladas(this.capa, this.api) },
        }),
      ),
    );
  }

  renderLista() {
    const q = this.busqueda.trim();
    const { jornadas, huerfanos } = filtrar(this.datos, q);
    if (!jornadas.length && !huerfanos.length) {
      reemplazar(
        this.lista,
        el('p', {
          class: `${CLASES.tarjeta} p-6 text-sm text-gray-600 text-center`,
          text: q ? 'Sin jornadas ni ventas que coincidan con la busqueda.' : 'No hay jornadas registradas en el sistema.',
        }),
      );
      return;
    }
    const paginas = Math.max(1, Math.ceil(jornadas.length / POR_PAGINA));
    this.paginaActual = Math.min(Math.max(1, this.paginaActual), paginas);
    const p = this.paginaActual;
    const visibles = jornadas.slice((p - 1) * POR_PAGINA, p * POR_PAGINA);
    const mover = (d) => {
      this.paginaActual = p + d;
      this.renderLista();
    };
    reemplazar(
      this.lista,
      huerfanos.length ? this.renderFilaHuerfanos(huerfanos) : null,
      visibles.map((j) => this.renderFila(j)),
      el(
        'div',
        { class: 'flex flex-wrap items-center justify-between gap-2 pt-1 text-sm' },
        el('button', {
          class: `${BOTON} ${CLASES.botonBlanco} px-3 py-1.5 text-xs`,
          text: 'ANTERIOR',
          attrs: { type: 'button', disabled: p <= 1, 'data-ventas': 'anterior' },
          on: { click: () => mover(-1) },
        }),
        el('span', {
          class: 'font-bold',
          attrs: { 'data-ventas': 'pagina' },
          text: `Pagina ${p} de ${paginas} · ${jornadas.length} ${jornadas.length === 1 ? 'jornada' : 'jornadas'}`,
        }),
        el('button', {
          class: `${BOTON} ${CLASES.botonBlanco} px-3 py-1.5 text-xs`,
          text: 'SIGUIENTE',
          attrs: { type: 'button', disabled: p >= paginas, 'data-ventas': 'siguiente' },
          on: { click: () => mover(1) },
        }),
      ),
    );
  }

  alternar(id) {
    if (this.expandidos.has(id)) this.expandidos.delete(id);
    else this.expandidos.add(id);
    this.renderLista();
  }

  exportar(jornada) {
    const tickets = this.datos.ticketsPorJornada.get(jornada.id) ?? [];
    return descargarArchivo(nombreInformeCsv(jornada), informeCsv(jornada, tickets), TIPO_CSV);
  }

  /** The row of one shift. */
  renderFila(j) {
    const abierto = this.expandidos.has(j.id);
    const abierta = j.estado === 'abierta';
    const tickets = this.datos.ticketsPorJornada.get(j.id) ?? [];
    const fin = textoFin(j);
    const cabeza = el(
      'div',
      {
        class: 'flex flex-wrap items-center gap-x-4 gap-y-2 px-4 py-3 cursor-pointer hover:bg-brand-bg',
        attrs: { role: 'button', 'aria-expanded': abierto ? 'true' : 'false', 'data-fila-cabeza': '' },
        on: { click: () => this.alternar(j.id) },
      },
      el(
        'div',
        { class: 'flex items-center gap-2 min-w-0 flex-1 basis-72' },
        el('span', { class: `inline-block w-2.5 h-2.5 rounded-full shrink-0 ${abierta ? 'bg-green-600' : 'bg-gray-400'}` }),
        el(
          'div',
          { class: 'min-w-0' },
          el(
            'p',
            { class: 'flex flex-wrap items-center gap-2' },
            el('span', { class: 'font-mono font-bold text-sm break-all', text: String(j.id ?? '') }),
            el('span', {
              class: `text-[10px] font-black uppercase px-2 py-0.5 rounded border ${abierta ? 'bg-green-100 text-green-800 border-green-600' : 'bg-gray-100 text-gray-700 border-gray-400'}`,
              text: abierta ? 'EN CURSO' : 'CERRADA',
            }),
          ),
          el('p', { class: 'text-xs text-gray-600', text: fin ? `${textoInicio(j)} — ${fin}` : textoInicio(j) }),
          el('p', { class: 'text-xs font-semibold break-words', text: cajerosTexto(j) }),
        ),
      ),
      el('span', { class: 'text-sm font-bold whitespace-nowrap', text: `${leerNumero(j.ticketsEmitidos)} tkt` }),
      el('span', { class: 'font-heading font-black whitespace-nowrap', text: `$ ${dinero(j.ventasTotalUsd)}` }),
      el('span', { class: 'text-sm whitespace-nowrap', text: `Bs. ${dinero(j.ventasTotalBs)}` }),
      el('button', {
        class: `${BOTON} ${CLASES.botonBlanco} px-2.5 py-1 text-xs`,
        text: 'CSV',
        attrs: { type: 'button', title: 'Exportar jornada a CSV', 'data-accion': 'csv' },
        on: {
          click: (e) => {
            e.stopPropagation();
            this.exportar(j);
          },
        },
      }),
      el('span', { class: 'font-bold', text: abierto ? '▲' : '▼', attrs: { 'aria-hidden': 'true' } }),
    );
    const fila = el('article', { class: `${CLASES.tarjeta} overflow-hidden`, attrs: { 'data-jornada-fila': j.id } }, cabeza);
    if (!abierto) return fila;

    const dato = (titulo, ...valor) =>
      el('div', { class: 'border-2 border-brand-black rounded-lg px-3 py-2 bg-brand-bg min-w-0' }, el('p', { class: 'text-[11px] font-bold uppercase text-gray-600', text: titulo }), el('p', { class: 'font-bold text-sm break-words' }, ...valor));
    const mermas = leerNumero(j.mermasStockReg);
    fila.append(
      el(
        'div',
        { class: 'border-t-2 border-brand-black px-4 py-4 space-y-4', attrs: { 'data-fila-detalle': '' } },
        el(
          'div',
          { class: 'grid grid-cols-2 md:grid-cols-3 xl:grid-cols-6 gap-2' },
          dato('Duracion', textoDuracion(j)),
          dato('Vuelto pagado', `Bs. ${dinero(j.vueltoPagadoBs)}`),
          dato('Vuelto retenido', `Bs. ${dinero(j.vueltoRetenidoBs)}`),
          dato('Deudas liquid.', `$ ${dinero(j.deudasLiquidadasUsd)}`),
          dato('Stock in/merma', `${leerNumero(j.entradasStockReg)} / `, el('span', { class: mermas > 0 ? 'text-red-700' : '', text: String(mermas) })),
          dato('Tasa apertura', `Bs. ${formatearTasa(j.tasaInicio)}`),
        ),
        this.desgloses(tickets, j.operadorActual || 'Principal', 'Sin registros'),
        this.tablaTickets(j.id, tickets, `Tickets de la jornada (${conteoTickets(tickets)})`, 'Principal', 'Sin tickets vinculados en la sesion actual.'),
        j.checksumSha256 ? el('p', { class: 'text-[11px] font-mono text-gray-600 break-all', text: `SHA-256: ${j.checksumSha256}` }) : null,
      ),
    );
    return fila;
  }

  /** The row of the sales that fall in no shift. */
  renderFilaHuerfanos(tickets) {
    const id = ID_SIN_TURNO;
    const abierto = this.expandidos.has(id);
    const s = sumaTickets(tickets);
    const cabeza = el(
      'div',
      {
        class: 'flex flex-wrap items-center gap-x-4 gap-y-2 px-4 py-3 cursor-pointer hover:bg-amber-100/60',
        attrs: { role: 'button', 'aria-expanded': abierto ? 'true' : 'false', 'data-fila-cabeza': '' },
        on: { click: () => this.alternar(id) },
      },
      el(
        'div',
        { class: 'flex items-center gap-2 min-w-0 flex-1 basis-72' },
        el('span', { class: 'inline-block w-2.5 h-2.5 rounded-full shrink-0 bg-amber-500' }),
        el(
          'p',
          { class: 'flex flex-wrap items-center gap-2 min-w-0' },
          el('span', { class: 'font-bold text-sm', text: 'VENTAS FUERA DE TURNO (HISTÓRICAS / COBROS SIN JORNADA)' }),
          el('span', { class: 'text-[10px] font-black uppercase px-2 py-0.5 rounded border bg-amber-100 text-amber-800 border-amber-600', text: 'AUDITORÍA' }),
        ),
      ),
      el('span', { class: 'text-sm font-bold whitespace-nowrap', text: conteoTickets(tickets, 'tickets') }),
      el('span', { class: 'font-heading font-black whitespace-nowrap', text: `$ ${dinero(s.usd)}` }),
      el('span', { class: 'text-sm whitespace-nowrap', text: `Bs. ${dinero(s.bs)}` }),
      el('span', { class: 'font-bold', text: abierto ? '▲' : '▼', attrs: { 'aria-hidden': 'true' } }),
    );
    const fila = el('article', { class: `${CLASES.tarjeta} overflow-hidden bg-amber-50`, attrs: { 'data-jornada-fila': id } }, cabeza);
    if (!abierto) return fila;
    fila.append(
      el(
        'div',
        { class: 'border-t-2 border-brand-black px-4 py-4 space-y-4 bg-white', attrs: { 'data-fila-detalle': '' } },
        el(
          'div',
          { class: 'flex items-start gap-3 border-2 border-amber-600 bg-amber-50 rounded-lg px-3 py-2' },
          el('span', { class: 'text-xl leading-none', text: '⚠', attrs: { 'aria-hidden': 'true' } }),
          el(
            'p',
            { class: 'text-sm' },
            el('strong', { text: 'Tickets emitidos fuera de jornadas operativas:' }),
            ' Estas ventas o liquidaciones de cuentas se completaron sin un turno abierto activo. Están sumadas al Facturado Total y respaldadas en la base de datos para auditoría fiscal y arqueo.',
          ),
        ),
        this.desgloses(tickets, 'Sin Operador Registrado', 'Sin registros'),
        this.tablaTickets(id, tickets, `Tickets fuera de turno (${conteoTickets(tickets)})`, 'Sin Operador', 'Sin tickets fuera de turno.'),
      ),
    );
    return fila;
  }

  desgloses(tickets, cajeroSiNo, vacio) {
    const cajeros = porCajero(tickets, cajeroSiNo);
    const metodos = porMetodo(tickets);
    const bloque = (titulo, filas) =>
      el('div', { class: 'space-y-1.5 min-w-0' }, el('h4', { class: 'font-heading font-bold uppercase text-xs text-gray-600', text: titulo }), filas);
    const linea = (nombre, usd, bs) =>
      el(
        'div',
        { class: 'flex flex-wrap justify-between gap-2 text-sm border-b border-brand-gray pb-1' },
        el('span', { class: 'font-semibold break-words', text: nombre }),
        el('span', { class: 'whitespace-nowrap', text: `$ ${dinero(usd)} · Bs. ${dinero(bs)}` }),
      );
    return el(
      'div',
      { class: 'grid grid-cols-1 lg:grid-cols-2 gap-4' },
      bloque(
        'Recaudado por cajero / operador',
        cajeros.length ? cajeros.map((g) => linea(`${g.nombre} (${textoTickets(g.n, g.abonos)})`, g.usd, g.bs)) : el('p', { class: 'text-sm text-gray-600', text: vacio }),
      ),
      metodos ? bloque('Desglose por método de pago', metodos.map((g) => linea(g.nombre, g.usd, g.bs))) : null,
    );
  }

  tablaTickets(id, tickets, titulo, operadorSiNo, vacio) {
    const paginas = Math.max(1, Math.ceil(tickets.length / POR_PAGINA_TICKETS));
    const p = Math.min(Math.max(1, this.paginaTicketsPorJornada.get(id) ?? 1), paginas);
    const visibles = tickets.slice((p - 1) * POR_PAGINA_TICKETS, p * POR_PAGINA_TICKETS);
    const mover = (d) => {
      this.paginaTicketsPorJornada.set(id, p + d);
      this.renderLista();
    };
    const th = (texto, derecha = false) => el('th', { class: `py-2 px-2 ${derecha ? 'text-right' : 'text-left'} whitespace-nowrap`, text: texto });
    return el(
      'div',
      { class: 'space-y-2' },
      el(
        'div',
        { class: 'flex flex-wrap items-center justify-between gap-2' },
        el('h4', { class: 'font-heading font-bold uppercase text-sm', text: titulo }),
        paginas > 1
          ? el(
              'div',
              { class: 'flex items-center gap-2 text-xs' },
              el('button', {
                class: `${BOTON} ${CLASES.botonBlanco} px-2 py-1 text-[11px]`,
                text: 'ANT.',
                attrs: { type: 'button', disabled: p <= 1, 'data-tickets': 'anterior' },
                on: { click: () => mover(-1) },
              }),
              el('span', { class: 'font-bold', text: `Pag. ${p} de ${paginas}`, attrs: { 'data-tickets': 'pagina' } }),
              el('button', {
                class: `${BOTON} ${CLASES.botonBlanco} px-2 py-1 text-[11px]`,
                text: 'SIG.',
                attrs: { type: 'button', disabled: p >= paginas, 'data-tickets': 'siguiente' },
                on: { click: () => mover(1) },
              }),
            )
          : null,
      ),
      tickets.length
        ? el(
            'div',
            { class: 'overflow-x-auto' },
            el(
              'table',
              { class: 'w-full text-sm min-w-[760px]', attrs: { 'data-tickets': 'tabla' } },
              el(
                'thead',
                {},
                el(
                  'tr',
                  { class: 'text-xs uppercase text-gray-600 border-b-2 border-brand-black' },
                  th('ID'),
                  th('Fecha/Hora'),
                  th('Canal'),
                  th('Metodo'),
                  th('Operador'),
                  th('USD', true),
                  th('Bs.', true),
                  th('Ver', true),
                ),
              ),
              el(
                'tbody',
                {},
                visibles.map((t) =>
                  el(
                    'tr',
                    { class: 'border-b border-brand-gray', attrs: { 'data-ticket': t?.ventaId ?? '' } },
                    el('td', { class: 'py-1.5 px-2 font-mono text-xs font-bold break-all', text: String(t?.ventaId ?? '') }),
                    el('td', { class: 'py-1.5 px-2 whitespace-nowrap', text: leerNumero(t?.fechaUnix) > 0 ? formatearFechaHora(t.fechaUnix) : t?.fechaHora || '-' }),
                    el('td', { class: 'py-1.5 px-2' }, el('span', { class: 'text-[10px] font-black px-1.5 py-0.5 rounded border border-brand-black bg-brand-bg', text: canalCorto(t) })),
                    el('td', { class: 'py-1.5 px-2 text-xs font-semibold', text: metodoCorto(t) }),
                    el('td', { class: 'py-1.5 px-2', text: t?.operador || operadorSiNo }),
                    el('td', { class: 'py-1.5 px-2 text-right font-bold whitespace-nowrap', text: `$ ${dinero(t?.totalUsd)}` }),
                    el('td', { class: 'py-1.5 px-2 text-right whitespace-nowrap', text: `Bs. ${dinero(t?.totalBs)}` }),
                    el(
                      'td',
                      { class: 'py-1.5 px-2 text-right' },
                      el('button', {
                        class: `${BOTON} ${CLASES.botonBlanco} px-2 py-0.5 text-[11px]`,
                        text: 'VER',
                        attrs: { type: 'button', 'data-accion': 'ver' },
                        on: { click: () => mostrarModalTicket(this.capa, t, this.tasa()) },
                      }),
                    ),
                  ),
                ),
              ),
            ),
          )
        : el('p', { class: 'text-sm text-gray-600', text: vacio }),
    );
  }
}
