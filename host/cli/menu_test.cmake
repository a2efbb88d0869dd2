# velarion-host run against one plug-in build, as a user works its menu: a
# document and a data descriptor chosen in the file dialog, a snapshot
# opened and closed, a toggle; the menu read back in each state, and the
# next run over the same preferences folder starts with that descriptor.
#   cmake -DHOST=velarion-host -DPLUGIN=velarion8.so -DDOC=doc.json -DWORK=dir -P menu_test.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/set ${WORK}/data)
file(WRITE ${WORK}/set/Cat.dd "\tID[K]\tTitle\r\nA\t1\t2\r\nB\t1\t3\r\n")
file(WRITE ${WORK}/data/items.tsv "K1\tFirst\tOne\r\nK2\tSecond\tTwo\r\n")
include(${CMAKE_CURRENT_LIST_DIR}/plugin_run.cmake)

# Each expected piece must come in the output, in this order.
function(expect name)
  set(rest "${out}")
  foreach(piece ${ARGN})
    string(FIND "${rest}" "${piece}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "velarion-host run ${leaf} (${name}): missing or out of order:\n${piece}\nin:\n${out}")
    endif()
    string(LENGTH "${piece}" n)
    math(EXPR at "${at} + ${n}")
    string(SUBSTRING "${rest}" ${at} -1 rest)
  endforeach()
endfunction()

run_plugin(first "menu-tree
document ${DOC}
file ${WORK}/set/Cat.dd
menu Velarion/Select Data Descriptor...
file ${WORK}/data/items.tsv
menu Velarion/Open Data File...
menu Velarion/Ignore Pictures
menu-tree
menu Velarion/Close Data File
menu Velarion/Select Data Descriptor Map/B
menu-tree
quit
")
expect(first
  "  Update Document... [disabled]\n"
  "  Select Data Descriptor Map\n    Default [checked]\n    A\n    B\n"
  "  Ignore Pictures [checked]\n"
  "  Update Document...\n"
  "  Open Data File... [checked]\n  Close Data File\n"
  "    Default\n    A\n    B [checked]\n"
  "  Open Data File...\n  Close Data File [disabled]\n"
  "stopped\n")
run_plugin(second "document ${DOC}
menu-tree
quit
")
expect(second
  "  Select Data Descriptor Map\n    Default\n    A\n    B [checked]\n"
  "  Ignore Pictures [checked]\n"
  "  Update Document...\n")
file(REMOVE_RECURSE ${WORK})
