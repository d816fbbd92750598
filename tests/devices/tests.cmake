# The display device on a real X server: the XvfbDisplay tests of
# test_devices, run under xvfb-run at 1920 x 1080 with SDL's software
# renderer (exact pixels). Without xvfb-run the same entry runs them where
# they find no display, and they skip.
find_program(VN_XVFB_RUN xvfb-run)
if(VN_XVFB_RUN)
  set(vn_xvfb_command ${PROJECT_SOURCE_DIR}/tools/xvfb-test 1920x1080x24)
else()
  set(vn_xvfb_command "")
endif()
add_test(NAME devices_xvfb
  COMMAND ${vn_xvfb_command} $<TARGET_FILE:test_devices> --gtest_filter=XvfbDisplay.*)
# The X11 driver loads and unloads X extension libraries that keep a few
# small blocks each time; the leak check of the display's own code runs in
# the dummy-driver tests of the same program.
set_tests_properties(devices_xvfb PROPERTIES
  ENVIRONMENT "VN_XVFB_TESTS=1;SDL_RENDER_DRIVER=software;UBSAN_OPTIONS=print_stacktrace=1;ASAN_OPTIONS=detect_leaks=0:strict_string_checks=1"
  SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
  TIMEOUT 300)
