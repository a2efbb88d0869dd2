# velarion-host's main job on a copy of examples/catalogue with one plug-in
# build: Update Document gives the expected document, Update Data writes
# its values back into a copy of the snapshot and Create Data makes a new
# one, byte for byte; bad arguments are one line and a non-zero exit.
# Each job gets a host folder of its own, as ./velarion gives it.
#   cmake -DHOST=velarion-host -DPLUGIN=velarion8.so -DEXAMPLE=examples/catalogue
#         -DEXPECTED=testdata/main_job -DWORK=dir -P main_job_test.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${EXAMPLE}/ DESTINATION ${WORK})
get_filename_component(leaf ${PLUGIN} NAME)
string(REGEX MATCH "[876]" ver ${leaf})
set(set "${WORK}/Catalogue Set")

# The pictures are found in the set folder: the document and the data name
# them by their Windows path (Z: is the Linux root).
string(REPLACE "/" "\\" pictures "Z:${set}/Pictures")
string(REPLACE "/" "\\\\" picturesJson "Z:${set}/Pictures")

function(job name)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env VELARION_HOST_HOME=${WORK}/home-${name} ${HOST} ${ARGN} --plugin ${PLUGIN}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "velarion-host ${ARGN} (${leaf}) failed: ${result}\n${err}\n${out}")
  endif()
  foreach(piece "links treated: " "messages: 0 fatal, 0 errors, 0 warnings")
    string(FIND "${out}" "${piece}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "velarion-host ${name} (${leaf}): no \"${piece}\" in:\n${out}")
    endif()
  endforeach()
endfunction()

function(expect_file path expected placeholder)
  file(READ ${path} got)
  file(READ ${EXPECTED}/${expected} want)
  string(REPLACE "@PICTURES@" "${placeholder}" want "${want}")
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "${path} (${leaf}) is not as ${EXPECTED}/${expected}")
  endif()
endfunction()

set(common --set "${set}" --descriptor Catalogue.dd)
job(update-document update-document ${WORK}/Catalogue.json ${common} --snapshot ${WORK}/Products.txt
    --out ${WORK}/updated.json)
if(ver STREQUAL "6")
  expect_file(${WORK}/updated.json after_update_document6.json "${picturesJson}")
else()
  expect_file(${WORK}/updated.json after_update_document.json "${picturesJson}")
endif()
file(READ ${EXAMPLE}/Products.txt original)
file(READ ${WORK}/Products.txt read)
if(NOT read STREQUAL original)
  message(FATAL_ERROR "Update Document (${leaf}) changed the snapshot")
endif()

file(COPY_FILE ${WORK}/Products.txt ${WORK}/written.txt)
job(update-data update-data ${WORK}/updated.json ${common} --snapshot ${WORK}/written.txt)
expect_file(${WORK}/written.txt after_update_data.txt "${pictures}")
job(create-data create-data ${WORK}/updated.json ${common} --snapshot ${WORK}/created.txt)
expect_file(${WORK}/created.txt after_create_data.txt "${pictures}")

# Wrong arguments: one clear line, a non-zero exit, and a password in what
# is named never shown.
foreach(case
    "update-document;${WORK}/updated.json;--set;${set};--descriptor;Nope.dd;--snapshot;${WORK}/Products.txt"
    "update-document;${WORK}/updated.json;--set;${set};--descriptor;Catalogue.dd;--snapshot;${WORK}/Products.txt;--map;Nope"
    "update-document;${WORK}/updated.json;--set;${set};--descriptor;DSN=x\;PWD=hush.dd;--snapshot;${WORK}/Products.txt"
    "update-document;${WORK}/updated.json;--descriptor;Catalogue.dd"
    "update-document;${WORK}/updated.json;--set;${set};--descriptor;Catalogue.dd;--odbc"
    "update-data")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env VELARION_HOST_HOME=${WORK}/home-bad ${HOST} ${case} --plugin ${PLUGIN}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
  string(REGEX MATCHALL "\n" lines "${err}")
  list(LENGTH lines count)
  if(result EQUAL 0 OR count EQUAL 0 OR err MATCHES "hush")
    message(FATAL_ERROR "velarion-host ${case} (${leaf}): ${result}\n${err}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
