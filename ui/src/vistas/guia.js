// GuiaView: the operating manual. Static: it sends no command, reads no data
// and is drawn the same at every opening.

import { CLASES, el, reemplazar } from '../nucleo/dom.js';

const MODULOS = [
  ['CAJA', 'Cobro con precio dual en dólares y bolívares, pesables, empaques y vuelto.'],
  ['CUENTAS', 'Comandas en el local y deudas comerciales con abonos y liquidación.'],
  ['VENTAS', 'Historial de jornadas con indicadores, desglose y exportación.'],
  ['INVENTARIO', 'Catálogo, márgenes, empaques, lotes y movimientos de stock.'],
  ['PANEL', 'Métricas del negocio, respaldos, jornadas y seguridad del dueño(a).'],
];

// Colours of the small cards, in turn.
const TONOS = ['bg-blue-50', 'bg-amber-50', 'bg-sky-50', 'bg-slate-50', 'bg-emerald-50', 'bg-rose-50'];

const SECCIONES = [
  {
    insignia: '1',
    titulo: 'Módulo CAJA: Precio Dual, Historial del Turno y Cobro Reactivo',
    subtitulo: 'El punto de venta: del producto al ticket en pocos toques.',
    tarjetas: [
      ['Precio Dual USD / Bs.', 'Cada producto muestra su precio en dólares y en bolívares a la tasa del BCV vigente.'],
      ['Semáforo Dinámico de Stock', 'Rojo indica stock crítico, amarillo stock bajo y verde stock suficiente, según los umbrales del negocio.'],
      ['Soporte Pesable (kg / ml)', 'Los productos por peso o volumen (kg o ml) aceptan una cantidad decimal en lugar de los botones más y menos.'],
      ['Empaque y Descuento Atómico', 'Vender un empaque descuenta del stock su número exacto de unidades base.'],
      ['Historial del Turno Activo', 'Consulta los tickets del turno, su detalle y anula una venta con reintegro de stock.'],
      ['Multi-Operador y Relevo', 'Varios cajeros pueden atender un mismo turno y relevarse sin cerrarlo.'],
      ['Reactividad Total y Tecla Enter', 'Montos y vuelto se recalculan con cada tecla; Enter confirma una venta cubierta.'],
      ['Cobro Multimoneda con Vuelto', 'Pagos mixtos en ambas monedas con tasas acordadas; el excedente se devuelve o queda como saldo a favor.'],
      ['Borrador Persistente', 'La ventana de pago conserva lo ingresado aunque se cierre sin confirmar.'],
    ],
  },
  {
    insignia: '2',
    titulo: 'Módulo CUENTAS: Comandas en Local, Deudas y Conversión',
    subtitulo: 'Consumos abiertos que se liquidan en la visita o quedan como deuda.',
    tarjetas: [
      ['Dos Modalidades: Local vs. Deuda', 'Mesas o barras se liquidan durante la visita; las deudas comerciales permanecen abiertas.'],
      ['Botón Conversión a Deuda', 'Convierte una cuenta del local en deuda indicando su titular.'],
      ['Ajuste Fluido de Consumos', 'Más y menos por línea de consumo, devolviendo o tomando stock.'],
      ['Liquidación a Tasa Libre y Enter', 'Liquida a una tasa libre o a la oficial con un clic; Enter confirma.'],
      ['Abonos Parciales y Saldo a Favor', 'Abonos en varias monedas; un pago en exceso genera un comprobante de saldo a favor.'],
      ['Historial del Turno en Cuentas', 'El historial del turno también está disponible desde las cuentas.'],
    ],
  },
  {
    insignia: '3',
    titulo: 'Módulo VENTAS: Historial de Jornadas con KPIs',
    subtitulo: 'Lo vendido en cada jornada, verificable y exportable.',
    tarjetas: [
      ['KPIs en Cabecera', 'Cuatro cifras resumen las ventas en la cabecera.'],
      ['Buscador y Paginación', 'Filtra por identificador de jornada, cajero o fecha, con 20 filas por página.'],
      ['Detalle Expandible por Jornada', 'Cada jornada se despliega con su detalle y su huella de verificación.'],
      ['Desglose por Método de Pago', 'Totales de cada método de pago de la jornada.'],
      ['Badges de Canal Comercial', 'Insignias de color distinguen venta directa, consumo en cuenta, liquidación de deuda y saldo a favor.'],
      ['Exportación CSV y Ticket PDF', 'Exporta cada jornada a un archivo CSV.'],
    ],
  },
  {
    insignia: null,
    titulo: 'Módulo BUSCADOR: Consulta Histórica (sin clave)',
    subtitulo: 'Encuentra cualquier venta, cuenta o deuda del historial.',
    intro:
      'Es exclusivamente para consultar. No cobra, no abona, no cierra deudas y no genera resúmenes por día: esa información la dan VENTAS y PANEL.',
    tarjetas: [
      ['Un Solo Buscador', 'Una barra de hasta 40 caracteres busca por deudor, cajero o identificador, sin distinguir mayúsculas ni acentos.'],
      ['Filtro por Tipo', 'TODOS, VENTAS, CUENTAS, DEUDAS, LIQUIDADAS y SALDOS.'],
      ['Filtro por Fecha y Operador', 'Atajos Hoy, 3 días, Semana, Mes, Rango y Fecha exacta sobre la apertura o la liquidación; tocar de nuevo un atajo activo lo desactiva.'],
      ['Resumen del Deudor', 'Al buscar un deudor se resumen sus deudas abiertas, su saldo y su historial.'],
      ['Detalle y Paginación', 'Cada resultado abre su detalle; con más de 200 páginas conviene acotar las fechas.'],
      ['Filtro Rápido en CUENTAS', 'Las cuentas abiertas tienen su propio filtro rápido en su pantalla.'],
    ],
  },
  {
    insignia: '4',
    titulo: 'Módulo INVENTARIO: Catálogo, Márgenes, Empaque y Movimientos',
    subtitulo: 'Todo lo que se vende, a qué costo y con cuánto stock.',
    tarjetas: [
      ['Calculadora de Margen Bidireccional', 'Costo y margen dan el precio, o el precio da el margen, con un impuesto configurable.'],
      ['Empaque / Caja con Unidades', 'Cajas con unidades por caja y stock ingresado en cajas.'],
      ['Precio por Paquete', 'Un precio de paquete con su propio nombre.'],
      ['Unidades de Medida', 'Unidades "un.", "kg" y "ml".'],
      ['PIN Protegido y Modo Privacidad', 'La clave se pide a los cajeros para eliminar productos y para entradas, reducciones y mermas; el dueño(a) puede ocultar costos.'],
      ['Movimientos de Stock', 'Entradas, reducciones y mermas quedan registradas.'],
      ['Gestión de Categorías e Impuestos', 'Categorías y tasas de impuesto propias; 0 % y 16 % vienen dadas.'],
      ['Catálogo Lateral Paginado', 'Un catálogo lateral de diez productos por página.'],
      ['Venta Sin Stock', 'Los servicios se venden sin control de stock.'],
    ],
  },
  {
    insignia: '5',
    titulo: 'Módulo PANEL: Diagnóstico Financiero y Control Dueño(a)',
    subtitulo: 'Las cifras del negocio y su configuración, con clave del dueño(a).',
    tarjetas: [
      ['KPIs y Rango de Fechas', 'Cuatro cifras sobre los rangos 24H, 7D, 30D, 1A, TODO o fechas exactas.'],
      ['Gráfico SVG de Rendimiento', 'Un gráfico de torta por volumen o por ingreso, dibujado sin librerías externas.'],
      ['Capital por Categoría', 'El dinero inmovilizado en stock, por categoría.'],
      ['Semáforo de Salud del Stock', 'Umbrales del semáforo de stock, con vuelta a los valores por defecto.'],
      ['Historial de Transacciones', 'Las transacciones, 20 por página.'],
      ['Respaldos Criptográficos', 'Respaldos con su huella SHA-256.'],
      ['Jornada y Multi-Operador', 'Apertura y cierre de jornada y gestión de cajeros.'],
      ['Métodos de Pago', 'Métodos de pago propios; siempre queda al menos uno.'],
      ['Seguridad y PIN', 'Cambia o quita la clave del dueño(a); vacía significa sin clave.'],
    ],
  },
  {
    insignia: 'O',
    titulo: 'Procedimientos Operativos: Jornadas, Cobro y Stock',
    subtitulo: 'Cómo transcurre el día del negocio.',
    tarjetas: [
      ['Apertura Directa sin Clave', 'El turno se abre desde la CAJA sin la clave del dueño(a); "SIN TURNO ACTIVO" aparece cuando no hay uno abierto.'],
      ['Relevo y Asignación en Vivo', 'Los cajeros se agregan y se relevan en vivo.'],
      ['Cierre desde Panel', 'Solo el dueño(a) cierra la jornada desde el PANEL.'],
      ['Paginación y Rendimiento', 'Todas las listas del historial se muestran por páginas.'],
      ['Cobro Multimoneda y Vuelto', 'Primero los bolívares y debajo la moneda extranjera; el vuelto queda PAGADO o RETENIDO.'],
      [
        'Notificaciones Toast',
        'Los avisos verdes (éxito), rojos (error) o negros (información) aparecen abajo a la derecha. Los de CAJA, CUENTAS y PANEL se cierran solos a los 8 segundos; los de INVENTARIO, VENTAS, la tasa de cambio y el cierre de turno, a los 6 segundos. Cada aviso tiene su botón para cerrarlo antes.',
      ],
    ],
  },
];

