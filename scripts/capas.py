#!/usr/bin/env python3
"""Checks that no file includes a folder above its own (the layout table of
README.md): core <- json <- servicios <- tasa_bcv <- comandos <- shell <- app,
gtk <- programa. The test support headers of core/test and desktop/test sit
outside the layers: a file that includes one is checked against everything
that header reaches. Prints each wrong include and fails when there is one."""
import os
import re
import sys

RAIZ = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))

# Folder of an included path or of a file -> its layer.
CAPAS = {
    "models": 1, "db": 1,
    "json": 2, "servicios": 3, "tasa_bcv": 4, "comandos": 5,
    "shell": 6, "app": 7, "gtk": 7, "programa": 8,
}
SOPORTE = [os.path.join(RAIZ, "core", "test"), os.path.join(RAIZ, "desktop", "test")]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def includes(ruta):
    with open(ruta, encoding="utf-8") as f:
        return INCLUDE.findall(f.read())


def soporte(nombre):
    for carpeta in SOPORTE:
        ruta = os.path.join(carpeta, nombre)
        if os.path.isfile(ruta):
            return ruta
    return None


def alcance(ruta, vistos):
    """(layer, include) pairs a test support header reaches, itself included."""
    if ruta in vistos:
        return []
    vistos.add(ruta)
    pares = []
    for inc in includes(ruta):
        capa = CAPAS.get(inc.split("/")[0]) if "/" in inc else None
        if capa is not None:
            pares.append((capa, inc))
        elif (otro := soporte(inc)) is not None:
            pares += alcance(otro, vistos)
    return pares


def capa_de(relativa):
    partes = relativa.split(os.sep)
    if partes[0] == "core":
        return 1
    if partes[0] == "desktop" and len(partes) > 2:
        carpeta = partes[2] if partes[1] == "src" else partes[1]
        return CAPAS.get(carpeta)
    return None


fallos = []
for base in ("core", "desktop"):
    for carpeta, _, archivos in os.walk(os.path.join(RAIZ, base)):
        for nombre in archivos:
            if not nombre.endswith((".cpp", ".hpp")):
                continue
            ruta = os.path.join(carpeta, nombre)
            relativa = os.path.relpath(ruta, RAIZ)
            propia = capa_de(relativa)
            if propia is None:
                continue
            for inc in includes(ruta):
                if "/" in inc:
                    capa = CAPAS.get(inc.split("/")[0])
                    if capa is not None and capa > propia:
                        fallos.append(f"{relativa}: {inc}")
                elif (otro := soporte(inc)) is not None:
                    for capa, via in alcance(otro, set()):
                        if capa > propia:
                            fallos.append(f"{relativa}: {inc} (through {via})")

for f in sorted(set(fallos)):
    print(f)
sys.exit(1 if fallos else 0)
