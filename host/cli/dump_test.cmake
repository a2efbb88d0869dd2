# velarion-host dump against its expected output: the catalogue document
# dumps to catalogue.dump.json, and dumping that again changes nothing; a
# dump that cannot be read or written fails, saying why in one short line.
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

# Runs the command (velarion-host and its arguments) with standard output
# to out: it must end non-zero, saying what matches pattern.
function(expect_failure out pattern)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env VELARION_HOST_HOME=${WORK}/home ${ARGN}
    OUTPUT_FILE ${out}
    ERROR_VARIABLE said
    RESULT_VARIABLE result)
  string(LENGTH "${said}" length)
  if(result EQUAL 0 OR NOT said MATCHES "${pattern}" OR length GREATER 400)
    string(SUBSTRING "${said}" 0 400 said)
    message(FATAL_ERROR "${ARGN}: ended ${result}, said (${length} bytes): ${said}")
  endif()
endfunction()

expect_failure(/dev/full "cannot write the dump: No space" ${HOST} dump ${DOCS}/catalogue.json)
expect_failure(${WORK}/closed.out "cannot write the dump"
               sh -c "exec \"$0\" dump \"$1\" >&-" ${HOST} ${DOCS}/catalogue.json)
expect_failure(${WORK}/folder.out "is a folder, not a document" ${HOST} dump ${DOCS})
# A document cut off inside a long string: the message quotes only a little.
string(REPEAT "x" 1000000 long)
file(WRITE ${WORK}/cut.json "{\"spreads\": [{\"pages\": [], \"items\": [{\"name\": \"${long}")
expect_failure(${WORK}/cut.out "cut.json: not JSON: " ${HOST} dump ${WORK}/cut.json)
file(REMOVE ${WORK}/cut.json)
