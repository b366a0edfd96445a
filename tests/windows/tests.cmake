# Tests: windows.
valdoro_gtest(test_run_test WINDOWS SOURCES windows/test_run_test.cpp)
