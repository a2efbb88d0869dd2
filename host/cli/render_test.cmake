# velarion-host render on a small document: one well-formed SVG per page
# with its text runs (markup characters escaped), the picture that is there
# as an image and the one that is not as a placeholder, nothing of a hidden
# layer; a document that cannot be read or a folder that cannot be made fails
# in one line.
#   cmake -DHOST=velarion-host -DDOCS=testdata/documents -DCHECK=render_check.py -DWORK=dir -P render_test.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/home/Pics)
file(WRITE "${WORK}/home/Pics/shot one.png" "not really a picture")
file(WRITE ${WORK}/expected.json [=[
{
  "page-001.svg": {
    "texts": ["Tools & <Parts> \"new\"", "Café ", "12.50", " each"],
    "absent": ["Not shown"],
    "images": ["../home/Pics/shot%20one.png"],
    "placeholders": ["lost <1>.tif"]
  },
  "page-002.svg": {"texts": ["Rake", "9.99"]},
  "page-003.svg": {"texts": ["Grouped text"]}
}
]=])

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env VELARION_HOST_HOME=${WORK}/home ${HOST} render ${DOCS}/render.json --out ${WORK}/out
  OUTPUT_VARIABLE listed
  ERROR_VARIABLE said
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "velarion-host render failed (${result}): ${said}")
endif()
if(NOT listed MATCHES "page-001.svg\n.*page-003.svg\n$")
  message(FATAL_ERROR "velarion-host render listed: ${listed}")
endif()
execute_process(COMMAND python3 ${CHECK} ${WORK}/out ${WORK}/expected.json
                OUTPUT_VARIABLE problems RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "rendered pages: ${problems}")
endif()

# The command with standard output to out must end non-zero, saying what
# matches pattern in one short line.
function(expect_failure pattern)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env VELARION_HOST_HOME=${WORK}/home ${ARGN}
    OUTPUT_QUIET ERROR_VARIABLE said RESULT_VARIABLE result)
  string(LENGTH "${said}" length)
  if(result EQUAL 0 OR NOT said MATCHES "${pattern}" OR length GREATER 200)
    message(FATAL_ERROR "${ARGN}: ended ${result}, said: ${said}")
  endif()
endfunction()
expect_failure("cannot read" ${HOST} render ${WORK}/none.json --out ${WORK}/out2)
expect_failure("cannot make the folder" ${HOST} render ${DOCS}/render.json --out ${WORK}/home/Pics/shot\ one.png)
