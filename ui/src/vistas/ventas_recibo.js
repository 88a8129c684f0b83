// The receipt window of one ticket, and the book of voided sales. Both are
// read-only and drawn into the screen's own layer.

import { api } from '../nucleo/api.js';
import { CLASES, el } from '../nucleo/dom.js';
import { BOTON } from '../componentes/boton_pantalla.js';
import { formatearFechaHora, formatearNumero, leerDecimal, leerNumero } from '../nucleo/formato.js';
import { textoDeError } from '../nucleo/puente.js';
import { mostrarAviso } from '../componentes/dialogos.js';
import { vueltoDelTicket } from '../componentes/ventana_pago_calculos.js';
import { abrirVentana } from '../componentes/ventana_pantalla.js';

const dinero = (v) => formatearNumero(v ?? 0);
const presente = (v) => v !== undefined && v !== null && v !== '';

const par = (titulo, valor, nombre) =>
  el(
    'div',
    { class: 'border-2 border-brand-black rounded-lg px-3 py-2 bg-brand-bg min-w-0', attrs: nombre ? { 'data-recibo': nombre } : {} },
    el('p', { class: 'text-[11px] font-bold uppercase text-gray-600', text: titulo }),
    el('p', { class: 'font-bold text-sm break-words', text: valor }),
  );

