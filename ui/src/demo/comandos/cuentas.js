// Open accounts and debts of the sample shop. Their totals are computed from
// the consumptions at the moment of each answer, as the real ones are.

import { Decimal } from '../../nucleo/decimal.js';
import {
  ahoraUnix, buscarProducto, cantidadPositiva, d, dos, cuatro, idAleatorio, modoDeVenta, rechazo,
  tasaDeCobro, tasaDemo,
} from './comun.js';
import { fechaHoraTicket, pagosTicket, registrarTicket, resolverVuelto } from './ventas.js';

const MAX_ABONO_USD = d(50000);

function buscarCuenta(a, ventaId) {
  const c = a.estado.cuentas.find((x) => x.ventaId === ventaId);
  if (!c) throw rechazo('Cuenta no encontrada');
  return c;
}

function totalCuenta(c) {
  return (c.consumos ?? []).reduce((s, x) => s.sumar(x.subtotalUsd), Decimal.cero());
}

function saldoCuenta(c) {
  const saldo = totalCuenta(c).restar(c.abonosUsd ?? 0);
  return saldo.esNegativo() ? Decimal.cero() : saldo;
}

/** The CuentaDto of an account. */
export function cuentaDto(a, c) {
  const total = totalCuenta(c);
  const dto = {
    ventaId: c.ventaId,
    etiqueta: c.etiqueta,
    lineas: (c.consumos ?? []).length,
    totalParcialUsd: dos(total),
    totalParcialBs: dos(total.multiplicar(tasaDemo(a))),
    abonosUsd: dos(c.abonosUsd ?? 0),
    abonosBs: dos(c.abonosBs ?? 0),
    tipo: c.tipo,
  };
  if (c.cliente) dto.cliente = c.cliente;
  if (c.nota) dto.nota = c.nota;
  dto.consumos = (c.consumos ?? []).map((x) => ({ ...x }));
  dto.fechaAperturaUnix = c.fechaAperturaUnix;
  return dto;
}

function guardar(a, c) {
  c.lineas = c.consumos.length;
  a.persist();
  return cuentaDto(a, c);
}

