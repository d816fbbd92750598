# The adventure scene's tests build their stories with the assembler's
# library.
if(TARGET test_screens)
  target_link_libraries(test_screens PRIVATE scrasm_core)
endif()