/** The receipt of a ticket (TicketDto), at the working rate `tasa` when it carries none. */
export function mostrarModalTicket(capa, ticket, tasa) {
  const t = ticket ?? {};
  const fecha = leerNumero(t.fechaUnix) > 0 ? formatearFechaHora(t.fechaUnix) : t.fechaHora || 'Hoy';
  const v = abrirVentana(capa, { titulo: 'Comprobante de Venta', subtitulo: String(t.ventaId ?? ''), ancho: 'max-w-3xl', nombre: 'recibo' });
  const retenido = t.estadoVuelto === 'RETENIDO';
  const vuelto = vueltoDelTicket(t);

  v.cuerpo.append(
    el('p', { class: 'text-sm text-gray-700', attrs: { 'data-recibo': 'cabecera' }, text: `${fecha} · Canal: ${t.canal || 'VENTA DIRECTA'}` }),
    el(
      'div',
      { class: 'grid grid-cols-2 md:grid-cols-3 gap-2' },
      t.etiqueta ? par('Cuenta / Deuda', t.etiqueta, 'etiqueta') : null,
      par('Operador', t.operador || 'Principal', 'operador'),
      par('Tasa Auditada', `Bs. ${dinero(presente(t.tasaDelDia) ? t.tasaDelDia : tasa)}`, 'tasa'),
      par('Recibido (Bs.)', `Bs. ${dinero(presente(t.montoRecibidoBs) ? t.montoRecibidoBs : t.totalBs)}`, 'recibido'),
      par(`Vuelto (${retenido ? 'Redondeo voluntario' : 'Entregado'})`, `Bs. ${dinero(vuelto)}`, 'vuelto'),
    ),
  );

  if (vuelto.comparar('0.009') > 0) {
    let detalle;
    if (retenido) detalle = 'El cliente dejo el excedente: asentado como redondeo voluntario.';
    else {
      detalle = `Entregado via ${t.metodoVuelto || 'Efectivo'}`;
      if (leerDecimal(t.montoVueltoUsd).esPositivo() && presente(t.tasaVuelto)) {
        detalle += ` ($ ${dinero(t.montoVueltoUsd)} a Bs. ${dinero(t.tasaVuelto)})`;
      }
      detalle += '.';
    }
    v.cuerpo.append(
      el(
        'div',
        { class: `flex items-start justify-between gap-3 border-2 border-brand-black rounded-lg px-3 py-2 ${retenido ? 'bg-green-50' : 'bg-amber-50'}`, attrs: { 'data-recibo': 'detalle-vuelto' } },
        el(
          'div',
          { class: 'min-w-0' },
          el('p', { class: 'font-bold text-sm', text: retenido ? 'Redondeo Voluntario (Ingreso del Negocio)' : 'Vuelto Pagado al Cliente' }),
          el('p', { class: 'text-xs text-gray-700', text: detalle }),
        ),
        el('p', { class: 'font-heading font-black whitespace-nowrap', text: `Bs. ${dinero(vuelto)}` }),
      ),
    );
  }

  const pagos = Array.isArray(t.pagos) ? t.pagos : null;
  v.cuerpo.append(
    el(
      'div',
      { class: 'space-y-2', attrs: { 'data-recibo': 'pagos' } },
      el('h3', { class: 'font-heading font-bold uppercase text-sm', text: `Metodos de Pago (${pagos ? pagos.length : 1})` }),
      pagos && pagos.length
        ? pagos.map((p) =>
            el(
              'div',
              { class: 'flex flex-wrap items-center justify-between gap-2 border-b border-brand-gray pb-1.5 text-sm' },
              el(
                'div',
                { class: 'min-w-0' },
                el('p', { class: 'font-bold', text: String(p?.metodo ?? '') }),
                el(
                  'p',
                  { class: 'text-xs text-gray-600' },
                  presente(p?.tasaCambio) ? `Tasa: Bs. ${dinero(p.tasaCambio)}` : null,
                  presente(p?.tasaCambio) && presente(p?.referencia) ? ' · ' : null,
                  presente(p?.referencia) ? `Ref: ${p.referencia}` : null,
                ),
              ),
              el('p', { class: 'font-semibold whitespace-nowrap', text: `$ ${dinero(p?.montoUsd)} · Bs. ${dinero(p?.montoBs)}` }),
            ),
          )
        : el('p', { class: 'text-sm text-gray-600', text: 'Pago directo registrado en caja' }),
    ),
  );

  if (presente(t.saldoAFavorConsolidadoUsd)) {
    v.cuerpo.append(
      el(
        'div',
        { class: 'flex items-center justify-between gap-3 border-2 border-brand-black rounded-lg px-3 py-2 bg-purple-50', attrs: { 'data-recibo': 'saldo' } },
        el(
          'div',
          {},
          el('p', { class: 'font-bold text-sm', text: 'Excedente como Ganancia' }),
          el('p', { class: 'text-xs text-gray-700', text: 'Cuenta cerrada con saldo a favor liquidado.' }),
        ),
        el('p', { class: 'font-heading font-black', text: `+$${dinero(t.saldoAFavorConsolidadoUsd)} USD` }),
      ),
    );
  }

  const lineas = Array.isArray(t.lineas) ? t.lineas : [];
  const th = (texto, derecha = true) => el('th', { class: `py-2 px-2 ${derecha ? 'text-right' : 'text-left'} whitespace-nowrap`, text: texto });
  v.cuerpo.append(
    lineas.length
      ? el(
          'div',
          { class: 'overflow-x-auto' },
          el(
            'table',
            { class: 'w-full text-sm min-w-[560px]', attrs: { 'data-recibo': 'lineas' } },
            el(
              'thead',
              {},
              el('tr', { class: 'text-xs uppercase text-gray-600 border-b-2 border-brand-black' }, th('Producto', false), th('Cant.'), th('Precio Unit.'), th('Subtotal ($)'), th('Subtotal (Bs.)')),
            ),
            el('tbody', {}, lineas.map((l) => filaLinea(l))),
          ),
        )
      : el('p', { class: 'text-sm text-gray-600', text: 'Sin lineas individuales registradas.' }),
    el(
      'div',
      { class: 'flex flex-wrap items-center justify-between gap-2 border-t-2 border-brand-black pt-3', attrs: { 'data-recibo': 'total' } },
      el('p', { class: 'font-heading font-black uppercase', text: 'Total Liquidado:' }),
      el('p', { class: 'font-heading font-black text-lg', text: `$ ${dinero(t.totalUsd)} · Bs. ${dinero(t.totalBs)}` }),
    ),
  );
  v.pie.append(el('button', { class: `${BOTON} ${CLASES.botonNegro} px-4 py-2`, text: 'CERRAR', attrs: { type: 'button' }, on: { click: v.cerrar } }));
  return v;
}

