# Tests: the real X11 driver and the built program against a private Xorg server.
add_executable(close_window xserver/close_window.cpp)
target_link_libraries(close_window PRIVATE PkgConfig::XCB)
valdoro_xserver_test(program_start COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xserver/program_start.sh
  $<TARGET_FILE:valdoro> $<TARGET_FILE:close_window>)
valdoro_xserver_gtest(caps_xorg SOURCES xserver/caps_xorg_test.cpp)
# The X11 driver itself, at the server's usual depth and at 16 bits.
valdoro_xserver_gtest(x11_driver SOURCES xserver/x11_driver_test.cpp)
valdoro_xserver_test(x11_driver_depth16 COMMAND --depth 16 $<TARGET_FILE:x11_driver_test>)
valdoro_xserver_test(test_run_e2e COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xserver/test_run_e2e.sh $<TARGET_FILE:valdoro>)
valdoro_xserver_test(test_run_e2e_depth16 COMMAND --depth 16 ${CMAKE_CURRENT_SOURCE_DIR}/xserver/test_run_e2e.sh $<TARGET_FILE:valdoro>)
valdoro_xserver_test(program_fatal COMMAND --without RANDR ${CMAKE_CURRENT_SOURCE_DIR}/xserver/program_fatal.sh
  $<TARGET_FILE:valdoro>)
# The same run with a window manager managing the windows (the full-screen request goes through it).
valdoro_xserver_test(test_run_e2e_openbox COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xserver/with-openbox.sh
  ${CMAKE_CURRENT_SOURCE_DIR}/xserver/test_run_e2e.sh $<TARGET_FILE:valdoro>)
valdoro_xserver_gtest(x_error SOURCES xserver/x_error_xorg_test.cpp)
# Flips through two back pixmaps as another client sees them, and presents the server refuses.
valdoro_xserver_gtest(present_xorg SOURCES xserver/present_xorg_test.cpp)
