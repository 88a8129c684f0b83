import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { webcrypto } from 'node:crypto';

// The sample shop runs in the page; here it gets a window with a local
// storage of its own and no network.
globalThis.crypto ??= webcrypto;
const almacenamiento = new Map();
const eventos = [];
globalThis.window = {
  location: { hostname: '127.0.0.1' },
  localStorage: {
    getItem: (k) => (almacenamiento.has(k) ? almacenamiento.get(k) : null),
    setItem: (k, v) => almacenamiento.set(k, String(v)),
    removeItem: (k) => almacenamiento.delete(k),
  },
  dispatchEvent: (e) => eventos.push(e),
  fetch: () => Promise.reject(new Error('sin red')),
};
globalThis.CustomEvent ??= class extends Event {
  constructor(tipo, o) {
    super(tipo);
    this.detail = o?.detail;
  }
};

const { AlmacenDemo } = await import('../../src/demo/almacen_demo.js');

beforeEach(() => {
  almacenamiento.clear();
  eventos.length = 0;
});

const respuesta = (valor, ok = true) => async () => ({ ok, json: async () => valor });

test('the history search answers an empty page, never null', async () => {
  const a = new AlmacenDemo();
  const r = await a.emularComando('buscar_historial', { texto: 'zz-sin-coincidencia', pagina: 3 });
  assert.deepEqual(r, { total: 0, pagina: 3, porPagina: 50, limiteAlcanzado: false, items: [] });
  assert.equal((await a.emularComando('buscar_historial', { pagina: 250 })).limiteAlcanzado, true);
  for (const c of ['get_backup_dir', 'auto_backup', 'exportar_backup', 'importar_backup', 'listar_backups', 'no_existe']) {
    assert.equal(await a.emularComando(c, {}), null, c);
  }
});

test('two sales with the same idempotency key make one ticket and take stock once', async () => {
  const a = new AlmacenDemo();
  const venta = { items: [{ sku: 'viv-001', cantidad: '2' }], montoRecibidoBs: '0', idempotencyKey: 'sale-1' };
  const antes = a.estado.tickets.length;
  const t1 = await a.emularComando('registrar_venta', venta);
  const t2 = await a.emularComando('registrar_venta', venta);
  assert.equal(t1.ventaId, t2.ventaId);
  assert.match(t1.ventaId, /^TRX-\d{5}$/);
  assert.equal(a.estado.tickets.length, antes + 1);
  assert.equal(a.estado.productos.find((p) => p.sku === 'VIV-001').stock, '118');
  assert.equal(t1.totalUsd, '3.00');
  assert.equal(t1.totalBs, '2422.17');
  assert.equal(t1.estadoVuelto, 'SIN_VUELTO');
});

test('kept change leaves a rounding; voiding puts the stock back and records the annulment', async () => {
  const a = new AlmacenDemo();
  const t = await a.emularComando('registrar_venta', {
    items: [{ sku: 'LIC-002', cantidad: '1', modoVenta: 'Six-pack x6' }],
    montoRecibidoBs: '4500',
    resolucionVuelto: { estado: 'RETENIDO' },
  });
  assert.equal(t.totalUsd, '5.50');
  assert.equal(t.estadoVuelto, 'RETENIDO');
  assert.equal(a.estado.redondeos.length, 1);
  assert.equal(a.estado.productos.find((p) => p.sku === 'LIC-002').stock, '234');
  assert.equal(await a.emularComando('eliminar_venta', { ventaId: t.ventaId }), true);
  assert.equal(a.estado.productos.find((p) => p.sku === 'LIC-002').stock, '240');
  assert.equal(a.estado.anulaciones[0].motivo, 'ERROR OPERATIVO');
  await assert.rejects(a.emularComando('eliminar_venta', { ventaId: t.ventaId }), /Venta no encontrada/);
});

test('the sample shop refuses in its own words, a weighed product\'s stock in its unit', async () => {
  const a = new AlmacenDemo();
  const casos = [
    [['agregar_consumo', { ventaId: 'CTA-M1A2B', sku: 'ELE-002', cantidad: '4' }], 'Stock insuficiente para "Cargador USB-C 20 W". Disponible: 3 un.'],
    [['agregar_consumo', { ventaId: 'CTA-M1A2B', sku: 'VIV-004', cantidad: '13' }], 'Stock insuficiente para "Queso Blanco Duro". Disponible: 12.5 kg'],
    [['agregar_consumo', { ventaId: 'nada', sku: 'ELE-002', cantidad: '1' }], 'Cuenta no encontrada'],
    [['previsualizar_cierre_cuenta', { ventaId: 'nada' }], 'Cuenta no encontrada'],
    [['crear_lote', { sku: 'NO-HAY', cantidad: '5', caduceUnix: Math.floor(Date.now() / 1000) + 3600 }], 'Lote invalido: producto existente, cantidad mayor a cero y caducidad futura'],
  ];
  for (const [[comando, args], texto] of casos) {
    await assert.rejects(a.emularComando(comando, args), (e) => {
      assert.equal(e.message, texto, comando);
      return true;
    });
  }
  // Closing without a shift: the open accounts of the seed do not come first.
  a.estado.jornadaActual = null;
  await assert.rejects(a.emularComando('cerrar_jornada'), /^Error: No existe una jornada laboral abierta para cerrar\.$/);
});

