# The main window: start-up, the mode catalogue and the capability report.
target_sources(valdoro_core PRIVATE
)
# The capability report.
target_sources(valdoro_core PRIVATE
  main_window/capability_report.cpp
  main_window/capability_report.h
  main_window/GetDDCaps.cpp
)
