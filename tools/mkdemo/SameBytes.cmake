# Makes the demo's data a second time and compares it, file by file and
# archive by archive, with what the `demo` target made: the output must be
# the same on every run.
#   cmake -DMKDEMO=... -DPAKTOOL=... -DSTAGE=... -DDEMO=... -DOUT=... -P SameBytes.cmake
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${MKDEMO} ${OUT} RESULT_VARIABLE made ERROR_QUIET)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "mkdemo ${OUT} failed (${made})")
endif()
file(GLOB_RECURSE first RELATIVE ${STAGE} ${STAGE}/*)
file(GLOB_RECURSE second RELATIVE ${OUT} ${OUT}/*)
if(NOT first STREQUAL second)
  message(FATAL_ERROR "the two runs wrote different files")
endif()
foreach(name IN LISTS first)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${STAGE}/${name} ${OUT}/${name}
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${name} differs between two runs")
  endif()
endforeach()
foreach(pack Trial TrScr EvSE EvBG EvCG)
  execute_process(COMMAND ${PAKTOOL} create ${OUT}/${pack}.pak ${OUT}/${pack}_Pak
                  RESULT_VARIABLE packed OUTPUT_QUIET)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${DEMO}/${pack}.pak ${OUT}/${pack}.pak
                  RESULT_VARIABLE differ)
  if(NOT packed EQUAL 0 OR NOT differ EQUAL 0)
    message(FATAL_ERROR "${pack}.pak differs between two runs")
  endif()
endforeach()
file(REMOVE_RECURSE ${OUT})
message(STATUS "the demo data is the same on a second run")