export const comandosCuentas = {
  listar_cuentas: (a) => a.estado.cuentas.map((c) => cuentaDto(a, c)),

  abrir_cuenta: (a, { etiqueta, tipo, nota, cliente }) => {
    const e = String(etiqueta ?? '').trim();
    if (!e) throw rechazo('La cuenta necesita una etiqueta');
    const t = tipo === 'deuda' ? 'deuda' : 'activa';
    const c = {
      ventaId: `${t === 'deuda' ? 'DEU' : 'CTA'}-${idAleatorio(5)}`,
      etiqueta: e,
      tipo: t,
      cliente: cliente || null,
      nota: nota || null,
      fechaAperturaUnix: ahoraUnix(),
      abonosUsd: '0.00',
      abonosBs: '0.00',
      consumos: [],
    };
    a.estado.cuentas.unshift(c);
    return guardar(a, c);
  },

  editar_cuenta: (a, { ventaId, etiqueta, cliente, nota }) => {
    const c = buscarCuenta(a, ventaId);
    if (typeof etiqueta === 'string' && etiqueta.trim()) c.etiqueta = etiqueta.trim();
    if (typeof cliente === 'string') c.cliente = cliente.trim() || null;
    if (typeof nota === 'string') c.nota = nota.trim() || null;
    return guardar(a, c);
  },

  convertir_cuenta_a_deuda: (a, { ventaId, cliente, nota }) => {
    const c = buscarCuenta(a, ventaId);
    c.tipo = 'deuda';
    c.cliente = String(cliente ?? '').trim() || 'Sin titular';
    if (typeof nota === 'string' && nota.trim()) c.nota = nota.trim();
    return guardar(a, c);
  },

  agregar_consumo: (a, { ventaId, sku, cantidad, modoVenta }) => {
    const c = buscarCuenta(a, ventaId);
    const p = buscarProducto(a, sku);
    if (!p) throw rechazo('Producto no encontrado');
    const q = cantidadPositiva(cantidad);
    if (!q) throw rechazo('Cantidad invalida');
    const modo = modoVenta || 'unidad';
    const { precio, factor } = modoDeVenta(p, modo);
    const unidades = q.multiplicar(factor);
    if (!p.sinStock && d(p.stock).comparar(unidades) < 0) {
      throw rechazo(`Stock insuficiente para "${p.nombre}". Disponible: ${p.stock} ${p.unidad || 'un.'}`);
    }
    if (!p.sinStock) p.stock = d(p.stock).restar(unidades).aTextoCorto();
    const existente = c.consumos.find((x) => x.sku === p.sku && (x.modoVenta ?? 'unidad') === modo);
    if (existente) {
      const nueva = d(existente.cantidad).sumar(q);
      existente.cantidad = nueva.aTextoCorto();
      existente.subtotalUsd = dos(d(existente.precioUsd).multiplicar(nueva));
    } else {
      c.consumos.push({
        id: `con-${idAleatorio(6).toLowerCase()}`,
        sku: p.sku,
        nombre: p.nombre,
        cantidad: q.aTextoCorto(),
        precioUsd: dos(precio),
        subtotalUsd: dos(precio.multiplicar(q)),
        modoVenta: modo,
      });
    }
    return guardar(a, c);
  },

  eliminar_consumo: (a, { ventaId, consumoId, cantidad }) => {
    const c = buscarCuenta(a, ventaId);
    const x = c.consumos.find((y) => y.id === consumoId);
    if (!x) return cuentaDto(a, c);
    const quitar = cantidadPositiva(cantidad);
    const actual = d(x.cantidad);
    const sale = quitar && quitar.comparar(actual) < 0 ? quitar : actual;
    const p = buscarProducto(a, x.sku);
    if (p && !p.sinStock) {
      const { factor } = modoDeVenta(p, x.modoVenta ?? 'unidad');
      p.stock = d(p.stock).sumar(sale.multiplicar(factor)).aTextoCorto();
    }
    const queda = actual.restar(sale);
    if (queda.esPositivo()) {
      x.cantidad = queda.aTextoCorto();
      x.subtotalUsd = dos(d(x.precioUsd).multiplicar(queda));
    } else {
      c.consumos = c.consumos.filter((y) => y !== x);
    }
    return guardar(a, c);
  },

  abonar_cuenta: (a, { ventaId, montoUsd, montoBs }) => {
    const c = buscarCuenta(a, ventaId);
    const usd = d(montoUsd ?? 0);
    const bs = d(montoBs ?? 0);
    const tasa = tasaDemo(a);
    const enDolares = usd.sumar(tasa.esPositivo() ? bs.dividir(tasa, 6) : Decimal.cero());
    if (!enDolares.esPositivo() || enDolares.comparar(MAX_ABONO_USD) > 0) {
      throw rechazo('Monto de abono invalido: debe ser mayor a cero y como maximo 50.000 USD');
    }
    c.abonosUsd = dos(d(c.abonosUsd ?? 0).sumar(enDolares));
    c.abonosBs = dos(d(c.abonosBs ?? 0).sumar(bs));
    return guardar(a, c);
  },

  editar_abono_cuenta: (a, { ventaId, nuevoAbonoUsd }) => {
    const c = buscarCuenta(a, ventaId);
    let v = d(nuevoAbonoUsd ?? 0);
    if (v.esNegativo()) v = Decimal.cero();
    if (v.comparar(MAX_ABONO_USD) > 0) v = MAX_ABONO_USD;
    c.abonosUsd = dos(v);
    return guardar(a, c);
  },

  previsualizar_cierre_cuenta: (a, { ventaId, tasaCobro }) => {
    const c = buscarCuenta(a, ventaId);
    const tasa = tasaDeCobro(a, tasaCobro);
    const saldo = saldoCuenta(c);
    return { totalUsd: dos(saldo), totalBs: dos(saldo.multiplicar(tasa)), tasaAplicada: cuatro(tasa) };
  },

  cerrar_cuenta: (a, { ventaId, montoRecibidoBs, tasaCobro, pagos, resolucionVuelto }) => {
    const c = buscarCuenta(a, ventaId);
    const tasa = tasaDeCobro(a, tasaCobro);
    const saldo = saldoCuenta(c);
    const lineas = c.consumos.map((x) => ({
      sku: x.sku,
      nombre: x.nombre,
      cantidad: x.cantidad,
      precioUsd: x.precioUsd,
      tasaBloqueada: cuatro(tasa),
      subtotalUsd: x.subtotalUsd,
      subtotalBs: dos(d(x.subtotalUsd).multiplicar(tasa)),
      modoVenta: x.modoVenta ?? 'unidad',
    }));
    let totalUsd = saldo;
    const pagado = (pagos ?? []).reduce((s, p) => s.sumar(p?.montoUsd ?? 0), Decimal.cero());
    const excedente = pagado.restar(saldo);
    if (excedente.esPositivo() && resolucionVuelto?.estado !== 'PAGADO') {
      lineas.push({
        sku: 'GANANCIA-EXCEDENTE',
        nombre: 'Excedente a favor del negocio',
        cantidad: '1',
        precioUsd: dos(excedente),
        tasaBloqueada: cuatro(tasa),
        subtotalUsd: dos(excedente),
        subtotalBs: dos(excedente.multiplicar(tasa)),
        modoVenta: 'unidad',
      });
      totalUsd = totalUsd.sumar(excedente);
    }
    const totalBs = totalUsd.multiplicar(tasa);
    const recibido = d(String(montoRecibidoBs ?? '0').replace(',', '.'));
    const vuelto = recibido.esPositivo() ? recibido.restar(totalBs.redondear(2)) : Decimal.cero();
    const vueltoBs = vuelto.esPositivo() ? vuelto : Decimal.cero();
    const ahora = ahoraUnix();
    const ticket = {
      ventaId: c.ventaId,
      lineas,
      totalUsd: dos(totalUsd),
      totalBs: dos(totalBs),
      montoRecibidoBs: dos(recibido),
      vueltoBs: dos(vueltoBs),
      tasaDelDia: cuatro(tasa),
      ...(pagosTicket(pagos) ? { pagos: pagosTicket(pagos) } : {}),
      ...resolverVuelto(a, { vueltoBs, resolucion: resolucionVuelto, tasa, ventaId: c.ventaId, ahora }),
      fechaHora: fechaHoraTicket(ahora),
      canal: c.tipo === 'deuda' ? 'LIQUIDACION DE DEUDA' : 'CONSUMO EN CUENTA',
      ...(c.cliente ? { operador: c.cliente } : {}),
      etiqueta: c.etiqueta,
      fechaUnix: ahora,
    };
    a.estado.cuentas = a.estado.cuentas.filter((x) => x !== c);
    registrarTicket(a, ticket);
    a.persist();
    return ticket;
  },

  buscar_deudas: (a, { pagina }) => ({
    totalGrupos: 0,
    totalDeudas: 0,
    pagina: Number.isInteger(pagina) && pagina > 0 ? pagina : 1,
    porPagina: 50,
    grupos: [],
  }),
};
