#!/usr/bin/env python3
"""A shop whose disk fills up keeps telling the truth, and still starts.

On a small tmpfs of its own, the real back end (the test host, which opens the
store exactly as the program's set-up does) sets up a shop and sells; then the
disk is filled to the last byte while it runs. It sells until a sale finds no
room: that sale is refused with the plain full-disk text and leaves no trace
in any answer (sales, stock, shift, dashboard), the store says it is
read-only and still exports a backup to a folder with space, and once the
space is freed it sells again in the same process. Then the disk is filled
again and the host is started again. It must come up, say that the store is
read-only, answer every read with the shop's data, refuse a sale with the
plain full-disk text, change nothing on the full disk, and export a backup to
a folder with space, which restores into a fresh store with the same sales.
With the space freed, the next start sells again.

    disco_lleno_test.py <velmora_anfitrion_pruebas>

It mounts the tmpfs inside a mount namespace of its own (unshare), as root or
in a user namespace; where neither is allowed it reports itself skipped, with
the reason, by the exit code 77.
"""

import errno
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

# The host listens on the loopback address: no proxy of the environment.
SIN_PROXY = urllib.request.build_opener(urllib.request.ProxyHandler({}))
SALTO = 77
DENTRO = "VELMORA_DISCO_LLENO_DENTRO"
TAMANO_DISCO = "8m"
SKU = "HARINA-PAN"
DIAGNOSTICO_DISCO_LLENO = (
    "El disco está lleno: no se pudo guardar nada. Lo ya guardado está a salvo; libere espacio "
    "en el disco para volver a registrar."
)


def saltar(motivo):
    print(f"SKIPPED: {motivo}")
    sys.exit(SALTO)


def fallar(motivo):
    print(f"FAILED: {motivo}")
    sys.exit(1)


def espacio_propio():
    """Runs this script again inside a mount namespace of its own."""
    base = [] if os.geteuid() == 0 else ["--user", "--map-root-user"]
    orden = ["unshare", *base, "--mount", "--propagation", "private"]
    if shutil.which("unshare") is None:
        saltar("no unshare(1) to make a mount namespace for the tmpfs")
    prueba = subprocess.run([*orden, "true"], capture_output=True, text=True)
    if prueba.returncode != 0:
        saltar(f"no mount namespace allowed here: {prueba.stderr.strip()}")
    entorno = dict(os.environ, **{DENTRO: "1"})
    sys.exit(subprocess.run([*orden, sys.executable, *sys.argv], env=entorno).returncode)


class Anfitrion:
    """The test host over one data folder, answering on a port of its own."""

    def __init__(self, programa, datos, registro):
        self.registro = registro
        with open(registro, "wb") as salida:
            self.proceso = subprocess.Popen(
                [programa, "0", datos], stdout=salida, stderr=subprocess.STDOUT
            )
        self.puerto = None
        # Waits for the listening line, or for the host to end without one.
        while self.puerto is None:
            with open(registro, encoding="utf-8", errors="replace") as r:
                for linea in r:
                    if linea.startswith("listening on 127.0.0.1:"):
                        self.puerto = int(linea.strip().rsplit(":", 1)[1])
            if self.puerto is None:
                if self.proceso.poll() is not None:
                    fallar(f"no listening line; rc={self.proceso.returncode}: {self.texto_registro()}")
                time.sleep(0.05)

    def texto_registro(self):
        with open(self.registro, encoding="utf-8", errors="replace") as r:
            return r.read()

    def llamar(self, comando, argumentos=None):
        pedido = urllib.request.Request(
            f"http://127.0.0.1:{self.puerto}/__invocar/{comando}",
            data=json.dumps(argumentos or {}).encode(),
            method="POST",
        )
        with SIN_PROXY.open(pedido) as r:
            sobre = json.load(r)
        return sobre["ok"], sobre["valor"]

    def valor(self, comando, argumentos=None):
        ok, valor = self.llamar(comando, argumentos)
        if not ok:
            fallar(f"{comando}: {valor}")
        return valor

    def parar(self):
        # As the program ends: at once, without closing the store.
        self.proceso.kill()
        self.proceso.wait()


