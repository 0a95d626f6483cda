# SPDX-License-Identifier: MIT
# Runs COMMAND with ARGS (arguments separated by "|") in a fresh scratch directory and compares, byte for byte,
# EXPECTED with the file OUTPUT it wrote there, or with its standard output when OUTPUT is not
# given. Fails on a non-zero exit status.
string(MAKE_C_IDENTIFIER "${COMMAND}" id)
set(scratch ${CMAKE_CURRENT_BINARY_DIR}/scratch/${id})
string(REPLACE "|" ";" ARGS "${ARGS}")
file(REMOVE_RECURSE ${scratch})
file(MAKE_DIRECTORY ${scratch})
execute_process(COMMAND ${COMMAND} ${ARGS} WORKING_DIRECTORY ${scratch}
                OUTPUT_FILE ${scratch}/stdout.txt RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${COMMAND} exited with ${status}")
endif()
if(DEFINED OUTPUT)
  set(actual ${scratch}/${OUTPUT})
else()
  set(actual ${scratch}/stdout.txt)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${actual} ${EXPECTED} RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  file(READ ${actual} got)
  message(FATAL_ERROR "${actual} differs from ${EXPECTED}; got:\n${got}")
endif()
