// Cashiers and shifts of the sample shop. A shift is "JOR-{yyyymmdd}-" and
// four random characters.

import { fechaCompacta } from '../semilla.js';
import { ahoraUnix, bytesUtf8, cuatro, errorDelPrograma, hexAleatorio, idAleatorio, rechazo, tasaDemo } from './comun.js';

/** The program's name rule for a cashier: trimmed, 1 to 30 bytes. */
function nombreOperador(nombre) {
  const n = String(nombre ?? '').trim();
  if (bytesUtf8(n) < 1 || bytesUtf8(n) > 30) throw errorDelPrograma('nombre invalido', '1-30 caracteres');
  return n;
}

const sinJornada = (texto = 'No hay jornada abierta') => errorDelPrograma('sin jornada', texto);

function buscarOperador(a, id) {
  return a.estado.operadores.find((o) => o.id === id) ?? null;
}

function nombres(lista) {
  return (Array.isArray(lista) ? lista : []).map((n) => String(n ?? '').trim()).filter(Boolean);
}

function exigirJornada(a) {
  const j = a.estado.jornadaActual;
  if (!j) throw sinJornada();
  return j;
}

export const comandosJornadas = {
  listar_operadores: (a) => a.estado.operadores,

  crear_operador: (a, { nombre }) => {
    const n = nombreOperador(nombre);
    a.estado.operadores.push({ id: `op-${idAleatorio(8).toLowerCase()}`, nombre: n, activo: true, creadoUnix: ahoraUnix() });
    a.persist();
    return a.estado.operadores;
  },

  editar_operador: (a, { id, nombre }) => {
    const n = nombreOperador(nombre);
    const o = buscarOperador(a, id);
    if (o) {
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

  // As the program: the operator and the list are stored as received.
  abrir_jornada: (a, { operador, operadores }) => {
    if (a.estado.jornadaActual) throw errorDelPrograma('jornada abierta', 'Ya existe una jornada laboral abierta');
    const principal = String(operador ?? '');
    const activos = Array.isArray(operadores) ? operadores.map(String) : [];
    const ahora = ahoraUnix();
    a.estado.jornadaActual = {
      id: `JOR-${fechaCompacta(ahora)}-${idAleatorio(4)}`,
      estado: 'abierta',
      inicioUnix: ahora,
      finUnix: null,
      operadorInicial: principal,
      operadorActual: principal,
      operadoresActivos: activos,
      operadoresRelevo: [...activos],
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
    for (const n of activos) if (!(j.operadoresRelevo ?? []).includes(n)) j.operadoresRelevo = [...(j.operadoresRelevo ?? []), n];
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

  // A shift to close first; then, as in the program, the open accounts that
  // are not debts keep it open (the page turns them into debts and asks again).
  cerrar_jornada: (a) => {
    const j = a.estado.jornadaActual;
    if (!j) throw rechazo('No existe una jornada laboral abierta para cerrar.');
    const abiertas = (a.estado.cuentas ?? []).filter((c) => c.tipo !== 'deuda').length;
    if (abiertas > 0) {
      throw errorDelPrograma(`${abiertas} cuentas activas abiertas`, 'Pase las cuentas a deuda (o liquide) antes de cerrar la jornada');
    }
    const cerrada = { ...j, estado: 'cerrada', finUnix: ahoraUnix(), tasaFin: cuatro(tasaDemo(a)), checksumSha256: hexAleatorio(64) };
    a.estado.historicoJornadas = [cerrada, ...(a.estado.historicoJornadas ?? [])];
    a.estado.jornadaActual = null;
    a.persist();
    return cerrada;
  },

  listar_historico_jornadas: (a) => a.estado.historicoJornadas ?? [],
};
