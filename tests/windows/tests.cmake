# Tests: windows.
valdoro_gtest(test_run_test WINDOWS SOURCES windows/test_run_test.cpp)
valdoro_gtest(capability_report_window_test WINDOWS SOURCES windows/capability_report_window_test.cpp)
