# The program installed as a Debian system installs it: the rules of
# `cmake --install` and the Debian package that CPack makes from them
# (scripts/paquete.sh builds it; `cpack -B <folder>` in any desktop build
# folder makes it from what that folder built).
#
#   /usr/bin/velmora
#   /usr/share/applications/com.velmora.retail.desktop     the menu entry
#   /usr/share/metainfo/com.velmora.retail.metainfo.xml    AppStream
#   /usr/share/icons/hicolor/{N}x{N}/apps/com.velmora.retail.png, scalable/…svg
#   /usr/share/man/es/man1/velmora.1.gz                   the manual page, in Spanish
#   /usr/share/man/man1/velmora.1.gz                      its English copy
#   /usr/share/doc/velmora/copyright, changelog.gz
#
# One version: the compiled-in one (kVersion, src/app/contexto_generado.hpp),
# which the package, the AppStream release and the manual page take; the
# newest entry of the changelog must be that version and dates the release.
# Included by desktop/CMakeLists.txt, in its scope (the icon's drawing step
# feeds the back end's library there).
include(GNUInstallDirs)

set(paquete_fuente ${CMAKE_CURRENT_SOURCE_DIR}/paquete)
set(paquete_salida ${CMAKE_CURRENT_BINARY_DIR}/paquete)
file(MAKE_DIRECTORY ${paquete_salida}/iconos)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/src/app/contexto_generado.hpp ${paquete_fuente}/changelog)

file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/src/app/contexto_generado.hpp linea_version
  REGEX "kVersion = \"[0-9]+\\.[0-9]+\\.[0-9]+\"")
string(REGEX REPLACE ".*\"([0-9.]+)\".*" "\\1" VELMORA_VERSION "${linea_version}")
if(NOT VELMORA_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "No compiled-in version (kVersion) in src/app/contexto_generado.hpp")
endif()
file(STRINGS ${paquete_fuente}/changelog lineas_changelog)
list(GET lineas_changelog 0 cabecera_changelog)
if(NOT cabecera_changelog MATCHES "^velmora \\(${VELMORA_VERSION}\\) ")
  message(FATAL_ERROR "desktop/paquete/changelog: its newest entry must be version "
    "${VELMORA_VERSION}, the compiled-in one; it reads: ${cabecera_changelog}")
endif()
list(FILTER lineas_changelog INCLUDE REGEX "^ -- ")
list(GET lineas_changelog 0 firma_changelog)
string(REGEX REPLACE "^ -- .*>  " "" fecha_changelog "${firma_changelog}")
execute_process(COMMAND date -u -d "${fecha_changelog}" +%Y-%m-%d
  OUTPUT_VARIABLE VELMORA_FECHA_VERSION OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE fecha_leida ERROR_QUIET)
if(NOT fecha_leida EQUAL 0)
  message(FATAL_ERROR "desktop/paquete/changelog: unreadable date \"${fecha_changelog}\"")
endif()

# The icon: one drawing, the page's mark, at every size the icon theme uses,
# and the window's 16 x 16 copy compiled into the back end.
pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0)
add_executable(velmora_dibujar_icono tools/dibujar_icono.cpp)
target_link_libraries(velmora_dibujar_icono PRIVATE PkgConfig::RSVG)
# A step of the build, not a program under test: the sanitizers would report
# the caches librsvg and its font stack keep until exit, and stop the build.
target_compile_options(velmora_dibujar_icono PRIVATE -fno-sanitize=all)
target_link_options(velmora_dibujar_icono PRIVATE -fno-sanitize=all)
set(icono_svg ${PROJECT_SOURCE_DIR}/ui/public/favicon.svg)
set(lados_icono 16 22 24 32 48 64 128 256 512)
set(pngs_icono)
foreach(lado IN LISTS lados_icono)
  list(APPEND pngs_icono ${paquete_salida}/iconos/${lado}.png)
endforeach()
set(icono_ventana_cpp ${paquete_salida}/icono_ventana.cpp)
add_custom_command(OUTPUT ${pngs_icono} ${icono_ventana_cpp}
  COMMAND velmora_dibujar_icono ${icono_svg} ${paquete_salida}/iconos ${icono_ventana_cpp}
    ${lados_icono}
  DEPENDS velmora_dibujar_icono ${icono_svg}
  COMMENT "Drawing the program's icon"
  VERBATIM)
