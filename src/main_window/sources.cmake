# The main window: start-up, the mode catalogue and the capability report.
target_sources(valdoro_core PRIVATE
  main_window/accessibility.cpp
  main_window/accessibility.h
  main_window/display_mode_entry.h
  main_window/fatal_error.cpp
  main_window/fatal_error.h
  main_window/fit_font.h
  main_window/frmMain.cpp
  main_window/frmMain.h
  main_window/frmMain_texts.h
  main_window/icon.cpp
  main_window/icon.h
  main_window/message_line.cpp
  main_window/message_line.h
  main_window/mode_catalogue.cpp
  main_window/mode_catalogue.h
  main_window/program_folder.cpp
  main_window/program_folder.h
  main_window/toolkit_start.cpp
  main_window/toolkit_start.h
  main_window/twips.h
)
# The capability report.
target_sources(valdoro_core PRIVATE
  main_window/capability_report.cpp
  main_window/capability_report.h
  main_window/GetDDCaps.cpp
)
# The report for standard output and the clipboard.
target_sources(valdoro_core PRIVATE
  main_window/monitor_report.cpp
  main_window/monitor_report.h
  main_window/report_output.cpp
  main_window/report_output.h
)
