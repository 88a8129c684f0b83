// The till's shift windows: the open shift's history with its figures,
// tickets, voiding and closing; opening a shift with its cashiers; and the
// cashiers of the open shift. Drawn into the till's window layer. Every
// button that writes stays disabled until its answer arrives.

import { api } from '../nucleo/api.js';
import { EVENTO_INVENTARIO_ACTUALIZADO } from '../nucleo/config.js';
import { CLASES, el, reemplazar } from '../nucleo/dom.js';
import { formatearFechaHora, formatearNumero } from '../nucleo/formato.js';
import { textoDeError } from '../nucleo/puente.js';
import { BOTON } from '../componentes/boton_pantalla.js';
import { cerrarTurno } from '../componentes/cierre_turno.js';
import { confirmar, confirmarCierreJornada, solicitarDato } from '../componentes/dialogos.js';
import { mostrarToast } from '../componentes/toast_pantalla.js';
import { conBotonOcupado } from '../componentes/ventana_pago.js';
import { hayVueltoEnTicket, vueltoDelTicket } from '../componentes/ventana_pago_calculos.js';
import { abrirVentana } from '../componentes/ventana_pantalla.js';
import { bsDelTicket, cajerosTurno, esAbono, figurasTurno, textoTickets, unidadDeLinea } from './caja_calculos.js';

export const POR_PAGINA_TICKETS_TURNO = 15;
const dinero = (v) => formatearNumero(v ?? 0);
const boton = (texto, estilo, alPulsar, attrs = {}) =>
  el('button', { class: `${BOTON} px-3 py-1.5 text-sm ${estilo}`, text: texto, attrs: { type: 'button', ...attrs }, on: { click: alPulsar } });

/**
 * The shift-history window of the open shift, drawn into `contenedor`.
 * `productos` (a Map of the catalogue by SKU, optional) gives weighed lines
 * their unit.
 */