test('identifiers: accounts CTA-, debts DEU-, consumptions con-, shifts JOR-{date}- with four characters', async () => {
  const a = new AlmacenDemo();
  const cuenta = await a.emularComando('abrir_cuenta', { etiqueta: 'Mesa 9' });
  const deuda = await a.emularComando('abrir_cuenta', { etiqueta: 'Ana', tipo: 'deuda', cliente: 'Ana', nota: '' });
  assert.match(cuenta.ventaId, /^CTA-[0-9A-Z]{5}$/);
  assert.match(deuda.ventaId, /^DEU-[0-9A-Z]{5}$/);
  const con = await a.emularComando('agregar_consumo', { ventaId: cuenta.ventaId, sku: 'LIC-002', cantidad: '1' });
  assert.match(con.consumos[0].id, /^con-[0-9a-z]{5}$/);
  a.estado.cuentas = a.estado.cuentas.filter((c) => c.tipo === 'deuda');
  await a.emularComando('cerrar_jornada');
  const j = await a.emularComando('abrir_jornada', { operador: 'Ana', operadores: ['Ana'] });
  assert.match(j.id, /^JOR-\d{8}-[0-9A-Z]{4}$/);
});

test('a stored state is read over the seed: payment methods merged, a debt kept, older keys dropped', async () => {
  almacenamiento.set('velmora_demo_retail_db', 'viejo');
  almacenamiento.set(
    'velmora_demo_universal_v1',
    JSON.stringify({
      metodosPago: ['zelle', ' cashea ', { nombre: 'DOLAR.EFEC.' }, { nombre: 'PAYPAL', moneda: 'USD' }],
      cuentas: [{ ventaId: 'CTA-1', etiqueta: 'Mesa 9', totalParcialUsd: '4.00' }],
      productos: [{ sku: 'VIV-004', nombre: 'Queso', precioUsd: '10', unidad: 'KG', categoriaId: '' }],
      pinDueno: '1234',
    }),
  );
  const a = new AlmacenDemo();
  await a.arrancar();
  assert.equal(almacenamiento.has('velmora_demo_retail_db'), false);
  const nombres = a.estado.metodosPago.map((m) => `${m.nombre}/${m.moneda}`);
  assert.deepEqual(nombres, [
    'BIOPAGO/BS', 'PAGO MOVIL/BS', 'TRANSF.BS./BS', 'BS.EFEC./BS', 'PUNTOD.VENTA/BS', 'CASHEA/BS',
    'DOL.CASH/USD', 'ZELLE/USD', 'BINAN.USDT/USD', 'PAYPAL/USD',
  ]);
  assert.equal(a.estado.cuentas[0].consumos[0].sku, 'CONSUMO-PREV');
  assert.ok(a.estado.cuentas.some((c) => c.tipo === 'deuda'));
  assert.deepEqual(
    [a.estado.productos[0].unidad, a.estado.productos[0].categoriaId, a.estado.productos[0].precioBrutoUsd],
    ['kg', 'cat-viveres', '4.23'],
  );
  assert.equal(a.estado.config.tienePin, true);
  // An older state holding the PIN itself is still compared as it stands.
  assert.equal(await a.emularComando('validar_pin_dueno', { pin: '1234' }), true);
  assert.equal(await a.emularComando('validar_pin_dueno', { pin: '9999' }), false);
});

test('the PIN is stored only as a salted slow hash', async () => {
  const a = new AlmacenDemo();
  await a.emularComando('inicializar_negocio', { nombre: 'Bodega', rubros: 15, pinDueno: '246810' });
  assert.match(a.estado.pinDueno, /^pbkdf2-sha256\$600000\$/);
  assert.ok(!almacenamiento.get('velmora_demo_universal_v1').includes('246810'));
  assert.equal(await a.emularComando('validar_pin_dueno', { pin: '246810' }), true);
  await assert.rejects(a.emularComando('cambiar_pin_dueno', { pinAnterior: 'x', pinNuevo: '1' }), {
    message: 'La clave anterior no coincide.',
  });
});

test('public rate: a positive promedio becomes the sample rate; 0, an error status or a hang change nothing', async () => {
  const casos = [
    [respuesta({ promedio: 36.5 }), true],
    [respuesta({ promedio: 0 }), false],
    [respuesta({ promedio: -3 }), false],
    [respuesta({ promedio: 'x' }), false],
    [respuesta({ promedio: 40 }, false), false],
    [async () => ({ ok: true, json: async () => { throw new SyntaxError('no json'); } }), false],
  ];
  for (const [traer, cambia] of casos) {
    eventos.length = 0;
    const a = new AlmacenDemo({ traer });
    assert.equal(await a.refrescarTasaEnVivo(), cambia);
    assert.equal(a.estado.tasaActual.valor, cambia ? '36.5000' : '807.39');
    assert.equal(eventos.length, cambia ? 1 : 0);
    if (cambia) {
      assert.equal(eventos[0].detail, 36.5);
      assert.equal(a.estado.tasaActual.direccion, 'bajo');
      assert.equal(a.estado.tasaActual.fluctuacionPct, '95.48');
      assert.equal(a.estado.historicoTasas[0].motivo, 'Sincronización BCV en vivo');
    }
  }
});

test('a public rate service that hangs is given up at the time-out and its request aborted', async () => {
  const { consultarTasaPublica } = await import('../../src/demo/tasa_publica.js');
  let abortada = false;
  const traer = (url, { signal }) =>
    new Promise(() => {
      signal.addEventListener('abort', () => {
        abortada = true;
      });
    });
  assert.equal(await consultarTasaPublica({ traer, esperaMs: 20 }), null);
  assert.equal(abortada, true);
});