target_sources(velmora_desktop PRIVATE ${icono_ventana_cpp})

configure_file(${paquete_fuente}/com.velmora.retail.metainfo.xml.in
  ${paquete_salida}/com.velmora.retail.metainfo.xml @ONLY)
configure_file(${paquete_fuente}/velmora.1.in ${paquete_salida}/velmora.1 @ONLY)
configure_file(${paquete_fuente}/velmora.es.1.in ${paquete_salida}/velmora.es.1 @ONLY)
# gzip -n: no name or time in the header, so the same text packs the same.
set(comprimidos)
foreach(par "velmora.1|${paquete_salida}/velmora.1" "velmora.es.1|${paquete_salida}/velmora.es.1"
    "changelog|${paquete_fuente}/changelog")
  string(REPLACE "|" ";" par "${par}")
  list(GET par 0 nombre)
  list(GET par 1 origen)
  add_custom_command(OUTPUT ${paquete_salida}/${nombre}.gz
    COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$2\"" gzip ${origen} ${paquete_salida}/${nombre}.gz
    DEPENDS ${origen}
    VERBATIM)
  list(APPEND comprimidos ${paquete_salida}/${nombre}.gz)
endforeach()
add_custom_target(velmora_archivos_instalados ALL DEPENDS ${pngs_icono} ${comprimidos})

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS velmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${paquete_fuente}/com.velmora.retail.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${paquete_salida}/com.velmora.retail.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(lado IN LISTS lados_icono)
  install(FILES ${paquete_salida}/iconos/${lado}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${lado}x${lado}/apps
    RENAME com.velmora.retail.png)
endforeach()
install(FILES ${icono_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  RENAME com.velmora.retail.svg)
install(FILES ${paquete_salida}/velmora.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${paquete_salida}/velmora.es.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/es/man1
  RENAME velmora.1.gz)
install(FILES ${paquete_fuente}/copyright ${paquete_salida}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmora)

# The package. Its dependencies are the shared libraries the program links,
# as dpkg-shlibdeps finds them; the program is stripped into it.
set(VELMORA_MANTENEDOR "Velmora <paquetes@velmora.invalid>" CACHE STRING
  "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION ${VELMORA_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELMORA_MANTENEDOR}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "punto de venta y administración para comercios pequeños")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[Velmora lleva la caja, el inventario, las cuentas de clientes y las jornadas
de un abasto, una panadería o una licorería en Venezuela. Los precios se
guardan en dólares y se cobran en bolívares a la tasa oficial del Banco
Central de Venezuela, en dólares o en ambas monedas, con aritmética decimal
exacta.

Todos los registros quedan en el equipo de la tienda, en la carpeta de datos
del usuario, con sus respaldos automáticos y manuales; solo las consultas de
la tasa de cambio usan la red. El programa está en español.]=])
include(CPack)

# The package's tests (paquete_test.sh): the package made from this build's
# program, then its contents, lintian and a start of the unpacked program side
# by side.
set(prueba_paquete ${paquete_fuente}/paquete_test.sh)
add_test(NAME PaqueteSeConstruye COMMAND bash ${prueba_paquete} construir ${CMAKE_BINARY_DIR})
set_tests_properties(PaqueteSeConstruye PROPERTIES FIXTURES_SETUP paquete LABELS paquete)
foreach(paso_nombre "contenido|PaqueteContenido" "lintian|PaqueteLintian"
    "instalado|PaqueteInstaladoArranca")
  string(REPLACE "|" ";" paso_nombre "${paso_nombre}")
  list(GET paso_nombre 0 paso)
  list(GET paso_nombre 1 nombre)
  add_test(NAME ${nombre} COMMAND bash ${prueba_paquete} ${paso} ${CMAKE_BINARY_DIR})
  set_tests_properties(${nombre} PROPERTIES FIXTURES_REQUIRED paquete LABELS paquete TIMEOUT 600)
endforeach()
set_tests_properties(PaqueteInstaladoArranca PROPERTIES LABELS "paquete;e2e")
# Lintian alone takes a minute or two: the package and its check start first
# (as the window's test does, desktop/CMakeLists.txt), beside the short tests.
set_tests_properties(PaqueteSeConstruye PaqueteLintian PROPERTIES COST 900)
