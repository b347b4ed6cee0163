# cmake -DRUNNER=<wine> -DPACKER=<packDocument.exe> -DPAGE=<cv.html> -DOUTPUT=<file>
#       -DEXPECTED=<the Linux packer's output> -P same_packing.cmake
# The Windows packer packs the page into the same bytes as the Linux one.
file(REMOVE ${OUTPUT})
execute_process(COMMAND ${RUNNER} ${PACKER} ${PAGE} ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PACKER} failed: ${status}")
endif()
if(NOT EXISTS ${OUTPUT})
  message(FATAL_ERROR "${PACKER} wrote no ${OUTPUT}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${EXPECTED}
                RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "${OUTPUT} differs from ${EXPECTED}")
endif()