export async function mostrarHistorialTurno(contenedor, { servicio = api, alCambiar, productos = new Map() } = {}) {
  const [jornada, ventas] = await Promise.all([servicio.obtenerJornadaActual(), servicio.ventas()]);
  let redondeos = [];
  try {
    redondeos = await servicio.redondeos();
  } catch (e) {
    mostrarToast(`No se pudieron cargar los redondeos: ${textoDeError(e)}`, 'error');
  }
  reemplazar(contenedor);
  if (!jornada) {
    const v = abrirVentana(contenedor, { titulo: 'SIN JORNADA ACTIVA', ancho: 'max-w-md', nombre: 'sin-jornada' });
    v.cuerpo.append(el('p', { class: 'text-sm', text: 'No existe un turno abierto actualmente en la estación. Abre un turno para iniciar el registro cronológico de ventas.' }));
    v.pie.append(boton('ENTENDIDO', 'bg-brand-black text-white', () => reemplazar(contenedor)));
    return;
  }
  const f = figurasTurno(jornada, ventas, redondeos);
  const cajeros = cajerosTurno(jornada);
  const v = abrirVentana(contenedor, { titulo: 'HISTORIAL DEL TURNO ACTIVO', subtitulo: 'Auditoría Operativa de Caja', ancho: 'max-w-4xl', nombre: 'historial-turno' });
  const cifra = (titulo, ...lineas) =>
    el('div', { class: 'border-2 border-brand-black rounded-lg p-3 bg-brand-bg min-w-0' }, el('p', { class: 'text-[11px] font-bold uppercase text-gray-600', text: titulo }), lineas);
  const fila = (izq, der) => el('div', { class: 'flex justify-between gap-3 text-sm py-1 border-b border-brand-gray' }, el('span', { class: 'font-semibold break-words min-w-0', text: izq }), el('span', { class: 'font-bold text-right whitespace-nowrap', text: der }));
  const lista = el('div', { class: 'space-y-2', attrs: { 'data-turno': 'tickets' } });
  let pagina = 1;
  const abiertos = new Set();

  function detalle(t) {
    const lineas = Array.isArray(t.lineas) ? t.lineas : [];
    const pagos = Array.isArray(t.pagos) ? t.pagos : [];
    // A part payment is corrected on its account while the account is open
    // (the back end refuses its void then); once the account is settled or
    // voided, voiding it is the only way to take it out of the books.
    const abono = esAbono(t);
    const eliminar = boton(abono ? 'Anular Abono (Cuenta ya Liquidada)' : 'Eliminar Venta (Reintegrar Stock)', 'bg-red-700 text-white !text-xs', () =>
      conBotonOcupado(eliminar, async () => {
        const ok = abono
          ? await confirmar(`¿Deseas anular permanentemente el abono ${t.ventaId}? Su monto saldrá de los totales del turno.`, 'ANULAR ABONO')
          : await confirmar(
              `¿Deseas eliminar y anular permanentemente la venta ${t.ventaId}? Las unidades vendidas se restituirán automáticamente al inventario según su presentación.`,
              'ANULAR VENTA Y REINTEGRAR INVENTARIO',
            );
        if (!ok) return;
        try {
          await servicio.eliminarVenta(t.ventaId);
          window.dispatchEvent(new CustomEvent(EVENTO_INVENTARIO_ACTUALIZADO));
          mostrarToast(abono ? `Abono ${t.ventaId} anulado.` : `Venta ${t.ventaId} eliminada e inventario restituido con éxito.`, 'success');
          alCambiar?.();
          await mostrarHistorialTurno(contenedor, { servicio, alCambiar, productos });
        } catch (e) {
          mostrarToast(`Error al eliminar la venta: ${textoDeError(e)}`, 'error');
        }
      }), { 'data-turno-anular': t.ventaId });
    return el(
      'div',
      { class: 'mt-2 pt-2 border-t border-brand-gray space-y-1 text-sm', attrs: { 'data-turno-detalle': t.ventaId } },
      lineas.length
        ? [
            el('p', { class: 'text-xs font-bold uppercase text-gray-600', text: 'Artículos y Servicios Despachados:' }),
            lineas.map((l) => {
              const modo = l.modoVenta ?? 'unidad';
              const unidad = unidadDeLinea(productos.get(l.sku), modo);
              const pesada = unidad === 'kg' || unidad === 'ml';
              const extra = modo !== 'unidad'
                ? ` · Presentación: ${modo} (${l.cantidad} ${String(l.cantidad) === '1' ? 'empaque/presentación' : 'empaques/presentaciones'})`
                : pesada
                  ? ` · Venta por ${unidad === 'kg' ? 'peso' : 'volumen'} (${unidad})`
                  : ' · Venta por Unidad individual';
              return el(
                'div',
                { class: 'flex justify-between gap-3' },
                el('span', { class: 'min-w-0 break-words' }, el('b', { text: l.nombre }), modo !== 'unidad' ? el('span', { class: 'ml-1 text-[10px] font-bold uppercase bg-brand-gray px-1 rounded', text: modo }) : null, ` ${String(l.cantidad ?? '').replace('.', ',')}${pesada ? ` ${unidad}` : ''} × $${dinero(l.precioUsd)}${extra}`),
                el('span', { class: 'whitespace-nowrap font-semibold', text: `$${dinero(l.subtotalUsd)} · Bs. ${dinero(l.subtotalBs)}` }),
              );
            }),
          ]
        : el('p', { class: 'text-gray-600', text: 'Detalle de líneas no disponible en este comprobante.' }),
      pagos.length
        ? el('p', { class: 'text-xs', text: `Pagos: ${pagos.map((p) => `${p.metodo} ($${dinero(p.montoUsd)}${p.moneda === 'BS' ? ` / Bs.${dinero(p.montoBs)}` : ''})`).join(', ')}` })
        : null,
      hayVueltoEnTicket(vueltoDelTicket(t)) ? el('p', { class: 'text-xs', text: `Vuelto: Bs. ${dinero(vueltoDelTicket(t))} (${t.estadoVuelto || 'PAGADO'})` }) : null,
      abono
        ? el('p', { class: 'text-xs text-gray-600', attrs: { 'data-turno-abono': t.ventaId }, text: 'Abono a una cuenta: mientras la cuenta siga abierta se corrige desde ella (CORREGIR SALDO ABONADO).' })
        : null,
      el('div', { class: 'pt-1' }, eliminar),
    );
  }

  function dibujarLista() {
    const n = f.tickets.length;
    const paginas = Math.max(1, Math.ceil(n / POR_PAGINA_TICKETS_TURNO));
    pagina = Math.min(pagina, paginas);
    const desde = (pagina - 1) * POR_PAGINA_TICKETS_TURNO;
    const vista = f.tickets.slice(desde, desde + POR_PAGINA_TICKETS_TURNO);
    reemplazar(
      lista,
      el('h3', { class: 'font-heading font-bold uppercase text-sm', text: `Tickets del Turno (${textoTickets(n - f.abonos, f.abonos, 'tickets')})` }),
      n
        ? vista.map((t) => {
            const abierto = abiertos.has(t.ventaId);
            return el(
              'div',
              { class: 'border-2 border-brand-black rounded-lg px-3 py-2 bg-white', attrs: { 'data-turno-ticket': t.ventaId } },
              el(
                'button',
                {
                  class: 'w-full flex items-center justify-between gap-3 text-left',
                  attrs: { type: 'button', 'aria-expanded': abierto ? 'true' : 'false' },
                  on: {
                    click: () => {
                      if (abierto) abiertos.delete(t.ventaId);
                      else abiertos.add(t.ventaId);
                      dibujarLista();
                    },
                  },
                },
                el(
                  'span',
                  { class: 'min-w-0' },
                  el('span', { class: 'block font-bold text-sm break-all', text: `${t.ventaId} · ${formatearFechaHora(t.fechaUnix)}` }),
                  el('span', { class: 'block text-xs text-gray-600', text: `${t.canal || 'VENTA DIRECTA'}${t.operador ? ` · Cajero: ${t.operador}` : ''}` }),
                ),
                el('span', { class: 'text-right whitespace-nowrap text-sm font-bold', text: `$${dinero(t.totalUsd)} · Bs. ${dinero(bsDelTicket(t))} ${abierto ? '▲' : '▼'}` }),
              ),
              abierto ? detalle(t) : null,
            );
          })
        : el('p', { class: 'text-sm text-gray-600', text: 'No se han emitido tickets durante el turno actual.' }),
      paginas > 1
        ? el(
            'div',
            { class: 'flex items-center justify-between gap-2 text-sm' },
            boton('← ANT', 'bg-white', () => {
              pagina -= 1;
              dibujarLista();
            }, { disabled: pagina <= 1 }),
            el('span', { text: `${desde + 1}-${desde + vista.length} de ${n} (Pág. ${pagina}/${paginas})` }),
            boton('SIG →', 'bg-white', () => {
              pagina += 1;
              dibujarLista();
            }, { disabled: pagina >= paginas }),
          )
        : null,
    );
  }

  v.cuerpo.append(
    el('p', { class: 'text-sm' }, el('b', { text: 'Apertura: ' }), formatearFechaHora(jornada.inicioUnix), el('b', { class: 'ml-3', text: 'Operador(es): ' }), cajeros),
    el(
      'div',
      { class: 'grid grid-cols-1 sm:grid-cols-3 gap-3' },
      cifra('Total Recaudado en Turno', el('p', { class: 'font-heading font-black text-xl', text: `$ ${dinero(f.totalUsd)}` }), el('p', { class: 'text-sm font-bold', text: `Bs. ${dinero(f.totalBs)}` })),
      cifra('Comprobantes Emitidos', el('p', { class: 'font-heading font-black text-xl', text: `${f.contados} tickets` }), el('p', { class: 'text-xs', text: `Tasa de inicio: Bs. ${dinero(jornada.tasaInicio)}` })),
      cifra(
        'Vueltos Otorgados / Retenidos',
        el('p', { class: 'text-sm font-bold', text: `Pagado: Bs. ${dinero(jornada.vueltoPagadoBs)}` }),
        el('p', { class: 'text-sm font-bold', text: `Retenido: Bs. ${dinero(jornada.vueltoRetenidoBs)}` }),
        el('p', { class: 'text-xs', text: `Redondeos (ingreso): Bs. ${dinero(f.redondeoBs)} · $ ${dinero(f.redondeoUsd)}` }),
      ),
    ),
    el(
      'div',
      { class: 'grid grid-cols-1 md:grid-cols-2 gap-4' },
      el(
        'div',
        { attrs: { 'data-turno': 'cajeros' } },
        el('h3', { class: 'font-heading font-bold uppercase text-sm mb-1', text: 'Desglose por Cajero / Despachador' }),
        f.porCajero.length
          ? f.porCajero.map((g) => fila(`${g.nombre} (${textoTickets(g.n, g.abonos, 't.')})`, `$${dinero(g.usd)} · Bs. ${dinero(g.bs)}`))
          : el('p', { class: 'text-sm text-gray-600', text: 'Sin transacciones registradas por operadores.' }),
      ),
      el(
        'div',
        {},
        el('h3', { class: 'font-heading font-bold uppercase text-sm mb-1', text: 'Desglose por Método de Pago' }),
        f.porMetodo.length
          ? f.porMetodo.map((g) => fila(g.nombre, `${g.usd.esPositivo() ? `$${dinero(g.usd)} · ` : ''}Bs. ${dinero(g.bs)}`))
          : el('p', { class: 'text-sm text-gray-600', text: 'Sin pagos asentados.' }),
      ),
    ),
    lista,
  );
  dibujarLista();

  const botonCerrar = boton('CERRAR TURNO OPERATIVO', 'bg-red-700 text-white', () =>
    conBotonOcupado(botonCerrar, async () => {
      const ok = await confirmarCierreJornada({
        totalUsd: f.totalUsd.aTexto(2),
        totalBs: f.totalBs.aTexto(2),
        totalTickets: f.contados,
        vueltoPagadoBs: jornada.vueltoPagadoBs,
        vueltoRetenidoBs: jornada.vueltoRetenidoBs,
        redondeoBs: f.redondeoBs.aTexto(2),
        redondeoUsd: f.redondeoUsd.aTexto(2),
        tasaInicio: jornada.tasaInicio,
        operadores: cajeros,
        inicioStr: formatearFechaHora(jornada.inicioUnix),
        porMetodo: f.porMetodoCierre,
      });
      if (!ok) return;
      try {
        const cerrada = await cerrarTurno(servicio);
        if (cerrada) {
          reemplazar(contenedor);
          mostrarToast(`Turno cerrado. Total: $${dinero(cerrada.ventasTotalUsd)} USD (Bs. ${dinero(cerrada.ventasTotalBs)})`, 'success');
        }
        alCambiar?.();
      } catch (e) {
        mostrarToast(`Error al cerrar el turno: ${textoDeError(e)}`, 'error');
      }
    }), { 'data-turno': 'cerrar' });
  v.pie.append(boton('CERRAR VENTANA', 'bg-white', () => reemplazar(contenedor)), botonCerrar);
}

