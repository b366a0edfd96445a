# The main window: start-up, the mode catalogue and the capability report.
target_sources(valdoro_core PRIVATE
)
