# cmake -DINPUT=file -DOUTPUT=file.gz -P gzip.cmake
# Compresses the way Debian expects documentation to be compressed: best compression, and no name or time
# stamp in the header, so the same input always gives the same bytes.
execute_process(COMMAND gzip -9 -n -c INPUT_FILE ${INPUT} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "gzip ${INPUT}: ${status}")
endif()
