# valdoro --test: the test run of each requested mode, measured, and its results.
target_sources(valdoro_core PRIVATE
  mode_tests/mode_tests.cpp
  mode_tests/mode_tests.h
  mode_tests/measured_driver.cpp
  mode_tests/measured_driver.h
  mode_tests/measurement.cpp
  mode_tests/measurement.h
  mode_tests/mode_request.cpp
  mode_tests/mode_request.h
  mode_tests/monitor_note.cpp
  mode_tests/monitor_note.h
  mode_tests/progress.cpp
  mode_tests/progress.h
  mode_tests/frame_files.cpp
  mode_tests/frame_files.h
)
