// The panel's shift box and cashier list: the state of the shift, who is on
// it, what it has billed, opening and closing it (with the closing summary),
// choosing its cashiers, and adding, renaming and removing cashiers. The box
// is drawn again from the back end after each of its actions.

import { api } from '../nucleo/api.js';
import { Decimal } from '../nucleo/decimal.js';
import { CLASES, el, reemplazar } from '../nucleo/dom.js';
import { BOTON } from '../componentes/boton_pantalla.js';
import { formatearFechaHora, formatearNumero, leerDecimal, leerNumero } from '../nucleo/formato.js';
import { textoDeError } from '../nucleo/puente.js';
import { cerrarTurno } from '../componentes/cierre_turno.js';
import { confirmar, confirmarCierreJornada, mostrarAviso, solicitarDato } from '../componentes/dialogos.js';
import { mostrarToast } from '../componentes/toast_pantalla.js';
import { abrirVentana } from '../componentes/ventana_pantalla.js';
import { bsDelTicket, esRedondeoDeCentimos } from './caja_calculos.js';
import { tiempoTicket } from './panel_calculos.js';

/** The cashiers line of a shift: its active cashiers, else its current one. */
export function cajerosDeJornada(j, siNo = 'Sin operador asignado') {
  const activos = (j?.operadoresActivos ?? []).filter((n) => String(n ?? '').trim());
  if (activos.length) return activos.join(', ');
  const actual = String(j?.operadorActual ?? '').trim();
  return actual || siNo;
}

/** The start of a shift as text. */
export function inicioDeJornada(j) {
  return j?.inicioStr ? String(j.inicioStr) : formatearFechaHora(j?.inicioUnix);
}

/**
 * The closing summary of a shift: its totals and tickets as the shift keeps
 * them (a part payment on an account is money, no ticket), the figures every
 * screen shows; over the sales made since it opened (all channels), per
 * payment method its dollars, Bs and count, a sale without payments counting
 * whole, at the cent, under "VENTA DIRECTA".
 */
export function resumenDeCierre(jornada, ventas) {
  const inicio = leerNumero(jornada?.inicioUnix);
  const delTurno = (ventas ?? []).filter((v) => tiempoTicket(v, 0) >= inicio);
  const porMetodo = {};
  const sumar = (nombre, mUsd, mBs) => {
    const m = porMetodo[nombre] ?? { usd: Decimal.cero(), bs: Decimal.cero(), transacciones: 0 };
    m.usd = m.usd.sumar(leerDecimal(mUsd));
    m.bs = m.bs.sumar(leerDecimal(mBs));
    m.transacciones += 1;
    porMetodo[nombre] = m;
  };
  for (const v of delTurno) {
    const pagos = Array.isArray(v?.pagos) ? v.pagos : [];
    if (!pagos.length) sumar('VENTA DIRECTA', v?.totalUsd, bsDelTicket(v));
    for (const p of pagos) sumar(p?.metodo || 'EFECTIVO', p?.montoUsd, p?.montoBs);
  }
  const porMetodoTexto = Object.fromEntries(
    Object.entries(porMetodo).map(([k, m]) => [k, { usd: m.usd.aTexto(2), bs: m.bs.aTexto(2), transacciones: m.transacciones }]),
  );
  return {
    tickets: leerNumero(jornada?.ticketsEmitidos),
    totalUsd: leerDecimal(jornada?.ventasTotalUsd).aTexto(2),
    totalBs: leerDecimal(jornada?.ventasTotalBs).aTexto(2),
    porMetodo: porMetodoTexto,
  };
}

/**
 * The shift's change roundings (the change customers left; a ticket's
 * rounding to its cents is in the shift's total already): those made since
 * it opened; in Bs the sum of
 * their amounts, in dollars each one's montoUsd when above 0, else its Bs
 * over its rate when that is above 0.
 */
export function redondeosDeJornada(jornada, redondeos) {
  const inicio = leerNumero(jornada?.inicioUnix);
  let bs = Decimal.cero();
  let usd = Decimal.cero();
  for (const r of redondeos ?? []) {
    if (leerNumero(r?.fechaUnix) < inicio || esRedondeoDeCentimos(r)) continue;
    bs = bs.sumar(leerDecimal(r?.montoBs));
    const enUsd = leerDecimal(r?.montoUsd);
    const tasa = leerDecimal(r?.tasa);
    if (enUsd.esPositivo()) usd = usd.sumar(enUsd);
    else if (tasa.esPositivo()) usd = usd.sumar(leerDecimal(r?.montoBs).dividir(tasa, 4));
  }
  return { bs: bs.aTexto(2), usd: usd.aTexto(2) };
}

