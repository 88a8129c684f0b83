import { test } from 'node:test';
import assert from 'node:assert/strict';
import { celdaCsv, filaCsv, informeCsv, nombreInformeCsv } from '../../src/vistas/ventas_csv.js';

test('a CSV cell is quoted, its quotes doubled, and a formula never starts it', () => {
  const casos = [
    // value, cell
    ['Ana', '"Ana"'],
    ['', '""'],
    [null, '""'],
    [undefined, '""'],
    [42, '"42"'],
    ['dice "hola"', '"dice ""hola"""'],
    ['"', '""""'],
    ['a,b', '"a,b"'],
    ['línea\r\notra', '"línea\r\notra"'],
    ['=1+1', '"\'=1+1"'],
    ['=HYPERLINK("http://x")', '"\'=HYPERLINK(""http://x"")"'],
    ['+58 412', '"\'+58 412"'],
    ['@SUMA(A1)', '"\'@SUMA(A1)"'],
    ['-A1', '"\'-A1"'],
    ['- 5', '"\'- 5"'],
    ['-.5', '"\'-.5"'],
    ['-5', '"-5"'],
    ['-12,50', '"-12,50"'],
    ['-', '"-"'],
    ['$-5', '"$-5"'],
    ['a=b', '"a=b"'],
    [' =1', '" =1"'],
  ];
  for (const [valor, celda] of casos) assert.equal(celdaCsv(valor), celda, JSON.stringify(valor));
  assert.equal(filaCsv(['a', '"b"', '=c']), '"a","""b""","\'=c"');
});

const jornada = {
  id: 'JOR-20260310-ABC123',
  estado: 'abierta',
  inicioUnix: 1773147600, // 10/03/2026 09:00:00 at Caracas
  finUnix: null,
  operadorActual: 'Ana',
  operadoresRelevo: ['Ana', 'Luis "Lucho"'],
  tasaInicio: '40.2500',
  tasaFin: null,
  ventasTotalUsd: '1234.5',
  ventasTotalBs: '49688.63',
  ticketsEmitidos: 2,
  vueltoPagadoBs: '10',
  vueltoRetenidoBs: '0',
  deudasLiquidadasUsd: '0',
  entradasStockReg: 0,
  mermasStockReg: 1,
  cambiosPrecioReg: 0,
  checksumSha256: null,
};
const tickets = [
  {
    ventaId: 'v-1',
    fechaUnix: 1773151200,
    canal: 'VENTA DIRECTA',
    operador: '=cmd|calc',
    pagos: [
      { metodo: 'PAGO MOVIL', montoUsd: '5', montoBs: '201.25' },
      { metodo: 'DOL.CASH', montoUsd: '2.5', montoBs: '0' },
    ],
    totalUsd: '7.5',
    totalBs: '301.88',
  },
  { ventaId: 'v-2', fechaUnix: 0, fechaHora: '', totalUsd: '1', totalBs: '40.25' },
];

test('the shift report: byte-order mark, CR LF rows, its rows in order, the tickets', () => {
  const texto = informeCsv(jornada, tickets, 1773147600 + 2 * 3600 + 5 * 60);
  assert.equal(texto.charCodeAt(0), 0xfeff);
  const filas = texto.slice(1).split('\r\n');
  assert.equal(filas.at(-1), '', 'the last row ends with CR LF too');
  assert.ok(!texto.slice(1).replaceAll('\r\n', '').includes('\n'));
  assert.deepEqual(filas.slice(0, -1), [
    '"INFORME DE JORNADA","JOR-20260310-ABC123"',
    '"Estado","En curso"',
    '"Apertura","10/03/2026, 09:00:00"',
    '"Cierre","-"',
    '"Duracion","2h 5m"',
    '"Operadores","Ana / Luis ""Lucho"""',
    '"Total USD","$1.234,50"',
    '"Total Bs","Bs. 49.688,63"',
    '"Tickets emitidos","2"',
    '"Vuelto pagado Bs","Bs. 10,00"',
    '"Vuelto retenido Bs","Bs. 0,00"',
    '"Deudas liquidadas USD","$0,00"',
    '"Entradas stock","0"',
    '"Mermas","1"',
    '"Cambios de precio","0"',
    '"Tasa apertura","Bs. 40,25"',
    '"Tasa cierre","-"',
    '',
    '"TICKETS DE LA JORNADA"',
    '"ID Ticket","Fecha/Hora","Canal","Operador","Metodo(s) de Pago","Total USD","Total Bs"',
    '"v-1","10/03/2026, 10:00:00","VENTA DIRECTA","\'=cmd|calc","PAGO MOVIL:$5,00 | DOL.CASH:$2,50","$7,50","Bs. 301,88"',
    '"v-2","","VENTA DIRECTA","Principal","DIRECTO","$1,00","Bs. 40,25"',
  ]);
});

test('a closed shift reads "Cerrada", its end, its closing rate and its digest', () => {
  const cerrada = { ...jornada, estado: 'cerrada', finUnix: 1773180000, tasaFin: '41.0000', checksumSha256: 'ab'.repeat(32), operadoresRelevo: [] };
  const filas = informeCsv(cerrada, []).slice(1).split('\r\n');
  assert.equal(filas[1], '"Estado","Cerrada"');
  assert.equal(filas[3], '"Cierre","10/03/2026, 18:00:00"');
  assert.equal(filas[4], '"Duracion","9h 0m"');
  assert.equal(filas[5], '"Operadores","Ana"');
  assert.equal(filas[16], '"Tasa cierre","Bs. 41,00"');
  assert.equal(filas[17], `"SHA-256","${'ab'.repeat(32)}"`);
  assert.equal(filas[18], '');
  assert.equal(nombreInformeCsv(cerrada), 'jornada_JOR-20260310-ABC123.csv');
});
