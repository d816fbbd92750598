# The target draws on the sub-window unit's generated test data, whose
# headers include their neighbours as "support/...".
foreach(t fuzz_textwindows replay_textwindows)
  if(TARGET ${t})
    target_include_directories(${t} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  endif()
endforeach()