def vender(anfitrion, cantidad):
    return anfitrion.llamar(
        "registrar_venta",
        {"items": [{"sku": SKU, "cantidad": str(cantidad)}], "montoRecibidoBs": "0"},
    )


def lecturas(anfitrion):
    """What the page reads of the shop: sales, stock, the shift, the dashboard."""
    return [
        anfitrion.valor(c)
        for c in ("listar_ventas", "listar_productos", "obtener_jornada_actual", "datos_panel")
    ]


def llenar(ruta):
    """Writes to `ruta` until the file system has no byte left."""
    with open(ruta, "wb", buffering=0) as f:
        for trozo in (1 << 20, 4096, 1):
            bloque = b"\xff" * trozo
            while True:
                try:
                    f.write(bloque)
                except OSError as e:
                    if e.errno != errno.ENOSPC:
                        raise
                    break


def llenar_hasta(ruta, disco, libre):
    """Writes to `ruta` until the file system of `disco` has `libre` bytes left
    (or none, when it had less)."""
    st = os.statvfs(disco)
    sobra = st.f_bavail * st.f_frsize - libre
    with open(ruta, "wb", buffering=0) as f:
        while sobra > 0:
            n = min(sobra, 1 << 20)
            try:
                f.write(b"\xff" * n)
            except OSError as e:
                if e.errno != errno.ENOSPC:
                    raise
                break
            sobra -= n


def contenido(carpeta, menos=()):
    """Every file under `carpeta` (but `menos`) with its bytes."""
    salida = {}
    for raiz, _, archivos in os.walk(carpeta):
        for nombre in archivos:
            ruta = os.path.join(raiz, nombre)
            if ruta in menos:
                continue
            with open(ruta, "rb") as f:
                salida[os.path.relpath(ruta, carpeta)] = f.read()
    return salida


def mismos_datos(antes, despues):
    """The same files with the same bytes, but for zeros at the end of the log:
    the write that found no space may have taken the last free bytes with the
    zeros it was writing past the log's last message."""
    if set(antes) != set(despues):
        return False
    for nombre, bytes_antes in antes.items():
        bytes_despues = despues[nombre]
        if os.path.basename(nombre) == "db" and bytes_despues.startswith(bytes_antes):
            if bytes_despues[len(bytes_antes):].strip(b"\0") == b"":
                continue
        if bytes_despues != bytes_antes:
            return False
    return True


