// The panel's pie chart of the best sellers, drawn as its own SVG: 190 × 190,
// centre (95, 95), radius 85, slices in the order of the products from angle
// 0 (pointing right) turning with growing angle in screen coordinates (down
// is positive, so clockwise on screen). The geometry is a pure function so
// that it can be checked by itself; the drawing only turns it into elements.

import { CLASES, el } from '../nucleo/dom.js';
import { BOTON } from '../componentes/boton_pantalla.js';
import { Decimal } from '../nucleo/decimal.js';
import { formatearNumero, formatearPorcentaje, leerDecimal } from '../nucleo/formato.js';
import { cantidadCorta, porcentaje } from './panel_calculos.js';

export const TAMANO = 190;
export const CENTRO = 95;
export const RADIO = 85;
export const BORDE = '#1E232A';
export const COLORES = [
  '#2563EB', '#D97706', '#10B981', '#8B5CF6', '#EC4899', '#06B6D4', '#F97316',
  '#84CC16', '#6366F1', '#14B8A6', '#F43F5E', '#A855F7', '#EAB308', '#64748B',
];
/** What a product without a revenue figure counts by revenue, per unit. */
export const INGRESO_POR_UNIDAD = Decimal.de('8.5');

export const TEXTO_SIN_VENTAS = 'Aún no hay ventas registradas en este período.';

/** The value of each product under the criterion ("volumen" or "ingreso"), exact. */
export function valoresGrafico(top, criterio) {
  return (top ?? []).map((p) => {
    if (criterio === 'ingreso') {
      const sinTotal = p?.totalUsd === undefined || p?.totalUsd === null || p?.totalUsd === '';
      return sinTotal ? leerDecimal(p?.cantidad).multiplicar(INGRESO_POR_UNIDAD) : leerDecimal(p?.totalUsd);
    }
    return leerDecimal(p?.cantidad);
  });
}

const num = (v) => {
  const r = Math.round(v * 1000) / 1000;
  return String(Object.is(r, -0) ? 0 : r);
};

function punto(angulo) {
  return [CENTRO + RADIO * Math.cos(angulo), CENTRO + RADIO * Math.sin(angulo)];
}

/**
 * The slices of the values: total (1 when the sum is 0), each value's share
 * in percent with one decimal (exact, halves away from zero, as every
 * percentage of the panel), and per slice either the full circle or the
 * path from the centre out to its start angle, along the arc to its end
 * angle (large-arc flag 1 past half the circle, sweep flag 1) and back.
 * A value of 0 draws nothing; when a single value carries the whole total
 * it is the full circle (an arc cannot end where it starts). Only the
 * drawing's angles are binary floating point.
 */
export function geometriaTorta(valores) {
  const lista = (valores ?? []).map((v) => {
    const x = v instanceof Decimal ? v : Decimal.intentar(v);
    return x && x.esPositivo() ? x : Decimal.cero();
  });
  const suma = lista.reduce((s, v) => s.sumar(v), Decimal.cero());
  const total = suma.esCero() ? Decimal.de(1) : suma;
  const conValor = lista.filter((v) => v.esPositivo()).length;
  let angulo = 0;
  const porciones = lista.map((v, i) => {
    const parte = v.dividir(total, 12).aNumero();
    const porcion = {
      indice: i,
      valor: v,
      porcentaje: porcentaje(v, total),
      color: COLORES[i % COLORES.length],
    };
    if (v.esPositivo() && (lista.length === 1 || conValor === 1)) {
      porcion.circulo = { cx: CENTRO, cy: CENTRO, r: RADIO };
    } else if (v.esPositivo()) {
      const inicio = angulo;
      const fin = angulo + parte * 2 * Math.PI;
      const [x1, y1] = punto(inicio);
      const [x2, y2] = punto(fin);
      const grande = parte > 0.5 ? 1 : 0;
      porcion.camino =
        `M ${CENTRO} ${CENTRO} L ${num(x1)} ${num(y1)} ` +
        `A ${RADIO} ${RADIO} 0 ${grande} 1 ${num(x2)} ${num(y2)} Z`;
    }
    angulo += parte * 2 * Math.PI;
    return porcion;
  });
  return { total, porciones };
}

const SVG = 'http://www.w3.org/2000/svg';

function svg(etiqueta, atributos, ...hijos) {
  const nodo = document.createElementNS(SVG, etiqueta);
  for (const [k, v] of Object.entries(atributos)) nodo.setAttribute(k, String(v));
  for (const h of hijos) nodo.append(h);
  return nodo;
}

function titulo(texto) {
  const t = document.createElementNS(SVG, 'title');
  t.textContent = texto;
  return t;
}

