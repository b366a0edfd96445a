# Tests: windows on Qt's offscreen platform with the scripted driver.
valdoro_gtest(main_window_test WINDOWS SOURCES windows/main_window_test.cpp)
valdoro_gtest(capability_report_window_test WINDOWS SOURCES windows/capability_report_window_test.cpp)
valdoro_gtest(test_run_test WINDOWS SOURCES windows/test_run_test.cpp)
valdoro_gtest(test_run_lifecycle_test WINDOWS SOURCES windows/test_run_lifecycle_test.cpp)
