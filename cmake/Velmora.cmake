# velmora_library(NAME DIR <dir> [DEPS ...])
# A static library made of every .cpp below DIR except the tests (*_test.cpp)
# and fuzz targets (*_fuzz.cpp).
function(velmora_library name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS;INCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp")
  list(FILTER srcs EXCLUDE REGEX "_(test|fuzz)\\.cpp$")
  if(NOT srcs)
    # A library whose sources are still to come: keep the target so that
    # dependants link in order.
    set(stub "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
    file(WRITE "${stub}" "")
    set(srcs "${stub}")
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${ARG_INCLUDE})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# The test programs, whichever a build has (`cmake --build --target
# velmora_pruebas`): the thread-sanitizer stage builds only these.
add_custom_target(velmora_pruebas)
include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)

# The suites whose cases run for minutes each (kill loops, whole shops cut
# off mid-work, hostile pages): one CTest test per case, so that ctest -j
# spreads them over the cores instead of running them one after the other.
# SetupHook too: one of its cases forks a child that opens a store, and a
# child forked after earlier cases started the engine's threads inherits none
# of them and waits for them for ever.
set(VELMORA_PRUEBAS_APARTE "CrashRecovery,CaidasTienda,MedirForma,DocumentoHtml,SetupHook")

# velmora_tests(NAME DIR <dir> [EXTRA_SOURCES ...] [DEPS ...])
# One GoogleTest executable made of every *_test.cpp below DIR; each suite
# becomes one CTest test that runs its cases in one process, so ctest -j runs
# the suites in parallel without paying a sanitizer program's start for every
# case (the suites of VELMORA_PRUEBAS_APARTE keep a test per case). The cases
# whose suite or case name holds "Concurrent" form tests of their own with the
# CTest label `concurrent`: the thread-sanitizer build runs those (ctest -L
# concurrent), so it compiles only the test files that name such a case. The
# listing of the cases at build time takes a moment; its limit only catches a
# program that hangs, on a build machine however loaded.
function(velmora_tests name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS;EXTRA_SOURCES" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${ARG_DIR}/*_test.cpp")
  if(VELMORA_SANITIZE STREQUAL "thread")
    set(concurrentes)
    foreach(src IN LISTS srcs)
      file(STRINGS "${src}" nombra REGEX "Concurrent" LIMIT_COUNT 1)
      if(nombra)
        list(APPEND concurrentes "${src}")
      endif()
    endforeach()
    # An edit that names a new such case configures again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${srcs})
    set(srcs ${concurrentes})
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs} ${ARG_EXTRA_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Every test case runs as a process of its own, and the crash tests start
  # hundreds of children: a position-dependent program starts without the
  # dynamic loader's two million relocations of a sanitizer build (about a
  # third of each start's processor time).
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  add_dependencies(velmora_pruebas ${name})
  # The CTest tests: one per suite (cmake/grupos_gtest.cmake), written when
  # the program is linked; until then the one test says it is not built.
  set(grupos "${CMAKE_CURRENT_BINARY_DIR}/${name}_grupos.cmake")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D EJECUTABLE=$<TARGET_FILE:${name}> -D SALIDA=${grupos}
      -D ENTORNO=VELMORA_SOURCE_DIR=${PROJECT_SOURCE_DIR} -D APARTE=${VELMORA_PRUEBAS_APARTE}
      -D LIMITE=600 -P ${PROJECT_SOURCE_DIR}/cmake/grupos_gtest.cmake
    BYPRODUCTS ${grupos}
    VERBATIM)
  set(incluir "${CMAKE_CURRENT_BINARY_DIR}/${name}_incluir.cmake")
  file(WRITE "${incluir}" "if(EXISTS [==[${grupos}]==])\n  include([==[${grupos}]==])\n"
    "else()\n  add_test(${name}_SIN_CONSTRUIR ${name}_SIN_CONSTRUIR)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${incluir}")
endfunction()

# velmora_fuzz(NAME SOURCE <file> DEPS ...): a libFuzzer target (VELMORA_FUZZ
# builds only; scripts/fuzz.sh runs them).
function(velmora_fuzz name)
  cmake_parse_arguments(ARG "" "SOURCE" "DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCE})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
