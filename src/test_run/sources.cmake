# The full-screen test run and its key window.
target_sources(valdoro_core PRIVATE
)
