# The cross-built test programs run under Wine: CTest starts each one through
# scripts/wine-run.sh, in a Wine prefix of this build folder's own. The fixture "wine_prefix"
# makes that prefix fresh at the start of every ctest run and stops its wineserver at the end.
set(VERUP_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh --prefix ${VERUP_WINE_PREFIX})
endif()

add_test(NAME wine.prefix.create
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/wine-prefix.sh --fresh ${VERUP_WINE_PREFIX})
set_tests_properties(wine.prefix.create PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 300)
add_test(NAME wine.prefix.stop
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/wine-prefix.sh --stop ${VERUP_WINE_PREFIX})
set_tests_properties(wine.prefix.stop PROPERTIES FIXTURES_CLEANUP wine_prefix TIMEOUT 60)

# One CTest test per program: listing a GoogleTest program's cases would cost a Wine start at
# build time. The program's own output names every case.
function(verup_wine_add_test name)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix TIMEOUT 300 LABELS wine)
endfunction()
