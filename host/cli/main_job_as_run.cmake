# The main job as ./velarion runs it (examples/main_job.sh): its summary
# shows the links treated and no error, the document is saved, and the
# example itself is left as committed; its pages rendered.
#   cmake -DHOST=velarion-host -DSCRIPT=examples/main_job.sh -DWORK=dir -P main_job_as_run.cmake
file(REMOVE_RECURSE ${WORK})
get_filename_component(example ${SCRIPT} DIRECTORY)
file(READ ${example}/catalogue/Catalogue.json committed)
execute_process(COMMAND ${SCRIPT} ${HOST} ${WORK}/out
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "${SCRIPT} failed: ${result}\n${err}\n${out}")
endif()
if(NOT out MATCHES "links treated: 258\n" OR NOT out MATCHES "messages: 0 fatal, 0 errors, 0 warnings")
  message(FATAL_ERROR "the main job's summary is not as expected:\n${out}")
endif()
file(READ ${WORK}/out/Catalogue.json saved)
file(READ ${example}/catalogue/Catalogue.json after)
if(saved STREQUAL committed OR NOT after STREQUAL committed)
  message(FATAL_ERROR "the copy was not updated, or the example was changed")
endif()
file(GLOB pages ${WORK}/out/pages/*.svg)
if(NOT out MATCHES "pages:    ${WORK}/out/pages" OR NOT pages)
  message(FATAL_ERROR "no rendered page in ${WORK}/out/pages:\n${out}")
endif()
file(REMOVE_RECURSE ${WORK})
