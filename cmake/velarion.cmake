# Helpers shared by the build: the plug-in folders, the three builds, tests.

set(VY_PLUGIN_DIRS support data tags links shell host7 host6)

# Sources of a plug-in folder (tests excluded).
function(velarion_folder_sources dir out)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "_test\\.cpp$")
  list(FILTER srcs EXCLUDE REGEX "_fuzz\\.cpp$")
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# velarion<ver>_core: the static library the tests link; velarion<ver>: the
# shared library the host loads, exporting XTActivateCallback alone.
function(velarion_add_build ver)
  set(all)
  foreach(dir ${VY_PLUGIN_DIRS})
    velarion_folder_sources(${dir} srcs)
    list(APPEND all ${srcs})
  endforeach()
  add_library(velarion${ver}_core STATIC ${all} ${VY_GENERATED_RESOURCES})
  target_include_directories(velarion${ver}_core PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_definitions(velarion${ver}_core PUBLIC VY_HOST=${ver})
  # The plug-in is plain procedural C++: nothing throws and nothing asks a
  # type at run time, so neither is compiled in (the stand-in and tests are
  # normal C++).
  target_compile_options(velarion${ver}_core PRIVATE -fvisibility=hidden -fno-exceptions -fno-rtti)
  target_link_libraries(velarion${ver}_core PUBLIC odbc)

  add_library(velarion${ver} SHARED ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  target_link_libraries(velarion${ver} PRIVATE
    -Wl,--whole-archive velarion${ver}_core -Wl,--no-whole-archive)
  target_link_options(velarion${ver} PRIVATE
    -Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/exports.map)
  set_target_properties(velarion${ver} PROPERTIES PREFIX "" OUTPUT_NAME "velarion${ver}")
endfunction()

# One test binary per folder per build: the plug-in folders' *_test.cpp files
# (of the folders named after the build, or of all) linked with the build's
# static library and the stand-in.
function(velarion_add_tests ver)
  set(dirs ${VY_PLUGIN_DIRS})
  if(ARGN)
    set(dirs ${ARGN})
  endif()
  foreach(dir ${dirs})
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*_test.cpp)
    if(tests)
      set(name ${dir}_tests${ver})
      add_executable(${name} ${tests})
      target_link_libraries(${name} PRIVATE velarion${ver}_core velarion_testkit GTest::gtest_main)
      target_compile_definitions(${name} PRIVATE VY_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
      target_precompile_headers(${name} REUSE_FROM velarion_testkit)
      if(dir STREQUAL "data")
        target_link_libraries(${name} PRIVATE sqlite3)  # the ODBC tests make their databases
        # ... and check a PostgreSQL server through its own client.
        target_include_directories(${name} PRIVATE /usr/include/postgresql)
        target_link_libraries(${name} PRIVATE pq)
      endif()
      add_test(NAME ${name} COMMAND ${name})
      set_tests_properties(${name} PROPERTIES TIMEOUT 600)
    endif()
  endforeach()
endfunction()
