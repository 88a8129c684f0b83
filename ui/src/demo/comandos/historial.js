// The history search and the record detail of the sample shop, over its
// tickets and its open accounts, with the real commands' rules: the six row
// types, the type, date, cashier, method and text filters, the cashier taken
// from the shift the record falls in, pages of 50 up to page 200, and the
// debtor summary.

import { Decimal } from '../../nucleo/decimal.js';
import { ahoraUnix, d, dos, rechazo, tasaDemo } from './comun.js';

const POR_PAGINA = 50;
const PAGINA_MAXIMA = 200;
const DIA = 86400;
const DESPLAZAMIENTO = 4 * 3600;

/** Trimmed, lower case, accents folded: how names are compared. */
export function normalizarBusqueda(texto) {
  return String(texto ?? '')
    .trim()
    .toLowerCase()
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '');
}

/** Bounds of a period preset in Unix seconds; days start at midnight of UTC−4. */
export function rangoPeriodo(preset, desdeUnix, hastaUnix, ahora = ahoraUnix()) {
  const hoy = Math.floor((ahora - DESPLAZAMIENTO) / DIA) * DIA + DESPLAZAMIENTO;
  const dado = (v) => (Number.isInteger(v) ? v : null);
  switch (preset) {
    case 'hoy':
      return [hoy, hoy + DIA - 1];
    case '3dias':
      return [hoy - 2 * DIA, hoy + DIA - 1];
    case 'semana':
      return [hoy - 6 * DIA, hoy + DIA - 1];
    case 'mes':
      return [hoy - 29 * DIA, hoy + DIA - 1];
    case 'rango':
      return [dado(desdeUnix), dado(hastaUnix)];
    case 'fecha':
      return dado(desdeUnix) === null ? [null, null] : [desdeUnix, desdeUnix + DIA - 1];
    default:
      return [null, null];
  }
}

const TIPO_DE_ETIQUETA = {
  'LIQUIDACION DE DEUDA': 'liquidacion_deuda',
  'SALDO A FAVOR': 'saldo_a_favor',
  'CONSUMO EN CUENTA': 'cuenta_liquidada',
};

const FILTRO_TIPO = {
  directa: ['venta_directa'],
  cuenta: ['cuenta_abierta', 'cuenta_liquidada'],
  cuenta_abierta: ['cuenta_abierta'],
  cuenta_liquidada: ['cuenta_liquidada'],
  deuda: ['deuda_abierta', 'liquidacion_deuda'],
  liquidacion: ['liquidacion_deuda'],
  saldo: ['saldo_a_favor'],
};

function totalCuenta(c) {
  return (c.consumos ?? []).reduce((s, x) => s.sumar(x.subtotalUsd), Decimal.cero());
}

/** Every record of the sample shop as a history row, before filtering. */
function registros(a) {
  const tasa = tasaDemo(a);
  const tickets = (a.estado.tickets ?? []).map((t) => ({
    id: t.ventaId,
    canal: TIPO_DE_ETIQUETA[t.canal] ?? 'venta_directa',
    etiqueta: t.etiqueta ?? '',
    abierta: false,
    aperturaUnix: t.fechaAperturaUnix ?? t.fechaUnix ?? 0,
    cierreUnix: t.fechaUnix ?? 0,
    totalUsd: d(t.totalUsd),
    totalBs: d(t.totalBs),
    metodos: (t.pagos ?? []).map((p) => String(p.metodo ?? '')),
    abonos: Decimal.cero(),
  }));
  const cuentas = (a.estado.cuentas ?? []).map((c) => {
    const total = totalCuenta(c);
    return {
      id: c.ventaId,
      canal: c.tipo === 'deuda' ? 'deuda_abierta' : 'cuenta_abierta',
      etiqueta: c.etiqueta ?? '',
      abierta: true,
      aperturaUnix: c.fechaAperturaUnix ?? 0,
      cierreUnix: 0,
      totalUsd: total,
      totalBs: total.multiplicar(tasa),
      metodos: [],
      abonos: d(c.abonosUsd ?? 0),
    };
  });
  return [...tickets, ...cuentas];
}

function ventanasDeJornada(a) {
  const lista = [a.estado.jornadaActual, ...(a.estado.historicoJornadas ?? [])].filter(Boolean);
  const vistas = new Set();
  return lista
    .filter((j) => !vistas.has(j.id) && vistas.add(j.id))
    .map((j) => ({ inicio: j.inicioUnix, fin: j.finUnix ?? Number.MAX_SAFE_INTEGER, cajero: j.operadorActual }))
    .sort((x, y) => x.inicio - y.inicio);
}

function cajeroDe(t, ventanas) {
  if (!(t > 0)) return null;
  let ultima = null;
  for (const v of ventanas) if (v.inicio <= t) ultima = v;
  return ultima && t <= ultima.fin ? ultima.cajero || null : null;
}