function casillaOperador(o, marcado) {
  return el(
    'label',
    { class: 'flex items-center gap-2 border-2 border-brand-black rounded-lg px-3 py-2 bg-white cursor-pointer min-w-0' },
    el('input', { class: 'w-4 h-4 accent-brand-black', attrs: { type: 'checkbox', value: o.nombre, checked: marcado, 'data-operador': o.nombre } }),
    el('span', { class: 'font-bold break-words min-w-0 flex-1', text: o.nombre }),
    el('span', { class: `text-[10px] font-bold uppercase ${o.activo ? 'text-green-700' : 'text-gray-500'}`, text: o.activo ? 'Operador Activo' : 'Inactivo' }),
  );
}

function formularioNuevo(texto, alAgregar) {
  const campo = el('input', { class: `${CLASES.campo} !py-1.5`, attrs: { type: 'text', maxlength: '30', placeholder: texto, 'data-operador-nuevo': '' } });
  const agregar = boton('+ AGREGAR', 'bg-white whitespace-nowrap', () =>
    conBotonOcupado(agregar, async () => {
      const n = campo.value.trim();
      if (n) await alAgregar(n);
    }), { 'data-operador-agregar': '' });
  return el('div', { class: 'flex gap-2' }, campo, agregar);
}

const marcados = (raiz) => [...raiz.querySelectorAll('input[type="checkbox"][data-operador]')].filter((c) => c.checked).map((c) => c.value);

