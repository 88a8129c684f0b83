// The edit window of a registered product ("Editar Producto"): its name,
// category, tax, cost, margin, price, the units of its box and its package's
// name and price (when it has them), presentations and the perishable mark,
// saved with `actualizar_producto`. The stock is never changed here.

import { CLASES, agregar, el } from '../nucleo/dom.js';
import { leerDecimal } from '../nucleo/formato.js';
import { textoDeError } from '../nucleo/puente.js';
import { mostrarAviso } from '../componentes/dialogos.js';
import { CATEGORIA_GENERAL, MAX_PRECIO, entradaEdicion, formatearCantidad, opcionPropia, tieneCaja, tienePaquete } from './inventario_calculo.js';
import { CAMPO, boton, campoDecimal, campoEntero, campoTexto, casilla, editorPresentaciones, grupo, ventana } from './inventario_ui.js';

const dosDecimales = (v) => (v === undefined || v === null || String(v).trim() === '' ? '' : leerDecimal(v).redondear(2).aTexto(2));

/**
 * A select holding `opciones` ({valor, texto}) with the product's own value
 * chosen. When no option has that value, the value itself is added and
 * chosen (labelled `textoPropio`), so that saving keeps what the product had
 * instead of whatever option comes first.
 */
function selectPropio(opciones, propia, valorPropio, textoPropio, attrs) {
  const lista = [...opciones];
  let elegida = propia;
  if (!elegida) {
    elegida = { valor: valorPropio, texto: textoPropio, propia: true };
    lista.unshift(elegida);
  }
  const nodo = el(
    'select',
    { class: CAMPO, attrs },
    lista.map((o) => el('option', { text: o.texto, attrs: { value: o.valor, 'data-propia': o.propia ? '' : null } })),
  );
  nodo.selectedIndex = lista.indexOf(elegida);
  return nodo;
}

/**
 * Opens the window. `alGuardar` runs after a successful save (the caller
 * reloads its lists); `abrirLotes` opens the batch window of this product.
 */
