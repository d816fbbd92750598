# The main window on a real X server: the XvfbGameForm tests of test_game,
# run under xvfb-run at 1920 x 1080 with SDL's software renderer, its dummy
# audio and message boxes that only log (nobody is there to click them).
# Without xvfb-run the same entry runs them where they find no display, and
# they skip.
find_program(VN_XVFB_RUN xvfb-run)
if(VN_XVFB_RUN)
  set(vn_game_xvfb_command ${PROJECT_SOURCE_DIR}/tools/xvfb-test 1920x1080x24)
else()
  set(vn_game_xvfb_command "")
endif()
add_test(NAME game_xvfb
  COMMAND ${vn_game_xvfb_command} $<TARGET_FILE:test_game> --gtest_filter=XvfbGameForm.*)
# The X11 driver keeps a few small blocks of the X extension libraries it
# loads; the leak check of the window's own code runs in the headless tests.
set_tests_properties(game_xvfb PROPERTIES
  ENVIRONMENT "VN_XVFB_TESTS=1;SDL_RENDER_DRIVER=software;SDL_AUDIODRIVER=dummy;VN_MSGBOX=log;UBSAN_OPTIONS=print_stacktrace=1;ASAN_OPTIONS=detect_leaks=0:strict_string_checks=1"
  SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
  TIMEOUT 300)