// The refusal of a shift with nobody ticked stands until a cashier is added
// or the shift opens, not beside a list that has one ticked.
let rechazoTurno = null;
function quitarRechazoTurno() {
  rechazoTurno?.remove();
  rechazoTurno = null;
}

/** The texts of the till's shift-opening window. */
export const VENTANA_INICIAR_TURNO = {
  nombre: 'iniciar-turno',
  titulo: 'INICIAR TURNO',
  subtitulo: 'Sin turno activo',
  aviso: null,
  nuevo: 'Registrar nuevo empleado...',
  abrir: 'ABRIR TURNO',
};

/**
 * The shift-opening window: tick the cashiers and open a shift. One window
 * for the till ("INICIAR TURNO") and for a settlement that needs a shift
 * (its own texts in `ventana`): the same list with each cashier's state, the
 * same text for an empty list, the same form and the same refusal when
 * nobody is ticked. `alAbrir(nombres)` follows a shift opened (the window is
 * closed by then); without it the till redraws through `alCambiar`.
 */
export async function abrirModalIniciarJornada(capa, { servicio = api, alCambiar, alAbrir, ventana = VENTANA_INICIAR_TURNO } = {}) {
  quitarRechazoTurno();
  let operadores = [];
  try {
    operadores = (await servicio.listarOperadores()) ?? [];
  } catch {
    operadores = [];
  }
  capa.querySelector(`[data-ventana="${ventana.nombre}"]`)?.remove();
  const v = abrirVentana(capa, { titulo: ventana.titulo, subtitulo: ventana.subtitulo, ancho: 'max-w-lg', nombre: ventana.nombre });
  const lista = el(
    'div',
    { class: 'space-y-2 max-h-72 overflow-y-auto pr-1', attrs: { 'data-turno': 'operadores' } },
    operadores.length
      ? operadores.map((o, i) => casillaOperador(o, i === 0))
      : el('p', { class: 'text-sm text-gray-600', attrs: { 'data-turno': 'sin-operadores' }, text: 'No hay operadores registrados. Registra uno abajo para continuar.' }),
  );
  v.cuerpo.append(
    ...(ventana.aviso ?? []),
    lista,
    formularioNuevo(ventana.nuevo, async (n) => {
      try {
        await servicio.crearOperador(n);
        await abrirModalIniciarJornada(capa, { servicio, alCambiar, alAbrir, ventana });
      } catch {
        // the window stays as it was
      }
    }),
  );
  const abrir = boton(ventana.abrir, 'bg-brand-black text-white', () =>
    conBotonOcupado(abrir, async () => {
      const nombres = marcados(lista);
      if (!nombres.length) {
        quitarRechazoTurno();
        rechazoTurno = mostrarToast('Selecciona al menos un operador para abrir el turno.', 'error');
        return;
      }
      try {
        await servicio.abrirJornada(nombres[0], nombres);
      } catch {
        return; // the window stays as it was
      }
      quitarRechazoTurno();
      v.cerrar();
      if (alAbrir) await alAbrir(nombres);
      else alCambiar?.();
    }), { 'data-turno': 'abrir' });
  v.pie.append(boton('CANCELAR', 'bg-white', () => v.cerrar()), abrir);
}

