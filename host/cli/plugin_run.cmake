# What the velarion-host run tests share: one run of the program over a
# script of commands, with the preferences folder under WORK/home. Sets
# out in the caller; a failed run (non-zero exit, anything on stderr) fails
# the test. Needs HOST, PLUGIN and WORK.
get_filename_component(leaf ${PLUGIN} NAME)

function(run_plugin name commands)
  file(WRITE ${WORK}/${name}.in "${commands}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env VELARION_HOST_HOME=${WORK}/home ${HOST} run ${PLUGIN}
    INPUT_FILE ${WORK}/${name}.in
    OUTPUT_VARIABLE run_out
    ERROR_VARIABLE err
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "velarion-host run ${leaf} (${name}) failed: ${result}\n${err}\n${run_out}")
  endif()
  set(out "${run_out}" PARENT_SCOPE)
endfunction()
