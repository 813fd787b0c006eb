# recolta_add_test(<name> SOURCES ... [LIBS ...] [THREADS] [UI])
#   One GoogleTest executable, one CTest entry. THREADS: the test involves
#   threads and also runs under ThreadSanitizer. UI: needs Qt; skipped when
#   the build has no UI.
function(recolta_add_test name)
  cmake_parse_arguments(T "THREADS;UI" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT BUILD_TESTING)
    return()
  endif()
  if(T_UI AND NOT RECOLTA_WITH_UI)
    return()
  endif()
  if(RECOLTA_SANITIZE STREQUAL "thread" AND NOT T_THREADS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    RECOLTA_PROGRAM_FOLDER="${RECOLTA_PROGRAM_FOLDER}"
    RECOLTA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    RECOLTA_SCREENSHOT_DIR="${RECOLTA_SCREENSHOT_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set(labels "")
  if(T_THREADS)
    list(APPEND labels threads)
  endif()
  if(T_UI)
    list(APPEND labels ui)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT})
endfunction()

# recolta_add_test_support(<name> SOURCES ... [LIBS ...] [UI])
#   A static library of test helpers that other rooms' tests link; built only
#   with the tests. By convention <room>_test_support, built from the room's
#   testing/ folder, in namespace <room>::testing.
function(recolta_add_test_support name)
  cmake_parse_arguments(T "UI" "" "SOURCES;LIBS" ${ARGN})
  if(NOT BUILD_TESTING OR (T_UI AND NOT RECOLTA_WITH_UI))
    return()
  endif()
  add_library(${name} STATIC ${T_SOURCES})
  target_link_libraries(${name} PUBLIC ${T_LIBS} GTest::gtest)
  target_compile_definitions(${name} PRIVATE
    RECOLTA_PROGRAM_FOLDER="${RECOLTA_PROGRAM_FOLDER}"
    RECOLTA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    RECOLTA_SCREENSHOT_DIR="${RECOLTA_SCREENSHOT_DIR}")
endfunction()

# recolta_add_fuzzer(<name> SOURCES ... [LIBS ...] [RUNS n])
#   A libFuzzer target, run by CTest for a bounded number of inputs.
function(recolta_add_fuzzer name)
  cmake_parse_arguments(F "" "RUNS" "SOURCES;LIBS" ${ARGN})
  if(NOT RECOLTA_WITH_FUZZERS OR NOT BUILD_TESTING)
    return()
  endif()
  if(NOT F_RUNS)
    set(F_RUNS 200000)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name} -runs=${F_RUNS} -max_total_time=60)
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()

# recolta_room(<folder> [USES rooms...] [TESTS_USE rooms...])
#   Declares the next room up: RECOLTA_ROOM_ORDER lists the rooms in the
#   order of these calls, lowest first. USES names the rooms below whose
#   headers the room's files include; TESTS_USE the further rooms that only its
#   tests, test helpers, test data and fuzzers include. cmake/check_rooms.sh
#   reads these calls from the root CMakeLists.txt, one call per room, and
#   checks every include against them.
macro(recolta_room name)
  list(APPEND RECOLTA_ROOM_ORDER ${name})
endmacro()
