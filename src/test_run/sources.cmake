# The full-screen test run the main window's button starts, and its key window.
target_sources(valdoro_core PRIVATE
  test_run/test_run.cpp
  test_run/frmDummy.cpp
  test_run/frmDummy.h
  test_run/test_run_fields.h
)
