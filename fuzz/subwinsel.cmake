# The sub-window target builds its data folder with the tests' generators,
# which name their neighbours from the tests' folder.
foreach(t IN ITEMS fuzz_subwinsel replay_subwinsel)
  if(TARGET ${t})
    target_include_directories(${t} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  endif()
endforeach()
