# The script tests build their scripts with the assembler's library, and
# run its command line.
if(TARGET test_script)
  target_link_libraries(test_script PRIVATE scrasm_core)
  add_dependencies(test_script scrasm)
endif()
