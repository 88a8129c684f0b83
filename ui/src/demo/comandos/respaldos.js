// Backups and the owner panel of the sample shop. A backup is only an entry
// of the list; a restore only stores the state.

import { Decimal } from '../../nucleo/decimal.js';
import { camposCaracas } from '../../nucleo/formato.js';
import { ahoraUnix, d, dos, hexAleatorio, idAleatorio, tasaDemo } from './comun.js';

const dos0 = (n) => String(n).padStart(2, '0');

export function nombreRespaldo(nombreNegocio, fecha = new Date()) {
  const base =
    String(nombreNegocio ?? '')
      .toUpperCase()
      .replace(/[^A-Z0-9]+/g, '-')
      .replace(/^-+|-+$/g, '')
      .slice(0, 30)
      .replace(/-+$/, '') || 'VELMORA';
  const c = camposCaracas(fecha);
  return `RESPALDO-MANUAL-${base}-${c.anio}${dos0(c.mes)}${dos0(c.dia)}-${dos0(c.hora)}${dos0(c.minuto)}${dos0(c.segundo)}.backup`;
}

function datosPanel(a) {
  const { productos, tickets, cuentas, categorias, semaforoStock } = a.estado;
  const tasa = tasaDemo(a);
  const desde = ahoraUnix() - 86400;
  const recientes = tickets.filter((t) => (t.fechaUnix ?? 0) >= desde);
  const suma = (lista, f) => lista.reduce((s, x) => s.sumar(f(x)), Decimal.cero());
  const porSku = new Map(productos.map((p) => [p.sku, p]));

  const ventasUsd = suma(recientes, (t) => t.totalUsd);
  const ventasBs = suma(recientes, (t) => t.totalBs);
  const costo = suma(recientes, (t) =>
    suma(t.lineas ?? [], (l) => {
      const p = porSku.get(l.sku);
      const unitario = p?.precioBrutoUsd ? d(p.precioBrutoUsd) : d(l.precioUsd).multiplicar('0.65');
      return unitario.multiplicar(l.cantidad);
    }),
  );
  const bruta = ventasUsd.restar(costo);
  const neta = bruta.restar(ventasUsd.multiplicar('0.12'));

  const vendidos = new Map();
  for (const t of recientes) {
    for (const l of t.lineas ?? []) {
      const v = vendidos.get(l.nombre) ?? { cantidad: Decimal.cero(), total: Decimal.cero() };
      vendidos.set(l.nombre, { cantidad: v.cantidad.sumar(l.cantidad), total: v.total.sumar(l.subtotalUsd) });
    }
  }
  const topProductos = [...vendidos]
    .sort((x, y) => y[1].cantidad.comparar(x[1].cantidad))
    .slice(0, 5)
    .map(([nombre, v]) => ({ nombre, cantidad: v.cantidad.aTextoCorto(), totalUsd: dos(v.total) }));

  const deudas = cuentas.filter((c) => c.tipo === 'deuda');
  const enLaCalle = suma(deudas, (c) => {
    const saldo = suma(c.consumos ?? [], (x) => x.subtotalUsd).restar(c.abonosUsd ?? 0);
    return saldo.esNegativo() ? Decimal.cero() : saldo;
  });

  const nombreCategoria = new Map(categorias.map((c) => [c.id, c.nombre]));
  const grupos = new Map();
  for (const p of productos) {
    const id = p.categoriaId || 'cat-general';
    const g = grupos.get(id) ?? { cantidad: 0, unidades: Decimal.cero(), bruto: Decimal.cero(), venta: Decimal.cero() };
    const stock = p.sinStock ? Decimal.cero() : d(p.stock);
    g.cantidad += 1;
    g.unidades = g.unidades.sumar(stock);
    g.bruto = g.bruto.sumar(d(p.precioBrutoUsd ?? 0).multiplicar(stock));
    g.venta = g.venta.sumar(d(p.precioUsd).multiplicar(stock));
    grupos.set(id, g);
  }
  const capital = suma([...grupos.values()], (g) => g.bruto);
  const dineroPorCategoria = [...grupos]
    .map(([id, g]) => {
      const margen = g.venta.restar(g.bruto);
      return {
        categoriaId: id,
        nombre: nombreCategoria.get(id) ?? 'General',
        cantidadProductos: g.cantidad,
        unidadesStock: g.unidades.aTextoCorto(),
        dineroBrutoUsd: dos(g.bruto),
        dineroBrutoBs: dos(g.bruto.multiplicar(tasa)),
        dineroVentaUsd: dos(g.venta),
        margenBrutoProyectadoUsd: dos(margen),
        margenBrutoPct: dos(g.venta.esPositivo() ? margen.dividir(g.venta, 6).multiplicar(100) : 0),
        porcentajeCapital: dos(capital.esPositivo() ? g.bruto.dividir(capital, 6).multiplicar(100) : 0),
      };
    })
    .sort((x, y) => d(y.dineroBrutoUsd).comparar(x.dineroBrutoUsd));

  return {
    ventas24hUsd: dos(ventasUsd),
    ventas24hBs: dos(ventasBs),
    tickets24h: recientes.length,
    totalProductos: productos.length,
    valorInventarioUsd: dos(suma(productos, (p) => d(p.precioUsd).multiplicar(p.sinStock ? 0 : p.stock))),
    costoTotalUsd: dos(costo),
    gananciaBrutaUsd: dos(bruta),
    gananciaNetaUsd: dos(neta),
    gananciaNetaSinImpUsd: dos(bruta),
    gananciaNetaBs: dos(neta.multiplicar(tasa)),
    criticos: productos
      .filter((p) => !p.sinStock && d(p.stock).comparar(semaforoStock?.rojoMax ?? 5) <= 0)
      .map((p) => ({ sku: p.sku, nombre: p.nombre, stock: p.stock })),
    cuentasAbiertas: cuentas.length,
    deudasAbiertas: deudas.length,
    dineroEnLaCalleUsd: dos(enLaCalle),
    dineroEnLaCalleBs: dos(enLaCalle.multiplicar(tasa)),
    topProductos,
    dineroPorCategoria,
  };
}

export const comandosRespaldos = {
  listar_respaldos: (a) => a.estado.respaldos,

  crear_respaldo: (a) => {
    const ahora = new Date();
    const c = camposCaracas(ahora);
    const entrada = {
      id: `bk-${idAleatorio(6).toLowerCase()}`,
      fecha: `${c.anio}-${dos0(c.mes)}-${dos0(c.dia)} ${dos0(c.hora)}:${dos0(c.minuto)}`,
      archivoNombre: nombreRespaldo(a.estado.config?.nombre, ahora),
      registros: a.estado.productos.length + a.estado.tickets.length + a.estado.cuentas.length,
      tamanoKb: Math.max(1, Math.floor(JSON.stringify(a.estado.productos).length / 1024)),
      checksumSha256: hexAleatorio(64),
    };
    a.estado.respaldos = [entrada, ...a.estado.respaldos];
    a.persist();
    return entrada;
  },

  restaurar_desde_respaldo: (a) => {
    a.persist();
    return true;
  },

  restaurar_desde_archivo: (a) => {
    a.persist();
    return true;
  },

  datos_panel: (a) => datosPanel(a),
};
