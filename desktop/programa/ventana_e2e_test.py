#!/usr/bin/env python3
"""End-to-end tests of the real program in its real window.

The program runs under its own Xvfb, in a temporary home (data, settings,
cache and download folders of its own), driven by WebKitWebDriver (Debian's
webkit2gtk-driver) through the switch "--automatizacion", which normal starts
never give. A fake `xdg-open` on PATH records what the program hands to the
user's browser. When a test fails, a screenshot of the window is saved into
the folder given as second argument (a CI artefact).

    ventana_e2e_test.py PROGRAM [SCREENSHOT_FOLDER] [--instalado]

Each test is a function `prueba_*`, run in the order of this file; the last
line is "N passed, N failed" (", N skipped" after it). With "--instalado" the
program is an installed one (its package unpacked into a folder that this
user cannot write, desktop/paquete/paquete_test.sh): only the tests of a first
start run, and the screenshot of the wizard is kept.

No test depends on the machine's speed: each waits for a condition, with a
deadline that a healthy program on a slow, loaded machine never reaches, and
says what it waited for when it gives up.
"""

import base64
import json
import os
import pathlib
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.error
import urllib.request

ARGUMENTOS = [a for a in sys.argv[1:] if a != "--instalado"]
INSTALADO = "--instalado" in sys.argv[1:]
PROGRAMA = os.path.abspath(ARGUMENTOS[0])
CAPTURAS = pathlib.Path(ARGUMENTOS[1] if len(ARGUMENTOS) > 1 else "capturas_e2e").resolve()
ORIGEN = "velmora://velmora.localhost"
# The longest any step waits: a start of the program, an answer, a condition.
ESPERA = 300


class Saltada(Exception):
    """A test that cannot run yet, with the reason."""


def puerto_libre():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def esperar(condicion, segundos, que, paso=0.2):
    fin = time.monotonic() + segundos
    while True:
        valor = condicion()
        if valor:
            return valor
        if time.monotonic() > fin:
            raise AssertionError(f"not within {segundos} s: {que}")
        time.sleep(paso)