const titulo = (texto) => el('p', { class: 'text-xs font-bold uppercase tracking-wide text-gray-600', text: texto });

export class SeccionJornada {
  /**
   * @param {{capa: HTMLElement, alCambiar: () => Promise<void>, servicio?: object}} opciones
   * `alCambiar` reloads the shift, cashiers and thresholds and draws them again.
   */
  constructor({ capa, alCambiar, servicio = api }) {
    this.capa = capa;
    this.alCambiar = alCambiar;
    this.api = servicio;
    this.jornada = null;
    this.operadores = [];
    this.caja = el('div', { class: 'grid grid-cols-1 md:grid-cols-2 xl:grid-cols-4 gap-3', attrs: { 'data-jornada': 'caja' } });
    this.chips = el('div', { class: 'flex flex-wrap gap-2', attrs: { 'data-operadores': 'lista' } });
    this.campo = el('input', {
      class: `${CLASES.campo} py-1.5 text-sm`,
      attrs: { type: 'text', maxlength: 30, placeholder: 'Nombre del operador...', 'data-operadores': 'nombre', autocomplete: 'off' },
      on: { keydown: (e) => e.key === 'Enter' && this.agregar() },
    });
  }

  elemento() {
    return el(
      'section',
      { class: `${CLASES.tarjeta} p-5 space-y-4 min-w-0`, attrs: { 'data-seccion': 'jornada' } },
      el('h3', { class: 'font-heading font-black text-lg uppercase', text: 'Control de Jornada Laboral y Operadores en Turno' }),
      this.caja,
      el(
        'div',
        { class: 'space-y-2 border-t-2 border-brand-gray pt-3' },
        titulo('Catálogo de Operadores / Cajeros:'),
        this.chips,
        el(
          'div',
          { class: 'flex gap-2 max-w-md' },
          this.campo,
          el('button', {
            class: `${BOTON} ${CLASES.botonNegro} px-3 py-1.5 text-xs shrink-0`,
            text: '+ AGREGAR',
            attrs: { type: 'button', 'data-operadores': 'agregar' },
            on: { click: () => this.agregar() },
          }),
        ),
      ),
    );
  }

