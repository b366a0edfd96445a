# Tests: windows on Qt's offscreen platform with the scripted driver.
valdoro_gtest(main_window_test WINDOWS SOURCES windows/main_window_test.cpp)
valdoro_gtest(capability_report_window_test WINDOWS SOURCES windows/capability_report_window_test.cpp)
valdoro_gtest(test_run_test WINDOWS SOURCES windows/test_run_test.cpp)
# The report for standard output and the clipboard, read from the filled window.
find_package(Qt6 REQUIRED COMPONENTS Test)
valdoro_gtest(report_output_test WINDOWS SOURCES windows/report_output_test.cpp)
target_link_libraries(report_output_test PRIVATE Qt6::Test)
valdoro_gtest(test_run_lifecycle_test WINDOWS SOURCES windows/test_run_lifecycle_test.cpp)
# valdoro --test: the button's run for each mode, its end by a key or the time, a mode that fails, the mode list.
valdoro_gtest(mode_tests_test WINDOWS SOURCES windows/mode_tests_test.cpp)
valdoro_gtest(frame_plot_test WINDOWS SOURCES windows/frame_plot_test.cpp)
# Its runs read backdrop.bmp from beside the executable, as the program's do.
add_dependencies(mode_tests_test backdrop)
add_custom_command(TARGET mode_tests_test POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_BINARY_DIR}/src/backdrop.bmp $<TARGET_FILE_DIR:mode_tests_test>/backdrop.bmp
  VERBATIM)
# The mode details' label under each sans-serif font the tests know, each preferred in turn by a fontconfig
# file of the test's own.
add_executable(details_font_test windows/details_font_test.cpp)
target_link_libraries(details_font_test PRIVATE valdoro_scripted GTest::gtest)
foreach(font "DejaVu Sans" "Noto Sans")
  string(REPLACE " " "_" name "details_font_${font}")
  add_test(NAME ${name} COMMAND details_font_test ${font})
  set_tests_properties(${name} PROPERTIES LABELS windows SKIP_RETURN_CODE 77 ENVIRONMENT "${VALDORO_TEST_ENV}")
endforeach()
