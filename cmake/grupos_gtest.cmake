# Run at build time (cmake -P) after a test program is linked: lists its cases
# (--gtest_list_tests) and writes SALIDA, the CTest file that adds one test per
# suite, each running that suite's cases in one process. Cases whose suite or
# case name holds "Concurrent" form a test of their own per suite, labelled
# `concurrent`. The suites named in APARTE (cases that run for minutes) keep
# one test per case, so that ctest spreads them over the cores; each may take
# three times the suite's usual limit, as a kill loop of a sanitizer build on a
# loaded machine of two cores does.
#
# Input: EJECUTABLE, SALIDA, ENTORNO (one VAR=value for every test), APARTE (a
# list joined with ","), LIMITE (seconds the listing may take).
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${EJECUTABLE}" --gtest_list_tests
  OUTPUT_VARIABLE listado RESULT_VARIABLE rc TIMEOUT ${LIMITE})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Listing the cases of ${EJECUTABLE} failed (${rc}):\n${listado}")
endif()
string(REPLACE "," ";" aparte "${APARTE}")

# Suites in order of listing; for each, its cases (with their suite) kept in
# two lists: the concurrent ones and the others.
set(suites)
string(REPLACE "\n" ";" lineas "${listado}")
foreach(linea IN LISTS lineas)
  # A parameter's value follows a "#"; brackets would end CMake's quoting.
  string(REGEX REPLACE " *#.*" "" linea "${linea}")
  if(linea MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    string(MAKE_C_IDENTIFIER "${suite}" clave)
    list(APPEND suites "${suite}")
    set(casos_${clave})
    set(concurrentes_${clave})
  elseif(linea MATCHES "^  ([^ ]+)$")
    set(caso "${CMAKE_MATCH_1}")
    if(caso MATCHES "^DISABLED_" OR suite MATCHES "^DISABLED_")
      continue()
    endif()
    if("${suite}.${caso}" MATCHES "Concurrent")
      list(APPEND concurrentes_${clave} "${suite}.${caso}")
    else()
      list(APPEND casos_${clave} "${suite}.${caso}")
    endif()
  endif()
endforeach()

set(texto "")
# add_test for NOMBRE running the cases FILTRO; one case alone is reported
# skipped when it skips itself, as gtest_discover_tests does.
function(agregar nombre filtro etiquetas uno largo)
  set(props ENVIRONMENT "${ENTORNO}")
  if(largo)
    list(APPEND props TIMEOUT 2700)
  endif()
  if(etiquetas)
    list(APPEND props LABELS "${etiquetas}")
  endif()
  if(uno)
    list(APPEND props SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endif()
  set(linea "add_test([==[${nombre}]==] [==[${EJECUTABLE}]==] [==[--gtest_filter=${filtro}]==])\n")
  string(APPEND linea "set_tests_properties([==[${nombre}]==] PROPERTIES")
  foreach(p IN LISTS props)
    string(APPEND linea " [==[${p}]==]")
  endforeach()
  string(APPEND linea ")\n")
  set(texto "${texto}${linea}" PARENT_SCOPE)
endfunction()

# The cases of one list: apart, or as one test named NOMBRE.
function(agregar_lista nombre casos etiquetas apartados)
  list(LENGTH casos n)
  if(n EQUAL 0)
    return()
  endif()
  if(apartados OR n EQUAL 1)
    foreach(caso IN LISTS casos)
      agregar("${caso}" "${caso}" "${etiquetas}" TRUE ${apartados})
    endforeach()
  else()
    list(JOIN casos ":" filtro)
    agregar("${nombre}" "${filtro}" "${etiquetas}" FALSE FALSE)
  endif()
  set(texto "${texto}" PARENT_SCOPE)
endfunction()

foreach(suite IN LISTS suites)
  string(MAKE_C_IDENTIFIER "${suite}" clave)
  list(FIND aparte "${suite}" i)
  set(apartados FALSE)
  if(NOT i EQUAL -1)
    set(apartados TRUE)
  endif()
  agregar_lista("${suite}" "${casos_${clave}}" "" ${apartados})
  # A suite of concurrent cases alone keeps its own name.
  set(nombre "${suite}")
  if(casos_${clave})
    set(nombre "${suite}:concurrent")
  endif()
  agregar_lista("${nombre}" "${concurrentes_${clave}}" concurrent ${apartados})
endforeach()
file(WRITE "${SALIDA}" "${texto}")