export const comandosHistorial = {
  buscar_historial: (a, { texto, tipo, campoFecha, preset, desdeUnix, hastaUnix, operador, metodo, pagina }) => {
    const q = normalizarBusqueda([...String(texto ?? '')].slice(0, 40).join(''));
    const filtroTipo = FILTRO_TIPO[tipo ?? ''] ?? null;
    const porLiquidacion = campoFecha === 'liquidacion';
    const [desde, hasta] = rangoPeriodo(preset, desdeUnix, hastaUnix);
    const cajero = String(operador ?? '').trim();
    const conMetodo = String(metodo ?? '').trim();
    const pedida = Number.isInteger(pagina) && pagina > 0 ? pagina : 1;
    const paginaRespondida = Math.min(pedida, PAGINA_MAXIMA);
    const ventanas = ventanasDeJornada(a);

    const filas = [];
    const resumen = { totalDeudas: 0, abiertas: 0, saldo: Decimal.cero(), historico: Decimal.cero() };
    for (const r of registros(a)) {
      if (filtroTipo && !filtroTipo.includes(r.canal)) continue;
      const dFecha = porLiquidacion ? r.cierreUnix : r.aperturaUnix;
      if (porLiquidacion && !(dFecha > 0)) continue;
      if (desde !== null && dFecha < desde) continue;
      if (hasta !== null && (dFecha === 0 || dFecha > hasta)) continue;
      const t = r.cierreUnix > 0 ? r.cierreUnix : r.aperturaUnix;
      const suCajero = cajeroDe(t, ventanas);
      if (cajero && suCajero !== cajero) continue;
      if (conMetodo && !r.metodos.includes(conMetodo)) continue;
      if (
        q &&
        !normalizarBusqueda(r.etiqueta).includes(q) &&
        !normalizarBusqueda(suCajero ?? '').includes(q) &&
        !String(r.id).toLowerCase().includes(q)
      ) {
        continue;
      }
      if (r.canal === 'deuda_abierta' || r.canal === 'liquidacion_deuda') {
        resumen.totalDeudas += 1;
        resumen.historico = resumen.historico.sumar(r.totalUsd);
        if (r.abierta) {
          resumen.abiertas += 1;
          const saldo = r.totalUsd.restar(r.abonos);
          if (saldo.esPositivo()) resumen.saldo = resumen.saldo.sumar(saldo);
        }
      }
      filas.push({ ...r, t, cajero: suCajero });
    }
    filas.sort((x, y) => y.t - x.t || (x.id < y.id ? 1 : x.id > y.id ? -1 : 0));
    const items = filas.slice((paginaRespondida - 1) * POR_PAGINA, paginaRespondida * POR_PAGINA).map((r) => ({
      id: r.id,
      canal: r.canal,
      ...(String(r.etiqueta).trim() ? { etiqueta: r.etiqueta } : {}),
      ...(r.cajero ? { operador: r.cajero } : {}),
      abierta: r.abierta,
      aperturaUnix: r.aperturaUnix,
      ...(r.cierreUnix > 0 ? { cierreUnix: r.cierreUnix } : {}),
      totalUsd: dos(r.totalUsd),
      totalBs: dos(r.totalBs),
      metodos: r.metodos,
    }));
    const conResumen = q && resumen.totalDeudas > 0 && ['', 'todo', 'deuda', 'liquidacion'].includes(tipo ?? '');
    return {
      total: filas.length,
      pagina: paginaRespondida,
      porPagina: POR_PAGINA,
      limiteAlcanzado: pedida > PAGINA_MAXIMA,
      ...(conResumen
        ? {
            resumenDeudor: {
              abiertas: resumen.abiertas,
              saldoUsd: dos(resumen.saldo),
              historicoUsd: dos(resumen.historico),
              totalDeudas: resumen.totalDeudas,
            },
          }
        : {}),
      items,
    };
  },

  detalle_deuda: (a, { ventaId }) => {
    const c = (a.estado.cuentas ?? []).find((x) => x.ventaId === ventaId);
    if (c) {
      const total = totalCuenta(c);
      const saldo = total.restar(c.abonosUsd ?? 0);
      return {
        id: c.ventaId,
        nombre: c.etiqueta ?? '',
        abierta: true,
        aperturaUnix: c.fechaAperturaUnix ?? 0,
        cierreUnix: null,
        totalUsd: dos(total),
        abonosUsd: dos(c.abonosUsd ?? 0),
        abonosBs: dos(c.abonosBs ?? 0),
        saldoUsd: dos(saldo.esPositivo() ? saldo : 0),
        nota: c.nota ?? null,
        lineas: (c.consumos ?? []).map((x) => ({
          sku: x.sku,
          nombre: x.nombre,
          cantidad: x.cantidad,
          precioUsd: x.precioUsd,
          subtotalUsd: dos(d(x.cantidad).multiplicar(x.precioUsd)),
        })),
      };
    }
    const t = (a.estado.tickets ?? []).find((x) => x.ventaId === ventaId);
    if (!t) throw rechazo('registro inexistente');
    return {
      id: t.ventaId,
      nombre: t.etiqueta ?? '',
      abierta: false,
      aperturaUnix: t.fechaAperturaUnix ?? t.fechaUnix ?? 0,
      cierreUnix: t.fechaUnix > 0 ? t.fechaUnix : null,
      totalUsd: dos(t.totalUsd),
      abonosUsd: '0.00',
      abonosBs: '0.00',
      saldoUsd: '0.00',
      nota: null,
      lineas: (t.lineas ?? []).map((l) => ({
        sku: l.sku,
        nombre: l.nombre,
        cantidad: l.cantidad,
        precioUsd: l.precioUsd,
        subtotalUsd: dos(d(l.cantidad).multiplicar(l.precioUsd)),
      })),
      ...(Array.isArray(t.pagos) && t.pagos.length ? { pagos: t.pagos } : {}),
      ...(t.estadoVuelto ? { estadoVuelto: t.estadoVuelto } : {}),
    };
  },
};