  pintar(jornada, operadores) {
    this.jornada = jornada ?? null;
    this.operadores = Array.isArray(operadores) ? operadores : [];
    const j = this.jornada;
    const abierta = Boolean(j);
    const cuadro = (nombre, ...hijos) =>
      el('div', { class: 'border-2 border-brand-black rounded-lg p-3 bg-brand-bg min-w-0 space-y-1', attrs: { 'data-jornada': nombre } }, ...hijos);

    const accion = abierta
      ? el('button', {
          class: `${BOTON} bg-red-700 text-white w-full text-xs px-4 py-2`,
          text: 'CERRAR JORNADA Y EMITIR INFORME',
          attrs: { type: 'button', 'data-jornada': 'cerrar' },
          on: { click: () => this.cerrar() },
        })
      : el('button', {
          class: `${BOTON} bg-green-700 text-white w-full text-xs px-4 py-2`,
          text: 'ABRIR NUEVA JORNADA',
          attrs: { type: 'button', 'data-jornada': 'abrir' },
          on: { click: () => this.abrir() },
        });

    reemplazar(
      this.caja,
      cuadro(
        'estado',
        titulo('Estado de la Jornada'),
        el(
          'p',
          { class: 'font-heading font-black text-lg flex items-center gap-2' },
          el('span', { class: `inline-block w-2.5 h-2.5 rounded-full ${abierta ? 'bg-green-600' : 'bg-gray-400'}` }),
          abierta ? 'Jornada en Curso' : 'Jornada Cerrada',
        ),
        el('p', { class: 'text-xs text-gray-600 break-words', text: abierta ? `Inicio: ${inicioDeJornada(j)}` : 'Último cierre: Sin jornadas' }),
      ),
      cuadro(
        'operadores',
        el('p', { class: 'text-xs font-bold uppercase tracking-wide text-gray-600' }, 'Operadores en Turno ', el('span', { class: 'normal-case font-semibold', text: '(Multicajero)' })),
        el(
          'div',
          { class: 'flex items-start justify-between gap-2' },
          el('p', { class: 'font-bold text-sm break-words min-w-0', text: cajerosDeJornada(j), attrs: { 'data-jornada': 'cajeros' } }),
          el('button', {
            class: `${BOTON} ${CLASES.botonBlanco} px-2 py-1 text-[11px] shrink-0`,
            text: 'ASIGNAR',
            attrs: { type: 'button', 'data-jornada': 'asignar' },
            on: { click: () => this.asignar() },
          }),
        ),
      ),
      cuadro(
        'total',
        titulo('Total Facturado en Turno'),
        el('p', {
          class: 'font-heading font-black text-base break-words',
          text: `$ ${formatearNumero(j?.ventasTotalUsd ?? 0)} USD (Bs. ${formatearNumero(j?.ventasTotalBs ?? 0)})`,
        }),
        el('p', { class: 'text-xs text-gray-600', text: `${leerNumero(j?.ticketsEmitidos)} tickets emitidos · ${leerNumero(j?.entradasStockReg)} reposiciones` }),
      ),
      el('div', { class: 'flex items-center min-w-0' }, accion),
    );

    const activos = (j?.operadoresActivos ?? []).map((n) => String(n));
    const actual = String(j?.operadorActual ?? '');
    reemplazar(
      this.chips,
      this.operadores.length
        ? this.operadores.map((o) => {
            const nombre = String(o?.nombre ?? '');
            const enTurno = Boolean(j) && (activos.includes(nombre) || (nombre !== '' && actual.includes(nombre)));
            return el(
              'div',
              {
                class: `flex items-center gap-2 border-2 border-brand-black rounded-lg pl-3 pr-1 py-1 text-sm ${enTurno ? 'bg-brand-yellow/15 shadow-brutal-sm' : 'bg-white'}`,
                attrs: { 'data-operador': nombre, 'data-en-turno': enTurno ? 'si' : 'no' },
              },
              el('span', { class: 'font-bold', text: nombre }),
              el('span', { class: `text-[10px] font-bold uppercase ${o?.activo ? 'text-green-700' : 'text-gray-500'}`, text: o?.activo ? 'Activo' : 'Inactivo' }),
              el('button', {
                class: 'px-1.5 font-bold hover:text-brand-pink',
                text: '✎',
                attrs: { type: 'button', title: 'Editar', 'data-accion': 'editar' },
                on: { click: () => this.editar(o) },
              }),
              el('button', {
                class: 'px-1.5 font-bold hover:text-red-700',
                text: '✕',
                attrs: { type: 'button', title: 'Eliminar', 'data-accion': 'eliminar' },
                on: { click: () => this.eliminar(o) },
              }),
            );
          })
        : el('p', { class: 'text-sm text-gray-600', text: 'Sin operadores registrados.' }),
    );
  }

  activos() {
    return this.operadores.filter((o) => o?.activo);
  }

  async abrir() {
    const activos = this.activos();
    if (!activos.length) {
      mostrarToast('No hay operadores activos. Registre uno primero.', 'error');
      return;
    }
    const nombres = activos.map((o) => o.nombre);
    try {
      await this.api.abrirJornada(nombres[0], nombres);
      mostrarToast('Jornada abierta exitosamente.', 'success');
      await this.alCambiar();
    } catch (e) {
      mostrarToast(`Error al abrir jornada: ${textoDeError(e)}`, 'error');
    }
  }

  async cerrar() {
    try {
      const [jornada, ventas] = await Promise.all([this.api.obtenerJornadaActual(), this.api.ventas()]);
      if (!jornada) {
        mostrarToast('No hay una jornada activa para cerrar.', 'error');
        return;
      }
      let redondeos = [];
      try {
        redondeos = await this.api.redondeos();
      } catch (e) {
        mostrarAviso(`No se pudieron cargar los redondeos: ${textoDeError(e)}`, 'error');
      }
      const r = resumenDeCierre(jornada, ventas);
      const red = redondeosDeJornada(jornada, redondeos);
      const seguir = await confirmarCierreJornada({
        totalUsd: r.totalUsd,
        totalBs: r.totalBs,
        totalTickets: r.tickets,
        vueltoPagadoBs: jornada.vueltoPagadoBs,
        vueltoRetenidoBs: jornada.vueltoRetenidoBs,
        redondeoBs: red.bs,
        redondeoUsd: red.usd,
        tasaInicio: jornada.tasaInicio,
        operadores: cajerosDeJornada(jornada, 'Principal'),
        inicioStr: inicioDeJornada(jornada),
        porMetodo: r.porMetodo,
      });
      if (!seguir) return;
      const cerrada = await cerrarTurno(this.api);
      if (cerrada) {
        mostrarToast(
          `Jornada cerrada. Total: $${formatearNumero(cerrada.ventasTotalUsd ?? 0)} USD (Bs. ${formatearNumero(cerrada.ventasTotalBs ?? 0)})`,
          'success',
        );
        await this.alCambiar();
      }
    } catch (e) {
      mostrarToast(`Error al cerrar jornada: ${textoDeError(e)}`, 'error');
    }
  }

