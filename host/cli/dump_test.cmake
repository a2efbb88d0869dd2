# velarion-host dump against its expected output: the catalogue document
# dumps to catalogue.dump.json, and dumping that again changes nothing.
#   cmake -DHOST=velarion-host -DDOCS=testdata/documents -DWORK=dir -P dump_test.cmake
file(MAKE_DIRECTORY ${WORK})
foreach(input catalogue.json catalogue.dump.json)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env VELARION_HOST_HOME=${WORK}/home ${HOST} dump ${DOCS}/${input}
    OUTPUT_FILE ${WORK}/${input}.out
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "velarion-host dump ${input} failed: ${result}")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/${input}.out ${DOCS}/catalogue.dump.json
    RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "velarion-host dump ${input} differs from catalogue.dump.json")
  endif()
endforeach()