/** The window "OPERADORES EN CAJA": the cashiers of the open shift. */
export async function abrirModalOperadoresCaja(capa, { servicio = api, alCambiar } = {}) {
  let operadores = [];
  let jornada = null;
  try {
    [operadores, jornada] = await Promise.all([servicio.listarOperadores(), servicio.obtenerJornadaActual()]);
  } catch {
    // drawn with what there is
  }
  operadores = Array.isArray(operadores) ? operadores : [];
  const activos = Array.isArray(jornada?.operadoresActivos) ? jornada.operadoresActivos : [jornada?.operadorActual].filter(Boolean);
  reemplazar(capa);
  const v = abrirVentana(capa, { titulo: 'OPERADORES EN CAJA', subtitulo: 'Atención y Relevos', ancho: 'max-w-lg', nombre: 'operadores-caja' });
  const otraVez = async () => {
    alCambiar?.();
    await abrirModalOperadoresCaja(capa, { servicio, alCambiar });
  };
  const accion = (texto, titulo, fn) => {
    const b = el('button', { class: 'px-2 font-bold hover:text-brand-pink disabled:opacity-40', text: texto, attrs: { type: 'button', 'aria-label': titulo } });
    b.addEventListener('click', () => conBotonOcupado(b, fn));
    return b;
  };
  const lista = el(
    'div',
    { class: 'space-y-2 max-h-72 overflow-y-auto pr-1' },
    operadores.map((o) =>
      el(
        'div',
        { class: 'flex items-center gap-1' },
        el('div', { class: 'flex-1 min-w-0' }, casillaOperador(o, activos.includes(o.nombre))),
        accion('✎', `Editar ${o.nombre}`, async () => {
          const n = await solicitarDato('Modificar nombre del operador:', o.nombre, 'EDITAR OPERADOR');
          if (n === null || !n.trim() || n.trim() === o.nombre) return;
          try {
            await servicio.editarOperador(o.id, n.trim());
            await otraVez();
          } catch {
            // the window stays as it was
          }
        }),
        accion('✕', `Eliminar ${o.nombre}`, async () => {
          if (!(await confirmar(`¿Confirmas eliminar al operador "${o.nombre}"?`, 'ELIMINAR OPERADOR'))) return;
          try {
            await servicio.eliminarOperador(o.id);
            await otraVez();
          } catch {
            // the window stays as it was
          }
        }),
      ),
    ),
  );
  v.cuerpo.append(
    lista,
    formularioNuevo('Registrar nuevo empleado...', async (n) => {
      try {
        await servicio.crearOperador(n);
        await otraVez();
      } catch {
        // the window stays as it was
      }
    }),
  );
  const asignar = boton('ASIGNAR A TURNO', 'bg-brand-black text-white', () =>
    conBotonOcupado(asignar, async () => {
      const nombres = marcados(lista);
      if (!nombres.length) {
        mostrarToast('Debes seleccionar al menos un operador activo en turno.', 'error');
        return;
      }
      try {
        await servicio.asignarOperadoresTurno(nombres);
        reemplazar(capa);
        alCambiar?.();
      } catch {
        // the window stays as it was
      }
    }), { 'data-turno': 'asignar' });
  v.pie.append(boton('CANCELAR', 'bg-white', () => reemplazar(capa)), asignar);
}
