# The display driver layer: the DirectDraw-shaped interface and its X11 implementation, by concern.

# The monitor's own description (EDID) and what it says of a mode: pure functions over bytes, no X.
add_library(valdoro_monitor STATIC
  display_driver/monitor/edid.cpp
  display_driver/monitor/edid.h
  display_driver/monitor/mode_fit.cpp
  display_driver/monitor/mode_fit.h
  display_driver/monitor/pnp_ids.cpp
  display_driver/monitor/pnp_ids.h
)
set_target_properties(valdoro_monitor PROPERTIES AUTOMOC OFF POSITION_INDEPENDENT_CODE ON)
target_include_directories(valdoro_monitor PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

# What sets and restores modes, built without the toolkit: the driver and the mode watchdog process (the
# same executable in its other role) use it.
add_library(valdoro_x11_base STATIC
  display_driver/dd_error.h
  display_driver/x11/base/connection.h
  display_driver/x11/base/describe_connection.cpp
  display_driver/x11/base/pending_reply.h
  display_driver/x11/base/render_format.h
  display_driver/x11/base/private_connection.cpp
  display_driver/x11/base/private_connection.h
  display_driver/x11/base/x_error.cpp
  display_driver/x11/base/x_error.h
  display_driver/x11/base/xwayland.cpp
  display_driver/x11/base/xwayland.h
  display_driver/x11/modes/mode_set.cpp
  display_driver/x11/modes/mode_set.h
  display_driver/x11/modes/modes.cpp
  display_driver/x11/modes/modes.h
  display_driver/x11/modes/monitor_property.cpp
  display_driver/x11/modes/monitor_property.h
  display_driver/x11/modes/placement.cpp
  display_driver/x11/modes/placement.h
  display_driver/x11/modes/screen_layout.cpp
  display_driver/x11/modes/screen_layout.h
  display_driver/x11/run/watchdog_process.cpp
  display_driver/x11/run/watchdog_process.h
  display_driver/x11/run/watchdog_protocol.cpp
  display_driver/x11/run/watchdog_protocol.h
)
set_target_properties(valdoro_x11_base PROPERTIES AUTOMOC OFF POSITION_INDEPENDENT_CODE ON)
target_include_directories(valdoro_x11_base PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(valdoro_x11_base PUBLIC valdoro_xcb valdoro_monitor)
target_link_libraries(valdoro_core PUBLIC valdoro_x11_base)

# The interface, the emergency restore, the display's holds and the stop signals, the root object and the
# toolkit's connection.
target_sources(valdoro_core PRIVATE
  display_driver/directdraw.h
  display_driver/display_hold.cpp
  display_driver/display_hold.h
  display_driver/emergency_restore.cpp
  display_driver/emergency_restore.h
  display_driver/stop_signals.cpp
  display_driver/stop_signals.h
  display_driver/x11/base/answer.h
  display_driver/x11/base/connection.cpp
  display_driver/x11/driver.cpp
  display_driver/x11/driver.h
  display_driver/x11/startup_check.cpp
  display_driver/x11/visuals.cpp
)
# The capability probes.
target_sources(valdoro_core PRIVATE
  display_driver/x11/caps/caps.cpp
  display_driver/x11/caps/caps.h
  display_driver/x11/caps/caps_gpu.cpp
  display_driver/x11/caps/caps_gpu.h
  display_driver/x11/caps/caps_render.cpp
  display_driver/x11/caps/caps_render.h
  display_driver/x11/caps/caps_screen.cpp
  display_driver/x11/caps/caps_screen.h
  display_driver/x11/caps/caps_xv.cpp
  display_driver/x11/caps/caps_xv.h
  display_driver/x11/caps/present_clock.cpp
  display_driver/x11/caps/present_clock.h
)
# A test run: the cooperative level, the exclusive window and its watch, the mode switch and its watchdog.
target_sources(valdoro_core PRIVATE
  display_driver/x11/run/cooperation.cpp
  display_driver/x11/run/cooperation.h
  display_driver/x11/run/exclusive.cpp
  display_driver/x11/run/exclusive.h
  display_driver/x11/run/mode_switch.cpp
  display_driver/x11/run/mode_switch.h
  display_driver/x11/run/mode_watchdog.cpp
  display_driver/x11/run/mode_watchdog.h
  display_driver/x11/run/run_hold.cpp
  display_driver/x11/run/run_hold.h
  display_driver/x11/run/window_watch.cpp
  display_driver/x11/run/window_watch.h
)
# Drawing: surfaces, pixels, text and Present.
target_sources(valdoro_core PRIVATE
  display_driver/x11/draw/drawing_connection.cpp
  display_driver/x11/draw/drawing_connection.h
  display_driver/x11/draw/pixels.cpp
  display_driver/x11/draw/pixels.h
  display_driver/x11/draw/present.cpp
  display_driver/x11/draw/present.h
  display_driver/x11/draw/scaled_frames.cpp
  display_driver/x11/draw/scaled_frames.h
  display_driver/x11/draw/surfaces.cpp
  display_driver/x11/draw/surfaces.h
  display_driver/x11/draw/text.cpp
  display_driver/x11/draw/text.h
)
# The pictures of CreateSurfaceFromFile: the BMP reader and the scaled pictures kept between runs, found by
# file names of any bytes.
target_sources(valdoro_core PRIVATE
  display_driver/file_name.cpp
  display_driver/file_name.h
  display_driver/pictures/bitmap_file.cpp
  display_driver/pictures/bitmap_file.h
)
