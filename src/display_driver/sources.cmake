# The X11 code that sets and restores modes, built once without the toolkit: the driver and the mode
# watchdog process (mode_watchdog.cmake) both link it.
add_library(valdoro_x11_base STATIC
  display_driver/dd_error.h
  display_driver/x11/connection.h
  display_driver/x11/describe_connection.cpp
  display_driver/x11/mode_set.cpp
  display_driver/x11/mode_set.h
  display_driver/x11/mode_watchdog_arguments.cpp
  display_driver/x11/mode_watchdog_arguments.h
  display_driver/x11/modes.cpp
  display_driver/x11/modes.h
  display_driver/x11/private_connection.cpp
  display_driver/x11/private_connection.h
  display_driver/x11/x_error.cpp
  display_driver/x11/x_error.h
  display_driver/x11/xwayland.cpp
  display_driver/x11/xwayland.h
)
set_target_properties(valdoro_x11_base PROPERTIES AUTOMOC OFF POSITION_INDEPENDENT_CODE ON)
target_include_directories(valdoro_x11_base PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(valdoro_x11_base PUBLIC valdoro_xcb)
target_link_libraries(valdoro_core PUBLIC valdoro_x11_base)

# The display driver layer: the DirectDraw-shaped interface and its X11 implementation.
target_sources(valdoro_core PRIVATE
  display_driver/directdraw.h
  display_driver/emergency_restore.cpp
  display_driver/emergency_restore.h
  display_driver/x11/connection.cpp
  display_driver/x11/caps.cpp
  display_driver/x11/caps.h
  display_driver/x11/driver.cpp
  display_driver/x11/driver.h
)
# The capability probes, by concern.
target_sources(valdoro_core PRIVATE
  display_driver/x11/answer.h
  display_driver/x11/caps_gpu.cpp
  display_driver/x11/caps_gpu.h
  display_driver/x11/caps_render.cpp
  display_driver/x11/caps_render.h
  display_driver/x11/caps_screen.cpp
  display_driver/x11/caps_screen.h
  display_driver/x11/caps_xv.cpp
  display_driver/x11/caps_xv.h
)
# The full-screen side: mode set and restore, exclusive window, surfaces, text, pictures, Present.
target_sources(valdoro_core PRIVATE
  display_driver/x11/bitmap_file.cpp
  display_driver/x11/bitmap_file.h
  display_driver/x11/cooperation.cpp
  display_driver/x11/cooperation.h
  display_driver/x11/exclusive.cpp
  display_driver/x11/exclusive.h
  display_driver/x11/mode_switch.cpp
  display_driver/x11/mode_switch.h
  display_driver/x11/mode_watchdog.cpp
  display_driver/x11/mode_watchdog.h
  display_driver/x11/pixels.cpp
  display_driver/x11/pixels.h
  display_driver/x11/present.cpp
  display_driver/x11/present.h
  display_driver/x11/render_format.h
  display_driver/x11/surfaces.cpp
  display_driver/x11/surfaces.h
  display_driver/x11/text.cpp
  display_driver/x11/text.h
)
# The scaled pictures of CreateSurfaceFromFile, kept between test runs.
target_sources(valdoro_core PRIVATE
  display_driver/x11/picture_cache.cpp
  display_driver/x11/picture_cache.h
)