export function abrirEdicionProducto({ producto: p, categorias, tasas, servicio, alGuardar, abrirLotes }) {
  const v = ventana({ titulo: 'Editar Producto', subtitulo: `SKU: ${p.sku}`, nombre: 'editar-producto' });

  const nombre = campoTexto({ largo: 64, valor: p.nombre ?? '', attrs: { 'data-campo': 'nombre' } });

  const opcionesCategoria = (categorias ?? []).map((c) => ({ valor: c.id, texto: c.nombre }));
  const idPropio = typeof p.categoriaId === 'string' ? p.categoriaId.trim() : '';
  const categoria = selectPropio(
    opcionesCategoria,
    opcionPropia(opcionesCategoria, idPropio || CATEGORIA_GENERAL),
    idPropio,
    idPropio || 'General',
    { 'data-campo': 'categoria' },
  );

  const opcionesTasa = (tasas ?? []).map((t) => ({ valor: String(t.porcentaje), texto: t.nombre }));
  const impuestoPropio = String(p.impuestoPct ?? '0');
  const impuesto = selectPropio(
    opcionesTasa,
    opcionPropia(opcionesTasa, impuestoPropio, { numerico: true }),
    impuestoPropio,
    `${formatearCantidad(impuestoPropio)}%`,
    { 'data-campo': 'impuesto' },
  );

  const costo = campoDecimal({ max: '99999', largo: 8, valor: dosDecimales(p.precioBrutoUsd), attrs: { 'data-campo': 'costo', placeholder: '0.00' } });
  const margenPropio = p.margenPct !== undefined && p.margenPct !== null && String(p.margenPct).trim() !== '' ? String(p.margenPct) : '30';
  const margen = campoDecimal({ max: '1000', largo: 5, valor: margenPropio, attrs: { 'data-campo': 'margen' } });
  const precio = campoDecimal({ max: '99999', largo: 8, valor: dosDecimales(p.precioUsd), attrs: { 'data-campo': 'precio' } });

  const unidadesCaja = tieneCaja(p)
    ? campoEntero({ min: 2, max: 1000, largo: 4, valor: String(p.unidadesPorCaja ?? ''), attrs: { 'data-campo': 'unidades-caja' } })
    : null;
  const paqueteNombre = tienePaquete(p)
    ? campoTexto({ largo: 30, filtrar: false, valor: p.nombrePaquete ?? '', attrs: { 'data-campo': 'paquete-nombre', placeholder: 'Ej: Bulto x20' } })
    : null;
  const paquetePrecio = tienePaquete(p)
    ? campoDecimal({ max: MAX_PRECIO, largo: 8, valor: dosDecimales(p.precioPaqueteUsd), attrs: { 'data-campo': 'paquete-precio', placeholder: '0.00' } })
    : null;

  const presentaciones = editorPresentaciones({
    titulo: 'Presentaciones de Venta',
    ayuda: 'Six-pack, Caja, Tobo, Bulto con descuento exacto de stock.',
    filas: (p.presentaciones ?? []).map((x) => ({ nombre: x.nombre, precio: dosDecimales(x.precioUsd), unidades: String(x.unidades ?? 1) })),
  });

  const esPerecedero = (Number(p.capacidades) & 4) !== 0;
  const perecedero = casilla('Producto perecedero (lotes con vencimiento y rotacion FEFO)', {
    marcada: esPerecedero,
    attrs: { 'data-campo': 'perecedero' },
  });
  const lotes = esPerecedero
    ? el(
        'div',
        { class: 'flex flex-wrap items-center justify-between gap-3 border-2 border-brand-black rounded-lg bg-amber-50 p-3', attrs: { 'data-inv': 'lotes' } },
        el(
          'div',
          { class: 'min-w-0' },
          el('p', { class: 'font-heading font-bold text-sm', text: 'Lotes y Caducidad (FEFO)' }),
          el('p', { class: 'text-xs text-gray-600', text: 'El sistema descuenta primero el lote mas proximo a vencer.' }),
        ),
        boton('GESTIONAR LOTES', CLASES.botonAmarillo, () => abrirLotes?.(), { 'data-inv': 'gestionar-lotes' }, 'text-xs px-3 py-1.5'),
      )
    : null;

  let guardando = false;
  const guardar = boton('GUARDAR CAMBIOS', CLASES.botonAzul, async () => {
    if (guardando) return;
    const r = entradaEdicion(p, {
      nombre: nombre.value,
      categoriaId: categoria.value,
      impuesto: impuesto.value,
      costo: costo.value,
      margen: margen.value,
      precio: precio.value,
      perecedero: perecedero.caja.checked,
      presentaciones: presentaciones.leer(),
      caja: unidadesCaja ? { unidades: unidadesCaja.value } : undefined,
      paquete: paqueteNombre ? { nombre: paqueteNombre.value, precio: paquetePrecio.value } : undefined,
    });
    if (r.error) {
      mostrarAviso(r.error, 'error');
      return;
    }
    guardando = true;
    guardar.disabled = true;
    try {
      await servicio.actualizarProducto(r.input);
    } catch (e) {
      guardando = false;
      guardar.disabled = false;
      mostrarAviso(textoDeError(e), 'error');
      return;
    }
    await alGuardar?.();
    v.cerrar();
    mostrarAviso(`Producto "${r.input.nombre}" actualizado con éxito.`, 'success');
  }, { 'data-inv': 'guardar-edicion' });

  agregar(v.cuerpo, [
    grupo('Nombre Comercial *', nombre),
    el('div', { class: 'grid sm:grid-cols-2 gap-3' }, grupo('Categoría', categoria), grupo('Tasa de Impuesto', impuesto)),
    el('div', { class: 'grid grid-cols-3 gap-3' }, grupo('Costo Bruto ($)', costo), grupo('Margen (%)', margen), grupo('Precio Neto ($) *', precio)),
    unidadesCaja || paqueteNombre
      ? el(
          'div',
          { class: 'grid sm:grid-cols-3 gap-3 items-end', attrs: { 'data-inv': 'edicion-caja' } },
          unidadesCaja ? grupo('Unidades por Empaque / Caja *', unidadesCaja) : null,
          paqueteNombre ? grupo('Nombre del Empaque *', paqueteNombre) : null,
          paquetePrecio ? grupo('Precio por Empaque (USD) *', paquetePrecio) : null,
        )
      : null,
    presentaciones.nodo,
    perecedero.fila,
    lotes,
  ]);
  v.pie.append(boton('CANCELAR', CLASES.botonBlanco, () => v.cerrar(), { 'data-inv': 'cancelar-edicion' }), guardar);
  nombre.focus();
  return v;
}