/** The chart with its legend, or the empty-period text. */
export function dibujarGrafico(top, criterio) {
  const productos = top ?? [];
  if (!productos.length) {
    return el('p', { class: 'text-sm text-gray-600 py-8 text-center', text: TEXTO_SIN_VENTAS, attrs: { 'data-grafico': 'vacio' } });
  }
  const valores = valoresGrafico(productos, criterio);
  const { porciones } = geometriaTorta(valores);
  const porIngreso = criterio === 'ingreso';

  const lienzo = svg('svg', {
    viewBox: `0 0 ${TAMANO} ${TAMANO}`,
    width: TAMANO,
    height: TAMANO,
    role: 'img',
    'data-grafico': 'torta',
  });
  if (!porciones.some((p) => p.circulo || p.camino)) {
    lienzo.append(svg('circle', { cx: CENTRO, cy: CENTRO, r: RADIO, fill: '#E5E4DE', stroke: BORDE, 'stroke-width': 2 }));
  }
  for (const p of porciones) {
    const nombre = String(productos[p.indice]?.nombre ?? '');
    const ayuda = titulo(`${nombre}: ${formatearPorcentaje(p.porcentaje, 1)}`);
    if (p.circulo) {
      lienzo.append(
        svg('circle', { cx: p.circulo.cx, cy: p.circulo.cy, r: p.circulo.r, fill: p.color, stroke: BORDE, 'stroke-width': 2, 'data-porcion': p.indice }, ayuda),
      );
    } else if (p.camino) {
      lienzo.append(svg('path', { d: p.camino, fill: p.color, stroke: BORDE, 'stroke-width': 1.5, 'data-porcion': p.indice }, ayuda));
    }
  }

  const valorTexto = (v) => (porIngreso ? `$ ${formatearNumero(v)}` : `${cantidadCorta(v)} un.`);
  const filas = porciones.map((p) =>
    el(
      'tr',
      { class: 'border-b border-brand-gray', attrs: { 'data-leyenda': p.indice } },
      el(
        'td',
        { class: 'py-1.5 pr-2' },
        el(
          'div',
          { class: 'flex items-center gap-2 min-w-0' },
          el('span', { class: 'inline-block w-3 h-3 shrink-0 border border-brand-black rounded-sm', style: { backgroundColor: p.color } }),
          el('span', { class: 'font-semibold truncate', text: String(productos[p.indice]?.nombre ?? ''), attrs: { title: String(productos[p.indice]?.nombre ?? '') } }),
        ),
      ),
      el('td', { class: 'py-1.5 px-2 text-right whitespace-nowrap', text: valorTexto(p.valor) }),
      el('td', { class: 'py-1.5 pl-2 text-right font-bold whitespace-nowrap', text: formatearPorcentaje(p.porcentaje, 1) }),
    ),
  );
  const suma = valores.reduce((s, v) => s.sumar(v), Decimal.cero());
  return el(
    'div',
    { class: 'grid grid-cols-1 md:grid-cols-[190px_minmax(0,1fr)] gap-5 items-start', attrs: { 'data-grafico': 'contenido' } },
    el(
      'div',
      { class: 'flex flex-col items-center gap-2' },
      lienzo,
      el('p', {
        class: 'text-sm font-bold',
        attrs: { 'data-grafico': 'total' },
        text: porIngreso ? `Total: $ ${formatearNumero(suma)}` : `Total: ${formatearNumero(suma.redondear(0), 0)} un.`,
      }),
    ),
    el(
      'div',
      { class: 'min-w-0 overflow-x-auto' },
      el(
        'table',
        { class: 'w-full text-sm table-fixed', attrs: { 'data-grafico': 'leyenda' } },
        el(
          'thead',
          {},
          el(
            'tr',
            { class: 'text-left text-xs uppercase text-gray-600 border-b-2 border-brand-black' },
            el('th', { class: 'py-1.5 pr-2 w-auto', text: `Producto (${productos.length})` }),
            el('th', { class: 'py-1.5 px-2 text-right w-28', text: porIngreso ? 'Ingresos' : 'Volumen' }),
            el('th', { class: 'py-1.5 pl-2 text-right w-16', text: 'Part.' }),
          ),
        ),
        el('tbody', {}, filas),
      ),
    ),
  );
}

/** The two criterion buttons. */
export function botonesCriterio(criterio, alElegir) {
  const boton = (valor, texto) =>
    el('button', {
      class: `${BOTON} px-3 py-1.5 text-xs ${criterio === valor ? CLASES.botonNegro : CLASES.botonBlanco}`,
      text: texto,
      attrs: { type: 'button', 'aria-pressed': criterio === valor ? 'true' : 'false', 'data-criterio': valor },
      on: { click: () => alElegir(valor) },
    });
  return el('div', { class: 'flex flex-wrap gap-2' }, boton('volumen', 'POR VOLUMEN'), boton('ingreso', 'POR INGRESOS ($)'));
}
