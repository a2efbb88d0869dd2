# velarion-host watch --once against one plug-in build: a control file in
# the batch folder names the catalogue's snapshot; the watcher runs it over
# the catalogue document with the catalogue's descriptor, deletes it, keeps
# its log beside it, and the document saved at the stop holds the data.
# A control file naming what is no snapshot is served as well, with its
# refusal in its log and the file it names untouched.
#   cmake -DHOST=velarion-host -DPLUGIN=velarion8.so -DCATALOGUE=dir -DWORK=dir -P watch_test.cmake
file(REMOVE_RECURSE ${WORK})
set(batch ${WORK}/home/Host/Velarion/batch)
file(MAKE_DIRECTORY ${WORK}/set ${WORK}/data ${batch})
foreach(name Catalogue.dd "(Price Styles)" "(Vextil Initialization)")
  file(COPY "${CATALOGUE}/${name}" DESTINATION ${WORK}/set)
endforeach()
file(COPY ${CATALOGUE}/Catalogue.txt DESTINATION ${WORK}/data)
file(WRITE ${WORK}/data/notes.dd "not a snapshot")
# Windows paths of the Linux files, as the stand-in names them (Z: is the root).
string(REPLACE "/" "\\" snapshot "Z:${WORK}/data/Catalogue.txt")
string(REPLACE "/" "\\" notes "Z:${WORK}/data/notes.dd")
file(WRITE ${batch}/job.vbc "Catalogue job\r\n${snapshot}\r\n")
file(WRITE ${batch}/bad.vbc "\r${notes}\r")
get_filename_component(leaf ${PLUGIN} NAME)

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env VELARION_HOST_HOME=${WORK}/home
          ${HOST} watch ${PLUGIN} --once --document ${CATALOGUE}/catalogue.json
          --descriptor ${WORK}/set/Catalogue.dd --save ${WORK}/after.json
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  RESULT_VARIABLE result
  TIMEOUT 60)
if(NOT result EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "velarion-host watch ${leaf} failed: ${result}\n${err}\n${out}")
endif()
foreach(piece "watching " "served bad.vbc\n" "served job.vbc\n" "stopped\n")
  string(FIND "${out}" "${piece}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "velarion-host watch ${leaf}: no \"${piece}\" in:\n${out}")
  endif()
endforeach()
foreach(name job.vbc bad.vbc)
  if(EXISTS ${batch}/${name})
    message(FATAL_ERROR "velarion-host watch ${leaf}: ${name} was not deleted")
  endif()
endforeach()
file(READ ${batch}/job.log jobLog)
file(READ ${batch}/bad.log badLog)
if(NOT jobLog MATCHES "Starting session [^B]+Batch update document from data" OR jobLog MATCHES "Fatal error")
  message(FATAL_ERROR "velarion-host watch ${leaf}: job.log:\n${jobLog}")
endif()
if(NOT badLog MATCHES "Fatal error: Opening the given batch data file .*notes.dd.* failed \\(error #-37\\)")
  message(FATAL_ERROR "velarion-host watch ${leaf}: bad.log:\n${badLog}")
endif()
file(READ ${WORK}/data/notes.dd notesAfter)
file(READ ${CATALOGUE}/Catalogue.txt snapshotBefore)
file(READ ${WORK}/data/Catalogue.txt snapshotAfter)
if(NOT notesAfter STREQUAL "not a snapshot" OR NOT snapshotAfter STREQUAL snapshotBefore)
  message(FATAL_ERROR "velarion-host watch ${leaf}: a file the batch named was changed")
endif()
file(READ ${CATALOGUE}/catalogue.json before)
file(READ ${WORK}/after.json after)
if(after STREQUAL before OR NOT after MATCHES "Garden chair")
  message(FATAL_ERROR "velarion-host watch ${leaf}: the document was not updated:\n${after}")
endif()
file(REMOVE_RECURSE ${WORK})
