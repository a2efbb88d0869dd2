# velarion-host run against one plug-in build: the palette opens at start-up
# complete, survives an interface event, closes on the host's hide request
# (hosts 8 and 7; host 6 has none), and the next run over the same
# preferences folder finds the palette as the first left it.
#   cmake -DHOST=velarion-host -DPLUGIN=velarion8.so -DWORK=dir -P run_test.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
include(${CMAKE_CURRENT_LIST_DIR}/plugin_run.cmake)
string(REGEX MATCH "[876]" ver ${leaf})
if(ver STREQUAL "6")
  set(afterHide open)
else()
  set(afterHide closed)
endif()

function(run name commands expected)
  run_plugin(${name} "${commands}")
  if(NOT out STREQUAL expected)
    message(FATAL_ERROR "velarion-host run ${leaf} (${name}) said:\n${out}\nexpected:\n${expected}")
  endif()
endfunction()

run(first "state\nstartup-complete\nstate\ninterface\nstate\nidle\nhide-palette\nstate\nquit\n"
    "started host ${ver}\npalette closed\npalette open\npalette open\npalette ${afterHide}\nstopped\n")
run(second "startup-complete\nstate\n"
    "started host ${ver}\npalette ${afterHide}\nstopped\n")
file(REMOVE_RECURSE ${WORK})
