# A full disk under a spreadsheet (XLSX and CSV), as under a PDF: one message in
# Portuguese naming the file and the cause, nothing of a library's own on stderr. The disk is a small tmpfs filled up, mounted in a private mount
# namespace (unshare), so nothing outside the test sees it.
# Arguments: -DR20=<r20> -DDIR=<work dir>
include(${CMAKE_CURRENT_LIST_DIR}/fixture.cmake)
execute_process(COMMAND unshare --user --map-root-user --mount true RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(NOT rc EQUAL 0)
  message("SKIP: no private mount namespace here (unshare)")
  return()
endif()
file(MAKE_DIRECTORY "${DIR}/cheio")
foreach(out r20.xlsx r20.csv r20.pdf)
  execute_process(
    COMMAND unshare --user --map-root-user --mount sh -c
            "mount -t tmpfs -o size=256k tmpfs \"$0\" && (cat /dev/zero > \"$0/enche\" 2>/dev/null; true) && exec \"$1\" pdf --quiet --output \"$0/$2\""
            "${DIR}/cheio" "${R20}" "${out}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE outText ERROR_VARIABLE err)
  string(STRIP "${err}" err)
  # The CSV's two files: the one whose write failed first is named.
  string(REPLACE ".csv" "_entradas.csv" companion "${out}")
  set(ok FALSE)
  foreach(name ${out} ${companion})
    string(FIND "${err}" "Não foi possível gravar o arquivo ${DIR}/cheio/${name}: não há espaço livre no disco" at)
    if(at GREATER_EQUAL 0)
      set(ok TRUE)
    endif()
  endforeach()
  if(rc EQUAL 0 OR NOT ok OR err MATCHES "\n" OR err MATCHES "ERROR|Zip|ZIP|No space")
    message(FATAL_ERROR "${out}: status ${rc}, stderr:\n${err}\nexpected one line naming the file and the full disk")
  endif()
endforeach()
file(REMOVE_RECURSE "${DIR}")
