# The program's tests start the built program itself.
add_dependencies(test_app veldatrial)
# Its real backend on an X server: the Xvfb test of test_app under
# tools/xvfb-test, with SDL's software renderer, its dummy audio and message
# boxes that only log. Without xvfb-run it skips.
find_program(VN_XVFB_RUN xvfb-run)
if(VN_XVFB_RUN)
  set(vn_app_xvfb_command ${PROJECT_SOURCE_DIR}/tools/xvfb-test 1920x1080x24)
else()
  set(vn_app_xvfb_command "")
endif()
add_test(NAME app_xvfb
  COMMAND ${vn_app_xvfb_command} $<TARGET_FILE:test_app> --gtest_filter=ProgramTest.Xvfb*)
set_tests_properties(app_xvfb PROPERTIES
  ENVIRONMENT "VN_XVFB_TESTS=1;SDL_RENDER_DRIVER=software;SDL_AUDIODRIVER=dummy;VN_MSGBOX=log;UBSAN_OPTIONS=print_stacktrace=1;ASAN_OPTIONS=detect_leaks=0:strict_string_checks=1"
  SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
  TIMEOUT 300)
# The closing run plays the demo game that the `demo` target makes.
add_dependencies(test_app demo)
target_compile_definitions(test_app PRIVATE VN_DEMO_DIR="${PROJECT_BINARY_DIR}/demo"
  VN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
target_link_libraries(test_app PRIVATE scrasm_core)
# The demo's data is the same, byte for byte, when made again.
add_test(NAME demo_same_bytes
  COMMAND ${CMAKE_COMMAND} -DMKDEMO=$<TARGET_FILE:mkdemo> -DPAKTOOL=$<TARGET_FILE:paktool>
          -DSTAGE=${PROJECT_BINARY_DIR}/demo-stage -DDEMO=${PROJECT_BINARY_DIR}/demo
          -DOUT=${CMAKE_CURRENT_BINARY_DIR}/demo-again -P ${PROJECT_SOURCE_DIR}/tools/mkdemo/SameBytes.cmake)
set_tests_properties(demo_same_bytes PROPERTIES ENVIRONMENT "${VN_TEST_ENVIRONMENT}" TIMEOUT 300)
# The demo's play-through paths on the real backend under Xvfb, compared with
# their headless runs: the DemoPlayXvfb tests of test_app. Without xvfb-run
# they find no X server and skip.
if(VN_XVFB_RUN)
  set(vn_demo_xvfb_command ${PROJECT_SOURCE_DIR}/tools/xvfb-test 1280x1024x24)
else()
  set(vn_demo_xvfb_command "")
endif()
add_test(NAME app_demo_xvfb
  COMMAND ${vn_demo_xvfb_command} $<TARGET_FILE:test_app> --gtest_filter=DemoPlayXvfb.*)
# It plays on the real clock, so it runs alone: on a machine busy with the
# rest of the suite a sanitizer build's start-up can outlast the script's
# wait for the window. The start and stop steps go to its log.
set_tests_properties(app_demo_xvfb PROPERTIES
  ENVIRONMENT "VN_XVFB_TESTS=1;SDL_RENDER_DRIVER=software;SDL_AUDIODRIVER=dummy;VN_MSGBOX=log;VN_TRACE_STEPS=1;UBSAN_OPTIONS=print_stacktrace=1;ASAN_OPTIONS=detect_leaks=0:strict_string_checks=1"
  SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
  RUN_SERIAL TRUE
  TIMEOUT 600)