function filaLinea(l) {
  const modo = String(l?.modoVenta ?? 'unidad') || 'unidad';
  const unidad = modo === 'unidad';
  const cantidad = String(l?.cantidad ?? '');
  return el(
    'tr',
    { class: 'border-b border-brand-gray align-top' },
    el(
      'td',
      { class: 'py-2 px-2' },
      el(
        'p',
        { class: 'font-bold' },
        String(l?.nombre ?? ''),
        unidad ? null : el('span', { class: 'ml-2 text-[10px] font-black uppercase px-1.5 py-0.5 rounded border border-brand-black bg-amber-100', text: modo }),
      ),
      el('p', {
        class: 'text-xs text-gray-600',
        text: `${l?.sku ?? ''} ${unidad ? '· Unidad individual' : `· Presentación: ${modo} (${cantidad} ${cantidad === '1' ? 'empaque' : 'empaques'})`}`,
      }),
    ),
    el('td', { class: 'py-2 px-2 text-right', text: cantidad }),
    el('td', { class: 'py-2 px-2 text-right whitespace-nowrap', text: `$ ${dinero(l?.precioUsd)}` }),
    el('td', { class: 'py-2 px-2 text-right whitespace-nowrap', text: `$ ${dinero(l?.subtotalUsd)}` }),
    el('td', { class: 'py-2 px-2 text-right whitespace-nowrap', text: `Bs. ${dinero(l?.subtotalBs)}` }),
  );
}

/** "LIBRO DE ANULACIONES": the voided sales, in the order received. */
export async function abrirModalAnuladas(capa, servicio = api) {
  let lista;
  try {
    lista = await servicio.anulaciones();
  } catch (e) {
    mostrarAviso(`No se pudo cargar el libro de anulaciones: ${textoDeError(e)}`, 'error');
    return null;
  }
  const anulaciones = Array.isArray(lista) ? lista : [];
  const v = abrirVentana(capa, { titulo: `LIBRO DE ANULACIONES (${anulaciones.length})`, ancho: 'max-w-2xl', nombre: 'anuladas' });
  v.cuerpo.append(
    anulaciones.length
      ? el(
          'div',
          { class: 'space-y-2' },
          anulaciones.map((a) =>
            el(
              'div',
              { class: 'border-2 border-brand-black rounded-lg px-3 py-2 bg-red-50 space-y-1', attrs: { 'data-anulacion': a?.ventaId ?? '' } },
              el(
                'div',
                { class: 'flex flex-wrap items-start justify-between gap-2' },
                el(
                  'p',
                  { class: 'font-bold text-sm break-all' },
                  el('span', { class: 'font-mono', text: String(a?.ventaId ?? '') }),
                  a?.etiqueta ? el('span', { class: 'ml-2 font-semibold text-gray-700', text: a.etiqueta }) : null,
                ),
                el('p', { class: 'font-heading font-black whitespace-nowrap', text: `$ ${dinero(a?.totalUsd)} · Bs. ${dinero(a?.totalBs)}` }),
              ),
              el('p', { class: 'text-xs text-gray-700', text: `${formatearFechaHora(a?.fechaAnulacionUnix)} · Turno: ${a?.jornadaId || '-'}` }),
              el('p', { class: 'text-xs text-gray-700', text: `Operador: ${a?.operador || '-'} · Motivo: ${a?.motivo || '-'}` }),
            ),
          ),
        )
      : el('p', { class: 'text-sm text-gray-600', text: 'Sin anulaciones registradas.' }),
  );
  v.pie.append(el('button', { class: `${BOTON} ${CLASES.botonNegro} px-4 py-2`, text: 'CERRAR', attrs: { type: 'button' }, on: { click: v.cerrar } }));
  return v;
}
