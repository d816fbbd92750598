# The movie target's seeds are made at build time by tools/moviegen, so that
# no binary is kept in the repository: in a fuzz build into the folder the
# fuzz runs grow their corpus in (work/fuzz_movie), elsewhere into
# fuzz/seeds/movie, which CTest replays.
if(TARGET moviegen)
  if(VN_FUZZ)
    set(movie_seeds ${PROJECT_BINARY_DIR}/work/fuzz_movie)
  else()
    set(movie_seeds ${PROJECT_BINARY_DIR}/fuzz/seeds/movie)
  endif()
  set(movie_stamp ${PROJECT_BINARY_DIR}/fuzz/movie_seeds.stamp)
  add_custom_command(OUTPUT ${movie_stamp}
    COMMAND moviegen seeds ${movie_seeds}
    COMMAND ${CMAKE_COMMAND} -E touch ${movie_stamp}
    DEPENDS moviegen
    COMMENT "Making the movie fuzz seeds"
    VERBATIM)
  add_custom_target(fuzz_seeds_movie ALL DEPENDS ${movie_stamp})
  if(NOT VN_FUZZ AND VN_TESTS)
    add_test(NAME fuzz_replay.movie COMMAND replay_movie ${movie_seeds})
  endif()
endif()
