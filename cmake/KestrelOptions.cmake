# Warnings, sanitizer configurations and the helper that registers a test program.
option(KESTREL_WERROR "Treat warnings as errors" OFF)

add_compile_options(-Wall -Wextra -Wpedantic)
# GCC 12 at -O2 and above reports out-of-bounds copies inside std::string and std::vector<std::string>
# that cannot happen (its known false positives); which sources it hits changes with inlining, so with
# precompiled headers and unity sources any file may be hit. Real out-of-bounds accesses are caught at
# run time by the asan configuration.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options(-Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
endif()
if(KESTREL_WERROR)
    add_compile_options(-Werror)
endif()

# asan: AddressSanitizer + UndefinedBehaviorSanitizer; tsan: ThreadSanitizer. -g1 keeps the line tables the
# reports need and drops the rest of the debug information (a third of the compile time of a Qt unit).
set(_asan_flags "-O1 -g1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined")
set(_tsan_flags "-O1 -g1 -fno-omit-frame-pointer -fsanitize=thread")
foreach(lang C CXX)
    set(CMAKE_${lang}_FLAGS_ASAN "${_asan_flags}" CACHE STRING "" FORCE)
    set(CMAKE_${lang}_FLAGS_TSAN "${_tsan_flags}" CACHE STRING "" FORCE)
endforeach()
foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_ASAN "-fsanitize=address,undefined" CACHE STRING "" FORCE)
    set(CMAKE_${kind}_LINKER_FLAGS_TSAN "-fsanitize=thread" CACHE STRING "" FORCE)
endforeach()

string(TOLOWER "${CMAKE_BUILD_TYPE}" KESTREL_BUILD_KIND)

# The linker: lld links the test programs, which pull in large static libraries, several times faster
# than the GNU linker (a tenth of the link time under the sanitizers, where the objects are largest).
option(KESTREL_LLD "Link with lld when it is installed" ON)
find_program(KESTREL_LLD_PROGRAM ld.lld)
if(KESTREL_LLD AND KESTREL_LLD_PROGRAM)
    add_link_options(-fuse-ld=lld)
endif()

# The test programs' own code is compiled without optimisation in every configuration but Debug: it only
# drives the libraries under test, which keep the configuration's optimisation (and sanitizers), and
# optimising the test sources (GoogleTest and QtTest macros in large functions) cost two fifths of their
# compile time. kestrel_precompile_headers gives test programs precompiled headers of their own.
if(KESTREL_BUILD_KIND MATCHES "^(release|asan|tsan|relwithdebinfo|minsizerel)$")
    set(KESTREL_TEST_CODE_OPTIONS -O0)
else()
    set(KESTREL_TEST_CODE_OPTIONS "")
endif()

# kestrel_test_program(TARGET): a program the tests run, built by the target test_programs.
function(kestrel_test_program target)
    set_property(GLOBAL APPEND PROPERTY KESTREL_TEST_PROGRAMS ${target})
endfunction()

# kestrel_add_test(NAME SOURCES... LIBS ... [QT] [ENV k=v ...] [LABELS ...])
# A GoogleTest program (or a QtTest one with QT) registered with CTest. Widget tests run offscreen.
function(kestrel_add_test name)
    cmake_parse_arguments(T "QT" "" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    kestrel_test_program(${name})
    set_target_properties(${name} PROPERTIES KESTREL_TEST_CODE ON)
    target_compile_options(${name} PRIVATE ${KESTREL_TEST_CODE_OPTIONS})
    # Test sources keep their fixtures in anonymous namespaces; included into a unity source, GCC
    # reports every test class derived from one (-Wsubobject-linkage). Test programs have few sources.
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    # Tests run from build/tests but load libraries from the program folder.
    set_target_properties(${name} PROPERTIES BUILD_RPATH "${CMAKE_BINARY_DIR}/bin")
    set(env "QT_QPA_PLATFORM=offscreen" "KESTREL_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
            "KESTREL_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
    # Threaded tests run under ThreadSanitizer with the suppressions for the uninstrumented libraries
    # (FFmpeg, ALSA, Qt) unless they name their own options.
    if("tsan" IN_LIST T_LABELS AND NOT T_ENV MATCHES "TSAN_OPTIONS=")
        list(APPEND env "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/playback/tsan.supp halt_on_error=1 second_deadlock_stack=1")
    endif()
    list(APPEND env ${T_ENV})
    if(T_QT)
        target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
    else()
        target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main ${T_LIBS})
    endif()
    # One CTest test per program: its cases report inside the program's own output.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" LABELS "${T_LABELS}" TIMEOUT 600)
endfunction()

# kestrel_add_bench(TOPIC SOURCES... LIBS ...): the program build/bin/bench-TOPIC.
function(kestrel_add_bench topic)
    cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(bench-${topic} ${B_SOURCES})
    target_link_libraries(bench-${topic} PRIVATE ${B_LIBS})
endfunction()
