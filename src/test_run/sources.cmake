# The full-screen test run and its key window; --test's runs of it, measured.
target_sources(valdoro_core PRIVATE
  test_run/test_run.cpp
  test_run/frmDummy.cpp
  test_run/frmDummy.h
  test_run/test_run_fields.h
  test_run/measured_driver.cpp
  test_run/measured_driver.h
  test_run/measurement.cpp
  test_run/measurement.h
  test_run/monitor_note.cpp
  test_run/monitor_note.h
  test_run/mode_request.cpp
  test_run/mode_request.h
  test_run/mode_tests.cpp
  test_run/mode_tests.h
  test_run/progress.cpp
  test_run/progress.h
  test_run/frame_files.cpp
  test_run/frame_files.h
)