  asignar() {
    const activos = this.activos();
    if (!activos.length) {
      mostrarToast('No hay operadores activos disponibles. Registre uno a continuación.', 'error');
      return;
    }
    const j = this.jornada;
    const enTurno = new Set(
      ((j?.operadoresActivos ?? []).length ? j.operadoresActivos : [j?.operadorActual ?? ''])
        .map((n) => String(n ?? '').toLowerCase())
        .filter(Boolean),
    );
    const v = abrirVentana(this.capa, { titulo: 'ASIGNAR OPERADORES AL TURNO', ancho: 'max-w-md', nombre: 'asignar-operadores' });
    const casillas = activos.map((o) => {
      const casilla = el('input', {
        class: 'w-4 h-4 accent-brand-pink',
        attrs: { type: 'checkbox', value: o.nombre, checked: enTurno.has(String(o.nombre).toLowerCase()) },
      });
      return { o, casilla };
    });
    const aviso = el('p', { class: 'text-sm font-semibold text-red-700 hidden', attrs: { 'data-asignar': 'aviso' } });
    v.cuerpo.append(
      el('p', { class: 'text-sm', text: 'Selecciona los operadores que atenderán en este turno:' }),
      el(
        'div',
        { class: 'space-y-2' },
        casillas.map(({ o, casilla }) =>
          el('label', { class: 'flex items-center gap-3 border-2 border-brand-black rounded-lg px-3 py-2 cursor-pointer' }, casilla, el('span', { class: 'font-bold', text: o.nombre })),
        ),
      ),
      aviso,
    );
    v.pie.append(
      el('button', { class: `${BOTON} ${CLASES.botonBlanco} px-4 py-2`, text: 'CANCELAR', attrs: { type: 'button' }, on: { click: v.cerrar } }),
      el('button', {
        class: `${BOTON} ${CLASES.botonNegro} px-4 py-2`,
        text: 'ASIGNAR A TURNO',
        attrs: { type: 'button', 'data-asignar': 'confirmar' },
        on: {
          click: async () => {
            const nombres = casillas.filter((c) => c.casilla.checked).map((c) => c.o.nombre);
            if (!nombres.length) {
              aviso.textContent = 'Selecciona al menos un operador para el turno.';
              aviso.classList.remove('hidden');
              return;
            }
            try {
              await this.api.asignarOperadoresTurno(nombres);
              v.cerrar();
              await this.alCambiar();
            } catch {
              // Not reported: the window and the box stay as they were.
            }
          },
        },
      }),
    );
  }

  async agregar() {
    const nombre = this.campo.value.trim();
    if (!nombre) return;
    try {
      await this.api.crearOperador(nombre);
      this.campo.value = '';
      await this.alCambiar();
    } catch {
      // Not reported: the list stays as it was.
    }
  }

  async editar(o) {
    const respuesta = await solicitarDato('Editar nombre del operador:', o?.nombre ?? '', 'EDITAR OPERADOR');
    const nombre = String(respuesta ?? '').trim();
    if (!nombre || nombre === o?.nombre) return;
    try {
      await this.api.editarOperador(o.id, nombre);
      await this.alCambiar();
    } catch {
      // Not reported.
    }
  }

  async eliminar(o) {
    if (!(await confirmar(`¿Eliminar al operador "${o?.nombre ?? ''}"?`, 'ELIMINAR OPERADOR'))) return;
    try {
      await this.api.eliminarOperador(o.id);
      await this.alCambiar();
    } catch {
      // Not reported.
    }
  }
}
