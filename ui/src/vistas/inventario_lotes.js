// The batch window of a perishable product ("LOTES FEFO"): its dated
// batches as the back end lists them, and a new batch with its quantity and
// expiry day, which also adds the quantity to the product's stock.

import { CLASES, el, reemplazar } from '../nucleo/dom.js';
import { textoDeError } from '../nucleo/puente.js';
import { mostrarAviso } from '../componentes/dialogos.js';
import { caduceDeFecha, fechaCorta, formatearCantidad, leerCampo } from './inventario_calculo.js';
import { CAMPO, boton, campoDecimal, grupo, ventana } from './inventario_ui.js';

const MINIMO = '0.01';

function filaLote(l, ahora) {
  const vencido = Number(l.caduceUnix) <= ahora;
  return el(
    'div',
    {
      class: `border-2 border-brand-black rounded-lg px-3 py-2 text-sm ${vencido ? 'bg-red-100 text-red-900' : 'bg-white'}`,
      attrs: { 'data-lote': l.id, 'data-vencido': vencido ? 'si' : 'no' },
    },
    el('p', { class: 'font-mono text-xs font-bold break-all', text: l.id }),
    el(
      'div',
      { class: 'flex flex-wrap justify-between gap-x-4' },
      el('span', { text: `Disp: ${formatearCantidad(l.disponible)} / ${formatearCantidad(l.cantidadInicial)}` }),
      el('span', { class: 'font-semibold', text: `Vence: ${fechaCorta(l.caduceUnix)}${vencido ? ' (VENCIDO)' : ''}` }),
    ),
  );
}

/** Opens the window; `alCambiarStock` runs after a batch is stored. */
export function abrirLotesFefo({ sku, nombre, servicio, alCambiarStock }) {
  const v = ventana({ titulo: 'LOTES FEFO', subtitulo: `${nombre} (${sku})`, nombre: 'lotes-fefo', ancho: 'max-w-lg' });
  const lista = el('div', { class: 'space-y-2', attrs: { 'data-inv': 'lotes-lista' } });

  const cargar = async () => {
    reemplazar(lista, el('p', { class: 'text-sm text-gray-500', text: 'Cargando...' }));
    let lotes;
    try {
      lotes = await servicio.lotes();
    } catch (e) {
      reemplazar(lista, el('p', { class: 'text-sm font-bold text-red-700 break-words', text: `Error cargando lotes: ${textoDeError(e)}` }));
      return;
    }
    const clave = String(sku).toLowerCase();
    const propios = (Array.isArray(lotes) ? lotes : []).filter((l) => String(l.sku ?? '').toLowerCase() === clave);
    const ahora = Math.floor(Date.now() / 1000);
    reemplazar(
      lista,
      propios.length
        ? propios.map((l) => filaLote(l, ahora))
        : el('p', { class: 'text-sm text-gray-500', text: 'Sin lotes registrados para este producto.' }),
    );
  };

  const cantidad = campoDecimal({ max: '99999', largo: 8, attrs: { 'data-inv': 'lote-cantidad', required: true, placeholder: '0.00' } });
  const vence = el('input', { class: CAMPO, attrs: { type: 'date', required: true, 'data-inv': 'lote-vence' } });
  let enviando = false;
  const agregar = async () => {
    if (enviando) return;
    const caduceUnix = caduceDeFecha(vence.value);
    if (caduceUnix === null) return;
    const q = leerCampo(cantidad.value);
    const valida = q.comparar(MINIMO) >= 0;
    cantidad.setAttribute('aria-invalid', valida ? 'false' : 'true');
    cantidad.classList.toggle('border-red-700', !valida);
    if (!valida) {
      cantidad.focus();
      return;
    }
    enviando = true;
    try {
      await servicio.crearLote(sku, q.aTexto(), caduceUnix);
    } catch (e) {
      mostrarAviso(`No se pudo crear el lote: ${textoDeError(e)}`, 'error');
      return;
    } finally {
      enviando = false;
    }
    mostrarAviso('Lote registrado y stock incrementado.', 'success');
    cantidad.value = '';
    await Promise.all([cargar(), alCambiarStock?.()]);
  };

  v.cuerpo.append(
    lista,
    el(
      'div',
      { class: 'grid grid-cols-[minmax(0,1fr)_minmax(0,1fr)_auto] gap-2 items-end border-t-2 border-brand-gray pt-3' },
      grupo('Cantidad', cantidad),
      grupo('Vence', vence),
      boton('AGREGAR', CLASES.botonNegro, agregar, { 'data-inv': 'agregar-lote' }, 'px-4 py-1.5 text-sm'),
    ),
  );
  cargar();
  return v;
}
