# cmake -DINPUT=file -DOUTPUT=file.gz -P gzip_reproducibly.cmake: gzip at the best compression,
# with no name or time in the header, so that the same input gives the same bytes.
execute_process(COMMAND gzip -9 -n -c INPUT_FILE ${INPUT} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${INPUT}")
endif()
