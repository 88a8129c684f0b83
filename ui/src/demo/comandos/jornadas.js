// Cashiers and shifts of the sample shop.

import { fechaCompacta } from '../semilla.js';
import { ahoraUnix, cuatro, hexAleatorio, idAleatorio, rechazo, tasaDemo } from './comun.js';

function buscarOperador(a, id) {
  return a.estado.operadores.find((o) => o.id === id) ?? null;
}

function nombres(lista) {
  return (Array.isArray(lista) ? lista : []).map((n) => String(n ?? '').trim()).filter(Boolean);
}

function exigirJornada(a) {
  const j = a.estado.jornadaActual;
  if (!j) throw rechazo('No existe una jornada laboral abierta.');
  return j;
}

export const comandosJornadas = {
  listar_operadores: (a) => a.estado.operadores,

  crear_operador: (a, { nombre }) => {
    const n = String(nombre ?? '').trim();
    if (!n) throw rechazo('El nombre del operador no puede estar vacio');
    a.estado.operadores.push({ id: `op-${idAleatorio(8).toLowerCase()}`, nombre: n, activo: true, creadoUnix: ahoraUnix() });
    a.persist();
    return a.estado.operadores;
  },

  editar_operador: (a, { id, nombre }) => {
    const o = buscarOperador(a, id);
    const n = String(nombre ?? '').trim();
    if (o && n) {
      const anterior = o.nombre;
      o.nombre = n;
      const j = a.estado.jornadaActual;
      if (j) {
        const cambiar = (x) => (x === anterior ? n : x);
        j.operadoresActivos = (j.operadoresActivos ?? []).map(cambiar);
        j.operadoresRelevo = (j.operadoresRelevo ?? []).map(cambiar);
        j.operadorActual = cambiar(j.operadorActual);
        j.operadorInicial = cambiar(j.operadorInicial);
      }
      a.persist();
    }
    return a.estado.operadores;
  },

  eliminar_operador: (a, { id }) => {
    const o = buscarOperador(a, id);
    if (o) {
      a.estado.operadores = a.estado.operadores.filter((x) => x !== o);
      const j = a.estado.jornadaActual;
      if (j) {
        j.operadoresActivos = (j.operadoresActivos ?? []).filter((x) => x !== o.nombre);
        if (j.operadorActual === o.nombre) j.operadorActual = j.operadoresActivos[0] ?? j.operadorActual;
      }
      a.persist();
    }
    return a.estado.operadores;
  },

  alternar_operador: (a, { id }) => {
    const o = buscarOperador(a, id);
    if (o) {
      o.activo = !o.activo;
      a.persist();
    }
    return a.estado.operadores;
  },

  obtener_jornada_actual: (a) => a.estado.jornadaActual ?? null,

  abrir_jornada: (a, { operador, operadores }) => {
    if (a.estado.jornadaActual) throw rechazo('Ya existe una jornada laboral abierta.');
    const principal = String(operador ?? '').trim();
    if (!principal) throw rechazo('Indica el operador que abre la jornada.');
    const activos = nombres(operadores);
    if (!activos.includes(principal)) activos.unshift(principal);
    const ahora = ahoraUnix();
    a.estado.jornadaActual = {
      id: `JOR-${fechaCompacta(ahora)}-${idAleatorio(4)}`,
      estado: 'abierta',
      inicioUnix: ahora,
      finUnix: null,
      operadorInicial: principal,
      operadorActual: principal,
      operadoresActivos: activos,
      operadoresRelevo: [],
      tasaInicio: cuatro(tasaDemo(a)),
      tasaFin: null,
      ventasTotalUsd: '0.00',
      ventasTotalBs: '0.00',
      ticketsEmitidos: 0,
      vueltoPagadoBs: '0.00',
      vueltoRetenidoBs: '0.00',
      deudasLiquidadasUsd: '0.00',
      entradasStockReg: 0,
      mermasStockReg: 0,
      cambiosPrecioReg: 0,
      checksumSha256: null,
    };
    a.persist();
    return a.estado.jornadaActual;
  },

  asignar_operadores_turno: (a, { operadores }) => {
    const j = exigirJornada(a);
    const activos = nombres(operadores);
    if (!activos.length) throw rechazo('Debes seleccionar al menos un operador activo en turno.');
    j.operadoresActivos = activos;
    j.operadorActual = activos[0];
    a.persist();
    return j;
  },

  relevar_operador_jornada: (a, { operador }) => {
    const j = exigirJornada(a);
    const n = String(operador ?? '').trim();
    if (n && n !== j.operadorActual) {
      j.operadoresRelevo = [...(j.operadoresRelevo ?? []), j.operadorActual];
      j.operadorActual = n;
      if (!j.operadoresActivos.includes(n)) j.operadoresActivos.push(n);
      a.persist();
    }
    return j;
  },

  cerrar_jornada: (a) => {
    const j = a.estado.jornadaActual;
    if (!j) throw rechazo('No existe una jornada laboral abierta para cerrar.');
    const cerrada = { ...j, estado: 'cerrada', finUnix: ahoraUnix(), tasaFin: cuatro(tasaDemo(a)), checksumSha256: hexAleatorio(64) };
    a.estado.historicoJornadas = [cerrada, ...(a.estado.historicoJornadas ?? [])];
    a.estado.jornadaActual = null;
    a.persist();
    return cerrada;
  },

  listar_historico_jornadas: (a) => a.estado.historicoJornadas ?? [],
};
