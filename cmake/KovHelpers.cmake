# kov_add_test(NAME SOURCES... LIBS lib...)
# One GoogleTest executable per subsystem or class family. Every test runs
# offscreen with the built kovview and kovtool reachable through the
# environment, so tests that start the programs need no search of their own.
function(kov_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(env
    "QT_QPA_PLATFORM=offscreen"
    "KOV_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    "KOV_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp:print_suppressions=0"
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0")
  # The environment goes in front of the command through env(1): a list given
  # as the ENVIRONMENT property is split apart by gtest_discover_tests, so all
  # but its first variable would be lost.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "env;${env}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120)
endfunction()