export class GuiaView {
  /** @param {{contenedor: HTMLElement}} opciones */
  constructor({ contenedor }) {
    this.contenedor = contenedor;
  }

  render() {
    reemplazar(
      this.contenedor,
      el(
        'div',
        { class: 'space-y-6', attrs: { 'data-vista': 'guia' } },
        el(
          'header',
          { class: `${CLASES.tarjeta} p-5 flex flex-wrap items-center justify-between gap-3` },
          el(
            'div',
            { class: 'min-w-0' },
            el('h2', { class: 'font-heading font-black text-2xl sm:text-3xl', text: 'Manual de Procedimientos y Operación Comercial' }),
            el('p', { class: 'text-sm text-gray-600 mt-1', text: 'Directrices de uso operativo, arqueo y lectura analítica de Velmora' }),
          ),
          el('span', {
            class: 'shrink-0 bg-brand-black text-white text-xs font-black tracking-widest px-3 py-1.5 rounded-md',
            text: 'DOCUMENTACIÓN OFICIAL',
          }),
        ),
        el(
          'div',
          { class: 'grid grid-cols-1 sm:grid-cols-2 lg:grid-cols-5 gap-3', attrs: { 'data-guia': 'modulos' } },
          MODULOS.map(([nombre, resumen], i) =>
            el(
              'div',
              { class: `${CLASES.tarjeta} p-4` },
              el('p', { class: 'text-[11px] font-black tracking-widest text-brand-pink', text: `MODULO 0${i + 1}` }),
              el('p', { class: 'font-heading font-black text-lg', text: nombre }),
              el('p', { class: 'text-sm text-gray-600 mt-1', text: resumen }),
            ),
          ),
        ),
        SECCIONES.map((s) => this.seccion(s)),
      ),
    );
  }