class Entorno:
    """Xvfb, the temporary home and WebKitWebDriver, for the whole run."""

    def __init__(self):
        self.raiz = pathlib.Path(tempfile.mkdtemp(prefix="velmora_e2e."))
        self.home = self.raiz / "home"
        self.datos = self.raiz / "datos"
        self.descargas = self.raiz / "descargas"
        self.abiertos = self.raiz / "abiertos.txt"
        bin_falso = self.raiz / "bin"
        for carpeta in (self.home, self.datos, bin_falso):
            carpeta.mkdir(parents=True)
        xdg_open = bin_falso / "xdg-open"
        xdg_open.write_text(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.abiertos}"\n')
        xdg_open.chmod(0o755)
        lector, escritor = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(escritor), "-screen", "0", "1400x1000x24", "-nolisten", "tcp"],
            pass_fds=(escritor,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(escritor)
        with os.fdopen(lector) as f:
            pantalla = f.readline().strip()
        if not pantalla:
            raise RuntimeError("Xvfb did not start")
        self.env = {
            "PATH": f"{bin_falso}:{os.environ.get('PATH', '/usr/bin:/bin')}",
            "DISPLAY": f":{pantalla}",
            "HOME": str(self.home),
            "XDG_DATA_HOME": str(self.datos),
            "XDG_CONFIG_HOME": str(self.raiz / "config"),
            "XDG_CACHE_HOME": str(self.raiz / "cache"),
            "XDG_RUNTIME_DIR": str(self.raiz),
            "XDG_DOWNLOAD_DIR": str(self.descargas),
            "LANG": "C.UTF-8",
            "NO_AT_BRIDGE": "1",
        }
        # The sanitizers' settings of the caller (scripts/test.sh), without
        # leak reports: the process ends at once by design; and where the
        # icon theme and the menu entries are, for an installed program.
        for variable in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "XDG_DATA_DIRS"):
            if variable in os.environ:
                self.env[variable] = os.environ[variable]
        self.env["ASAN_OPTIONS"] = ":".join(
            [o for o in self.env.get("ASAN_OPTIONS", "").split(":") if o and not o.startswith("detect_leaks")]
            + ["detect_leaks=0"])
        # The error stream of the driver and of the programs it starts.
        self.puerto = puerto_libre()
        self.driver = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.puerto}"], env=self.env,
            stdout=subprocess.DEVNULL, stderr=open(self.raiz / "errores.txt", "w"))
        esperar(self._driver_listo, ESPERA, "WebKitWebDriver listening")

    def _driver_listo(self):
        try:
            with socket.create_connection(("127.0.0.1", self.puerto), timeout=1):
                return True
        except OSError:
            return False

    def hijos_del_driver(self):
        """The ids of the programs the driver started that still run."""
        hijos = []
        for stat in pathlib.Path("/proc").glob("[0-9]*/stat"):
            try:
                campos = stat.read_text().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(campos[1]) == self.driver.pid and campos[0] != "Z":
                hijos.append(int(stat.parent.name))
        return hijos

    def terminar_programas(self, gracia=0):
        """Ends, by id, the programs the driver started and left running,
        after `gracia` seconds for them to end by themselves."""
        fin = time.monotonic() + gracia
        while self.hijos_del_driver() and time.monotonic() < fin:
            time.sleep(0.2)
        for pid in self.hijos_del_driver():
            try:
                os.kill(pid, 15)
            except ProcessLookupError:
                pass
        esperar(lambda: not self.hijos_del_driver(), ESPERA, "the program ended")

    def cerrar(self):
        self.terminar_programas()
        for proceso in (self.driver, self.xvfb):
            proceso.terminate()
            try:
                proceso.wait(10)
            except subprocess.TimeoutExpired:
                proceso.kill()
        shutil.rmtree(self.raiz, ignore_errors=True)

    def peticion(self, metodo, ruta, cuerpo=None, espera=ESPERA):
        datos = json.dumps(cuerpo).encode() if cuerpo is not None else None
        pedido = urllib.request.Request(
            f"http://127.0.0.1:{self.puerto}{ruta}", data=datos, method=metodo,
            headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(pedido, timeout=espera) as r:
                return json.loads(r.read())["value"]
        except urllib.error.HTTPError as e:
            valor = json.loads(e.read())["value"]
            raise AssertionError(f"WebDriver {metodo} {ruta}: {valor.get('error')}: {valor.get('message')}")


class Programa:
    """One start of the program, driven by one WebDriver session."""

    def __init__(self, entorno):
        self.entorno = entorno
        sesion = entorno.peticion("POST", "/session", {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": PROGRAMA, "args": ["--automatizacion"]}}}})
        self.sesion = f"/session/{sesion['sessionId']}"
        esperar(lambda: self.js("return document.readyState") == "complete"
                and self.js("return !!window.__VELMORA__"), ESPERA, "the page with its bridge")

    def js(self, script, *args, espera=ESPERA):
        return self.entorno.peticion("POST", f"{self.sesion}/execute/sync",
                                     {"script": script, "args": list(args)}, espera)

    def js_async(self, script, *args, espera=ESPERA):
        return self.entorno.peticion("POST", f"{self.sesion}/execute/async",
                                     {"script": script, "args": list(args)}, espera)

    def invocar(self, comando, argumentos=None):
        """[True, answer] or [False, refusal] of one command through the page's bridge."""
        return self.js_async(
            "const listo = arguments[arguments.length - 1];"
            "window.__VELMORA__.invocar(arguments[0], arguments[1])"
            ".then(v => listo([true, v]), e => listo([false, e]));",
            comando, argumentos or {})

    def url(self):
        return self.entorno.peticion("GET", f"{self.sesion}/url")

    def captura(self, nombre):
        CAPTURAS.mkdir(parents=True, exist_ok=True)
        png = base64.b64decode(self.entorno.peticion("GET", f"{self.sesion}/screenshot"))
        destino = CAPTURAS / f"{nombre}.png"
        destino.write_bytes(png)
        return destino

    def cerrar_ventana(self):
        """Closes the window as the user would; the program ends."""
        cerrada = True
        try:
            self.entorno.peticion("DELETE", f"{self.sesion}/window")
        except (AssertionError, OSError):
            cerrada = False
        try:
            self.entorno.peticion("DELETE", self.sesion)
        except (AssertionError, OSError):
            pass
        # A closed window ends the program by itself, once it has written
        # what it keeps (the page's local storage among it): it is given the
        # time it takes. A session that ended with its page leaves it running.
        self.entorno.terminar_programas(gracia=ESPERA if cerrada else 0)


# --- the tests --------------------------------------------------------------


def prueba_primer_arranque_muestra_el_asistente(p):
    # A fresh home: no business yet, so the page opens the set-up wizard.
    esperar(lambda: p.js("""
        const v = document.querySelector('[data-vista="asistente"]');
        return !!v && v.getClientRects().length > 0
          && document.body.innerText.includes('Instalación del Terminal');"""), ESPERA,
            "the first-run wizard on the screen")
    if INSTALADO:
        print(f"  screenshot: {p.captura('asistente_instalado')}")


def prueba_datos_y_respaldos_en_la_carpeta_del_usuario(p):
    # Installed where its user cannot write, the program keeps its store and
    # its backups in the user's data folder and writes nothing beside itself.
    datos = p.entorno.datos / "com.velmora.retail"
    assert (datos / "velmora_db").is_dir(), sorted(map(str, datos.iterdir()))
    carpeta = p.invocar("get_backup_dir")
    assert carpeta == [True, str(datos / "Respaldos")], carpeta
    creado = p.invocar("crear_respaldo")
    assert creado[0] is True, creado
    assert (datos / "Respaldos" / creado[1]["archivoNombre"]).is_file(), creado
    listado = p.invocar("listar_respaldos")
    assert [r["archivoNombre"] for r in listado[1]] == [creado[1]["archivoNombre"]], listado
    assert not (pathlib.Path(PROGRAMA).parent / "Respaldos").exists()


def prueba_latido_responde_true(p):
    assert p.url().startswith(ORIGEN + "/demo/index.html"), p.url()
    assert p.invocar("latido") == [True, True]


def prueba_la_pagina_habla_el_idioma_del_programa(p):
    # The program starts under the C locale (LANG=C.UTF-8): the webview's
    # language is still the program's, for the page's own Intl as for the
    # texts and pickers of its date fields.
    idioma = p.js("""return {
        navegador: navigator.language,
        idiomas: navigator.languages,
        intl: new Intl.DateTimeFormat().resolvedOptions().locale,
        documento: document.documentElement.lang,
    };""")
    assert idioma == {"navegador": "es-VE", "idiomas": ["es-VE"], "intl": "es-VE", "documento": "es-VE"}, idioma


def prueba_sin_la_clave_no_hay_llamada(p):
    # The page's own world has no road to the shell but the bridge: no
    # message handler to post to with or without a key, and no key in sight.
    alcance = p.js("""
        const h = window.webkit && window.webkit.messageHandlers;
        return {
          manejador: !!(h && h.velmora),
          propiedades: Object.getOwnPropertyNames(window.__VELMORA__).sort(),
          texto: String(window.__VELMORA__.invocar),
        };""")
    assert alcance["manejador"] is False, alcance
    assert alcance["propiedades"] == ["invocar", "plataforma"], alcance
    assert "clave" not in alcance["texto"], alcance
    # An unknown command is refused by the shell, the page keeps working.
    assert p.invocar("no_existe") == [False, "Command no_existe not found"]


def prueba_builtins_reemplazados_no_revelan_la_clave(p):
    resultado = p.js_async("""
        const listo = arguments[0];
        const vistos = [];
        const original = JSON.stringify;
        JSON.stringify = function (...a) { const t = original(...a); vistos.push(String(t)); return t; };
        Object.defineProperty(Object.prototype, 'toJSON', {
          configurable: true, writable: true,
          value: function () { vistos.push(Object.keys(this).join(',')); return this; },
        });
        const oldParse = JSON.parse;
        JSON.parse = function (t, ...r) { vistos.push(String(t)); return oldParse(t, ...r); };
        window.__VELMORA__.invocar('latido').then(
          (v) => { delete Object.prototype.toJSON; JSON.stringify = original; JSON.parse = oldParse; listo({ v, vistos }); },
          (e) => { delete Object.prototype.toJSON; JSON.stringify = original; JSON.parse = oldParse; listo({ e: String(e), vistos }); });
    """)
    assert resultado.get("v") is True, resultado
    assert not any("clave" in v for v in resultado["vistos"]), resultado


def prueba_marcos_no_tienen_puente(p):
    # A frame of the same origin and one of another (opaque) origin: neither
    # has a bridge or a handler of its own, and the other origin cannot reach
    # the top frame's.
    resultado = p.js_async("""
        const listo = arguments[0];
        const informes = {};
        const sonda = `<script>
          let arriba;
          try { arriba = typeof parent.__VELMORA__; } catch (e) { arriba = 'bloqueado'; }
          const h = window.webkit && window.webkit.messageHandlers;
          parent.postMessage({ nombre: name, propio: typeof window.__VELMORA__,
                               manejador: !!(h && h.velmora), arriba }, '*');
        <\\/script>`;
        window.addEventListener('message', (e) => {
          if (e.data && e.data.nombre) informes[e.data.nombre] = e.data;
          if (Object.keys(informes).length === 2) listo(informes);
        });
        for (const [nombre, sandbox] of [['mismo', null], ['otro', 'allow-scripts']]) {
          const f = document.createElement('iframe');
          f.name = nombre;
          if (sandbox) f.setAttribute('sandbox', sandbox);
          f.srcdoc = sonda;
          document.body.append(f);
        }
    """)
    for nombre in ("mismo", "otro"):
        assert resultado[nombre]["propio"] == "undefined", resultado
        assert resultado[nombre]["manejador"] is False, resultado
    assert resultado["otro"]["arriba"] == "bloqueado", resultado
    # A frame that loads the program's own page gets no bridge either.
    sin_puente = p.js_async("""
        const listo = arguments[0];
        const f = document.createElement('iframe');
        f.src = '/demo/index.html?marco';
        f.onload = () => listo(typeof f.contentWindow.__VELMORA__);
        document.body.append(f);
    """)
    assert sin_puente == "undefined", sin_puente
    p.js("document.querySelectorAll('iframe').forEach((f) => f.remove())")


def pedir_navegacion(p, destino):
    """Has the page ask to go to `destino` and returns once the shell has
    decided. The page makes one bridge call in a later task of its event loop
    than the navigation it asked for (a message to itself, no timer); the shell takes the page's messages in
    the order they were sent and decides a navigation as its request comes,
    so when the call is answered the navigation was refused, or has begun
    (and the next WebDriver command waits for it to end)."""
    respuesta = p.js_async("""
        const listo = arguments[arguments.length - 1];
        location.href = arguments[0];
        const turno = new MessageChannel();
        turno.port1.onmessage = () => window.__VELMORA__.invocar('latido').then((v) => listo(v), (e) => listo(String(e)));
        turno.port2.postMessage(null);
    """, destino)
    assert respuesta is True, (destino, respuesta)


def prueba_navegar_fuera_se_rechaza(p):
    p.js("window.__marca_e2e = 1")
    for destino in ("https://example.com/", "file:///etc/hostname", "data:text/html,<p>fuera</p>"):
        pedir_navegacion(p, destino)
        assert p.url().startswith(ORIGEN), (destino, p.url())
        assert p.js("return window.__marca_e2e") == 1, destino
    assert p.js("return window.open('https://example.com/') === null") is True
    # A link the user clicks opens in the user's browser; the page stays.
    p.js("""
        const a = document.createElement('a');
        a.id = 'enlace_e2e'; a.href = 'https://www.bcv.org.ve/'; a.target = '_blank';
        a.textContent = 'BCV'; a.style.cssText = 'position:fixed;top:200px;left:200px;z-index:99999;font-size:40px';
        document.body.append(a);""")
    enlace = p.entorno.peticion("POST", f"{p.sesion}/element",
                                {"using": "css selector", "value": "#enlace_e2e"})
    id_enlace = next(iter(enlace.values()))
    p.entorno.peticion("POST", f"{p.sesion}/element/{id_enlace}/click", {})
    abiertos = esperar(lambda: p.entorno.abiertos.exists() and p.entorno.abiertos.read_text(), ESPERA,
                       "the link handed to the user's browser")
    assert abiertos.splitlines() == ["https://www.bcv.org.ve/"], abiertos
    assert p.url().startswith(ORIGEN) and p.js("return window.__marca_e2e") == 1
    p.js("document.getElementById('enlace_e2e').remove()")


def prueba_descarga_en_la_carpeta_de_descargas(p):
    guardar = """
        const listo = arguments[arguments.length - 1];
        const quitar = () => { window.removeEventListener('descarga_guardada', ok); window.removeEventListener('descarga_fallida', mal); };
        const ok = (e) => { quitar(); listo(['guardada', e.detail]); };
        const mal = (e) => { quitar(); listo(['fallida', e.detail]); };
        window.addEventListener('descarga_guardada', ok);
        window.addEventListener('descarga_fallida', mal);
        const url = URL.createObjectURL(new Blob([arguments[0]], { type: 'text/csv' }));
        const a = document.createElement('a');
        a.href = url; a.download = arguments[1]; a.style.display = 'none';
        document.body.append(a); a.click(); a.remove();
    """
    nombre = "jornada_JOR-20261215-AB12CD.csv"
    primero = p.js_async(guardar, "a;b\n1;2\n", nombre)
    destino = p.entorno.descargas / nombre
    assert primero == ["guardada", {"archivo": nombre, "ruta": str(destino)}], primero
    assert destino.read_text() == "a;b\n1;2\n"
    # The same name again: a numbered file, the first one untouched.
    segundo = p.js_async(guardar, "otro\n", nombre)
    numerado = p.entorno.descargas / "jornada_JOR-20261215-AB12CD (1).csv"
    assert segundo == ["guardada", {"archivo": numerado.name, "ruta": str(numerado)}], segundo
    assert numerado.read_text() == "otro\n"
    assert destino.read_text() == "a;b\n1;2\n"
    # A name that tries to leave the folder stays inside it.
    tercero = p.js_async(guardar, "x", "../../fuera.csv")
    assert tercero[0] == "guardada" and pathlib.Path(tercero[1]["ruta"]).parent == p.entorno.descargas, tercero


def prueba_segunda_copia_falla_y_la_primera_sigue(p):
    copia = subprocess.run([PROGRAMA], env=p.entorno.env, capture_output=True, text=True, timeout=ESPERA)
    assert copia.returncode != 0, copia
    assert copia.stderr.startswith("Failed to setup app: "), copia.stderr
    assert p.invocar("latido") == [True, True]


def volcar_pantalla(entorno):
    """The screen as it is now, an xwd dump."""
    return subprocess.run(["xwd", "-root", "-silent", "-display", entorno.env["DISPLAY"]],
                          capture_output=True, check=True, timeout=ESPERA).stdout


def fraccion_roja(volcado):
    """The share of the pixels of a screen dump that are pure red."""
    campo = lambda i: int.from_bytes(volcado[i * 4:i * 4 + 4], "big")
    tamano_cabecera, ancho, alto = campo(0), campo(4), campo(5)
    orden, bits, por_linea = campo(7), campo(11), campo(12)
    mascaras = campo(14), campo(15), campo(16)
    assert bits in (24, 32), f"{bits} bits per pixel"
    paso = bits // 8
    inicio = tamano_cabecera + campo(19) * 12
    desplazamientos = [(m & -m).bit_length() - 1 for m in mascaras]
    rojos = 0
    for y in range(0, alto, 4):
        linea = volcado[inicio + y * por_linea:inicio + y * por_linea + ancho * paso]
        for x in range(0, ancho * paso, 4 * paso):
            pixel = int.from_bytes(linea[x:x + paso], "little" if orden == 0 else "big")
            r, g, b = ((pixel & m) >> d for m, d in zip(mascaras, desplazamientos))
            rojos += r > 200 and g < 60 and b < 60
    return rojos / ((alto + 3) // 4 * ((ancho + 3) // 4))


# The watchdog reloads a page only after 31 whole seconds without a sign of
# life (app/watchdog.hpp): more than 30 s of the program's clock, 29 s here
# with room for the two clocks' rounding.
SILENCIO_ANTES_DE_RECARGAR = 29


def prueba_pagina_congelada_se_recarga(p):
    # The page's process is ended to reload a hung page, and the WebDriver
    # session ends with it: the new page is seen on the screen. A red sheet
    # over the frozen page is gone once the page is loaded anew. The watchdog
    # runs on the program's real clock, so the test reads the screen until
    # the reload: never before the silence it needs, and within the long
    # wait of every step however slow the machine.
    p.js("const d = document.createElement('div');"
         "d.style.cssText = 'position:fixed;inset:0;background:#ff0000;z-index:2147483647';"
         "document.body.append(d);")
    esperar(lambda: fraccion_roja(volcar_pantalla(p.entorno)) > 0.5, ESPERA, "the red sheet on the screen")
    # The last sign of life the watchdog can see is this heartbeat or a later
    # one: the page's script then hangs for good.
    callada = time.monotonic()
    assert p.invocar("latido") == [True, True]
    # It hangs in a task of its own, after this script has answered.
    p.js("const c = new MessageChannel(); c.port1.onmessage = () => { for (;;) {} }; c.port2.postMessage(null);")
    while True:
        volcado = volcar_pantalla(p.entorno)
        visto = time.monotonic() - callada  # the screen was read before this
        if fraccion_roja(volcado) < 0.01:
            break
        if visto > ESPERA:
            raise AssertionError(f"not within {ESPERA} s: the frozen page reloaded")
        time.sleep(1)
    assert visto >= SILENCIO_ANTES_DE_RECARGAR, \
        f"the frozen page was reloaded {visto:.1f} s after its last heartbeat"


def prueba_almacenamiento_local_sobrevive_reinicio(p):
    p.js("localStorage.setItem('velmora_modo_tasa_manual', 'true'); localStorage.setItem('prueba_e2e', 'sigue')")
    p.cerrar_ventana()
    otra = Programa(p.entorno)
    try:
        valores = otra.js("return [localStorage.getItem('prueba_e2e'), localStorage.getItem('velmora_modo_tasa_manual')]")
        assert valores == ["sigue", "true"], valores
    finally:
        otra.cerrar_ventana()


def prueba_registro_escrito_antes_de_cerrar_sigue(p):
    # A manual rate is a record of the store written by a command.
    fijada = p.invocar("fijar_tasa_manual", {"tasa": "45.67"})
    assert fijada[0] is True, fijada
    p.cerrar_ventana()
    # Without the rate cache file the start rate is the newest rate event in
    # the store: the record written just before the close.
    cache = p.entorno.datos / "com.velmora.retail" / "tasa_bcv_cache.json"
    cache.unlink(missing_ok=True)
    otra = Programa(p.entorno)
    try:
        tasa = otra.invocar("obtener_tasa_bcv")
        assert tasa[0] is True and tasa[1]["valor"] == "45.67" and tasa[1]["fuente"] == "MANUAL", tasa
    finally:
        otra.cerrar_ventana()


# Tests that close the program come last; each of them leaves it closed.
PRUEBAS = [
    prueba_primer_arranque_muestra_el_asistente,
    prueba_latido_responde_true,
    prueba_la_pagina_habla_el_idioma_del_programa,
    prueba_sin_la_clave_no_hay_llamada,
    prueba_builtins_reemplazados_no_revelan_la_clave,
    prueba_marcos_no_tienen_puente,
    prueba_navegar_fuera_se_rechaza,
    prueba_descarga_en_la_carpeta_de_descargas,
    prueba_segunda_copia_falla_y_la_primera_sigue,
    prueba_pagina_congelada_se_recarga,
    prueba_registro_escrito_antes_de_cerrar_sigue,
    prueba_almacenamiento_local_sobrevive_reinicio,
]
PRUEBAS_INSTALADO = [
    prueba_primer_arranque_muestra_el_asistente,
    prueba_datos_y_respaldos_en_la_carpeta_del_usuario,
    prueba_latido_responde_true,
]
CIERRAN = {prueba_pagina_congelada_se_recarga, prueba_registro_escrito_antes_de_cerrar_sigue,
           prueba_almacenamiento_local_sobrevive_reinicio}


def main():
    # Each line as it is printed: a run ended by its time limit still shows
    # how far it got.
    sys.stdout.reconfigure(line_buffering=True)
    for herramienta in ("Xvfb", "WebKitWebDriver"):
        if shutil.which(herramienta) is None:
            print(f"{herramienta} is missing (scripts/deps.sh installs it)")
            return 1
    entorno = Entorno()
    aprobadas = falladas = saltadas = 0
    programa = None
    try:
        for prueba in PRUEBAS_INSTALADO if INSTALADO else PRUEBAS:
            nombre = prueba.__name__
            try:
                if programa is None:
                    programa = Programa(entorno)
                prueba(programa)
                print(f"PASS {nombre}")
                aprobadas += 1
            except Saltada as motivo:
                print(f"SKIP {nombre}: {motivo}")
                saltadas += 1
            except Exception:  # every failure is reported and the run goes on
                print(f"FAIL {nombre}")
                traceback.print_exc(file=sys.stdout)
                falladas += 1
                errores = (entorno.raiz / "errores.txt").read_text(errors="replace").splitlines()
                if errores:
                    print("  error stream of the program (last lines):")
                    print("\n".join("    " + linea for linea in errores[-20:]))
                if programa is not None:
                    try:
                        print(f"  screenshot: {programa.captura(nombre)}")
                    except Exception as e:
                        print(f"  no screenshot: {e}")
                    programa.cerrar_ventana()
                    programa = None
            if prueba in CIERRAN and programa is not None:
                programa.cerrar_ventana()
                programa = None
    finally:
        if programa is not None:
            programa.cerrar_ventana()
        entorno.cerrar()
    print(f"{aprobadas} passed, {falladas} failed, {saltadas} skipped")
    return 1 if falladas else 0


if __name__ == "__main__":
    sys.exit(main())