def probar(programa, trabajo):
    disco = os.path.join(trabajo, "disco")
    con_espacio = os.path.join(trabajo, "con_espacio")
    os.makedirs(disco)
    os.makedirs(con_espacio)
    montaje = subprocess.run(
        ["mount", "-t", "tmpfs", "-o", f"size={TAMANO_DISCO}", "tmpfs", disco],
        capture_output=True,
        text=True,
    )
    if montaje.returncode != 0:
        saltar(f"cannot mount a tmpfs: {montaje.stderr.strip()}")
    datos = os.path.join(disco, "datos")
    relleno = os.path.join(disco, "relleno")

    # A shop on a disk with space: set up, a product, a shift, one sale.
    a = Anfitrion(programa, datos, os.path.join(trabajo, "1.log"))
    a.valor("inicializar_negocio", {"nombre": "Bodega La Esquina", "rubros": 15})
    a.valor("fijar_tasa_manual", {"tasa": "36.50"})
    a.valor(
        "crear_producto",
        {
            "input": {
                "sku": SKU,
                "nombre": "Harina PAN",
                "precioUsd": "2.50",
                "impuestoPct": "0",
                "stockInicial": "10",
                "pesable": False,
                "perecedero": False,
                "unidad": "un",
            }
        },
    )
    a.valor("abrir_jornada", {"operador": "Ana", "operadores": ["Ana"]})
    ok, ticket = vender(a, 2)
    if not ok:
        fallar(f"the first sale: {ticket}")
    vendidas = 1

    # The disk fills while the shop sells. The sales that still fit are
    # stored; the first that does not is refused and leaves nothing behind.
    llenar(relleno)
    antes = lecturas(a)
    for _ in range(200):
        ok, rechazo = vender(a, 1)
        if not ok:
            break
        vendidas += 1
        antes = lecturas(a)
    else:
        fallar("200 sales fitted on a full disk")
    if rechazo.get("diagnosis") != DIAGNOSTICO_DISCO_LLENO:
        fallar(f"the sale that found no room: {rechazo}")
    if lecturas(a) != antes:
        fallar("the refused sale left a trace in the answers")
    estado = a.valor("estado_almacen")
    if estado.get("soloLectura") is not True or "DISCO LLENO" not in (estado.get("aviso") or ""):
        fallar(f"estado_almacen once the disk filled: {estado}")
    ok, rechazo = vender(a, 1)
    if ok or rechazo.get("diagnosis") != DIAGNOSTICO_DISCO_LLENO:
        fallar(f"a sale on the read-only store answered {ok}: {rechazo}")
    if lecturas(a) != antes:
        fallar("the read-only store changed")
    respaldo = os.path.join(con_espacio, "en_marcha.backup")
    metadatos = a.valor("exportar_backup", {"payload": {"ruta": respaldo}})
    if not os.path.exists(respaldo) or metadatos.get("totalRegistros", 0) <= 0:
        fallar(f"exportar_backup from the read-only store: {metadatos}")

    # Space again: the same process sells at once.
    os.remove(relleno)
    ok, ticket = vender(a, 1)
    if not ok:
        fallar(f"a sale once space was freed, without a restart: {ticket}")
    vendidas += 1
    if a.valor("estado_almacen").get("soloLectura") is not False:
        fallar("still read-only once space was freed")
    if len(a.valor("listar_ventas")) != vendidas:
        fallar("the sales answered as stored are not all listed")
    # Everything above is durable: the sale flushed the store.
    a.parar()

    llenar(relleno)
    antes = contenido(disco, menos={relleno})

    # The full disk: the start must succeed, read-only.
    a = Anfitrion(programa, datos, os.path.join(trabajo, "2.log"))
    estado = a.valor("estado_almacen")
    if estado.get("soloLectura") is not True or "DISCO LLENO" not in (estado.get("aviso") or ""):
        fallar(f"estado_almacen on a full disk: {estado}")
    config = a.valor("obtener_config")
    if config is None or config.get("nombre") != "Bodega La Esquina":
        fallar(f"obtener_config: {config}")
    productos = a.valor("listar_productos")
    if [p.get("sku") for p in productos] != [SKU]:
        fallar(f"listar_productos: {productos}")
    ventas = a.valor("listar_ventas")
    ids = [v.get("ventaId") for v in ventas]
    if len(ventas) != vendidas or None in ids:
        fallar(f"listar_ventas: {ventas}")
    if a.valor("obtener_jornada_actual") is None:
        fallar("the open shift is gone")
    if a.valor("obtener_tasa_bcv").get("valor") != "36.50":
        fallar("the rate is gone")
    ok, rechazo = vender(a, 1)
    if ok or rechazo.get("diagnosis") != DIAGNOSTICO_DISCO_LLENO:
        fallar(f"a sale on a full disk answered {ok}: {rechazo}")
    if len(a.valor("listar_ventas")) != vendidas:
        fallar("the refused sale is listed")
    # The page's automatic backup beside the store has no room either: it
    # fails, and leaves no part of its file behind.
    ok, fallo = a.llamar(
        "auto_backup", {"directorio": os.path.join(disco, "Respaldos"), "maxBackups": 5}
    )
    if ok:
        fallar(f"an automatic backup on the full disk: {fallo}")
    respaldo = os.path.join(con_espacio, "respaldo.backup")
    metadatos = a.valor("exportar_backup", {"payload": {"ruta": respaldo}})
    if not os.path.exists(respaldo) or metadatos.get("totalRegistros", 0) <= 0:
        fallar(f"exportar_backup: {metadatos}")
    a.parar()
    if not mismos_datos(antes, contenido(disco, menos={relleno})):
        fallar("the read-only start changed the full disk")

    # The backup holds the shop: restored into a fresh store with space.
    r = Anfitrion(programa, os.path.join(con_espacio, "restaurada"), os.path.join(trabajo, "3.log"))
    r.valor("importar_backup", {"payload": {"ruta": respaldo}})
    restauradas = r.valor("listar_ventas")
    if [v.get("ventaId") for v in restauradas] != ids:
        fallar(f"the restored sales: {restauradas}")
    r.parar()

    # Space again: the next start does what the full disk left undone and sells.
    os.remove(relleno)
    a = Anfitrion(programa, datos, os.path.join(trabajo, "4.log"))
    if a.valor("estado_almacen").get("soloLectura") is not False:
        fallar("still read-only with space")
    ok, ticket = vender(a, 1)
    if not ok:
        fallar(f"a sale with space again: {ticket}")
    if len(a.valor("listar_ventas")) != vendidas + 1:
        fallar("the sale with space again is not listed")
    vendidas += 1
    a.valor("cerrar_jornada")

    # A restore of another shop on a disk with little room: below the room it
    # needs it is refused before anything changes, naming what is missing,
    # and every answer is the shop's, in the same process and at the next
    # start; with room it restores the other shop.
    r = Anfitrion(programa, os.path.join(con_espacio, "otra"), os.path.join(trabajo, "5.log"))
    r.valor("inicializar_negocio", {"nombre": "Otra Tienda", "rubros": 15})
    for i in range(40):
        r.valor(
            "crear_producto",
            {
                "input": {
                    "sku": f"OTRO-{i}",
                    "nombre": f"Otro producto {i}",
                    "precioUsd": "1.00",
                    "impuestoPct": "0",
                    "stockInicial": "5",
                    "pesable": False,
                    "perecedero": False,
                    "unidad": "un",
                }
            },
        )
    otra = os.path.join(con_espacio, "otra.backup")
    r.valor("exportar_backup", {"payload": {"ruta": otra}})
    r.parar()
    tamano = os.path.getsize(otra)
    tienda = lecturas(a)
    for veces in (0, 1, 2, 3):
        libre_deseado = veces * tamano
        llenar_hasta(relleno, disco, libre_deseado)
        ok, rechazo = a.llamar("importar_backup", {"payload": {"ruta": otra}})
        if ok:
            fallar(f"a restore with {veces} times the backup free went through")
        if rechazo.get("diagnosis", "").startswith("Fallo del almacenamiento"):
            fallar(f"a restore on a disk without room blamed the store: {rechazo}")
        if lecturas(a) != tienda:
            fallar(f"a refused restore with {veces} times the backup free changed the answers")
        a.valor("estado_almacen")
        if lecturas(a) != tienda:
            fallar("the answers changed after estado_almacen")
        os.remove(relleno)
        if os.path.exists(os.path.join(disco, "datos", "velmora_db.antes-de-restaurar")):
            fallar("the previous trees' file stayed after a refused restore")
    a.parar()
    a = Anfitrion(programa, datos, os.path.join(trabajo, "6.log"))
    if lecturas(a) != tienda:
        fallar("the next start shows another shop after the refused restores")
    a.valor("importar_backup", {"payload": {"ruta": otra}})
    if len(a.valor("listar_productos")) != 40:
        fallar("the restore with room did not give the other shop")
    a.parar()
    subprocess.run(["umount", disco], check=False)
    print("ok")


def main():
    if len(sys.argv) != 2:
        print(f"usage: {sys.argv[0]} <velmora_anfitrion_pruebas>")
        return 2
    if os.environ.get(DENTRO) != "1":
        espacio_propio()
    programa = os.path.realpath(sys.argv[1])
    trabajo = tempfile.mkdtemp(prefix="velmora-disco-lleno-")
    try:
        probar(programa, trabajo)
    finally:
        subprocess.run(["umount", os.path.join(trabajo, "disco")], capture_output=True, check=False)
        shutil.rmtree(trabajo, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