  seccion({ insignia, titulo, subtitulo, intro, tarjetas }) {
    return el(
      'section',
      { class: `${CLASES.tarjeta} p-5 space-y-4`, attrs: { 'data-guia': 'seccion' } },
      el(
        'div',
        { class: 'flex items-start gap-3' },
        insignia
          ? el('span', {
              class: 'shrink-0 w-9 h-9 rounded-full bg-brand-black text-white font-heading font-black flex items-center justify-center',
              text: insignia,
            })
          : null,
        el(
          'div',
          { class: 'min-w-0' },
          el('h3', { class: 'font-heading font-black text-xl', text: titulo }),
          el('p', { class: 'text-sm text-gray-600', text: subtitulo }),
        ),
      ),
      intro ? el('p', { class: 'text-sm font-semibold border-l-4 border-brand-yellow pl-3', text: intro }) : null,
      el(
        'div',
        { class: 'grid grid-cols-1 md:grid-cols-2 xl:grid-cols-3 gap-3' },
        tarjetas.map(([t, p], i) =>
          el(
            'div',
            { class: `${TONOS[i % TONOS.length]} border-2 border-brand-black rounded-lg p-3` },
            el('p', { class: 'font-heading font-bold', text: t }),
            el('p', { class: 'text-sm mt-1', text: p }),
          ),
        ),
      ),
    );
  }
}
