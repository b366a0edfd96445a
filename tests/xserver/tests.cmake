# Tests: the real X11 driver and the built program against a private Xorg server.
add_executable(close_window xserver/close_window.cpp)
target_link_libraries(close_window PRIVATE valdoro_xcb)
valdoro_xserver_test(program_start COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xserver/program_start.sh
  $<TARGET_FILE:valdoro> $<TARGET_FILE:close_window>)
valdoro_xserver_gtest(caps_xorg SOURCES xserver/caps_xorg_test.cpp)
# The X11 driver itself, at the server's usual depth and at 16 bits.
valdoro_xserver_gtest(x11_driver SOURCES xserver/x11_driver_test.cpp)
valdoro_xserver_test(x11_driver_depth16 COMMAND --depth 16 $<TARGET_FILE:x11_driver_test>)
# What a process holds in the server, which the end-to-end test compares before and after a run.
pkg_check_modules(TEST_XRES REQUIRED IMPORTED_TARGET xcb-res)
add_executable(x_resources xserver/x_resources.cpp)
target_link_libraries(x_resources PRIVATE valdoro_xcb PkgConfig::TEST_XRES)
set(VALDORO_E2E ${CMAKE_CURRENT_SOURCE_DIR}/xserver/test_run_e2e.sh $<TARGET_FILE:valdoro> $<TARGET_FILE:x_resources>)
valdoro_xserver_test(test_run_e2e COMMAND ${VALDORO_E2E})
valdoro_xserver_test(test_run_e2e_depth16 COMMAND --depth 16 ${VALDORO_E2E})
valdoro_xserver_test(program_fatal COMMAND --without RANDR ${CMAKE_CURRENT_SOURCE_DIR}/xserver/program_fatal.sh
  $<TARGET_FILE:valdoro>)
# The same run with a window manager managing the windows (the full-screen request goes through it).
valdoro_xserver_test(test_run_e2e_openbox COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xserver/with-openbox.sh ${VALDORO_E2E})
valdoro_xserver_gtest(x_error SOURCES xserver/x_error_xorg_test.cpp)
# Which output the driver uses and which modes it lists: the dummy server's outputs, and a rotated one
# on a nested Xephyr (the dummy driver cannot rotate).
add_executable(outputs_xorg_test xserver/outputs_xorg_test.cpp support/qt_main.cpp)
target_link_libraries(outputs_xorg_test PRIVATE valdoro_core valdoro_xserver_support GTest::gtest)
target_compile_definitions(outputs_xorg_test PRIVATE VALDORO_QT_PLATFORM="xcb")
valdoro_xserver_test(outputs_xorg COMMAND $<TARGET_FILE:outputs_xorg_test> --gtest_filter=DummyOutputs.*)
valdoro_xserver_test(outputs_rotated COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xserver/with-xephyr.sh
  $<TARGET_FILE:outputs_xorg_test> --gtest_filter=RotatedOutput.*)
# The mode watchdog process: apart from the program, reaped after each run, replaced when killed.
valdoro_xserver_gtest(mode_watchdog SOURCES xserver/mode_watchdog_test.cpp)
# The program killed or ended by a signal during a run: copied alone, a killed watchdog, TERM, and without
# the sockets of its signal handler and its watchdog.
add_library(failing_socketpair MODULE xserver/failing_socketpair.cpp)
valdoro_xserver_test(watchdog_e2e COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xserver/watchdog_e2e.sh $<TARGET_FILE:valdoro>
  $<TARGET_FILE:failing_socketpair> alone replaced term nosocket)
# The command line: --report and --report --json against the window's own contents, the options' statuses.
add_executable(clipboard xserver/clipboard.cpp)
target_link_libraries(clipboard PRIVATE Qt6::Gui)
valdoro_xserver_test(report_cli COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xserver/report_cli.sh
  $<TARGET_FILE:valdoro> $<TARGET_FILE:clipboard>)
valdoro_xserver_test(report_fatal COMMAND --without RANDR ${CMAKE_CURRENT_SOURCE_DIR}/xserver/report_fatal.sh
  $<TARGET_FILE:valdoro>)
# A test run on a Wayland desktop: weston's Xwayland, nested in the private Xorg, emulates the mode.
valdoro_xserver_test(xwayland_e2e COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xserver/with-weston.sh
  ${CMAKE_CURRENT_SOURCE_DIR}/xserver/xwayland_e2e.sh $<TARGET_FILE:valdoro>)
# Mode sets and restores where they can go wrong: deleted desktop modes, a CRTC change failing after a resize.
valdoro_xserver_gtest(mode_set_xorg SOURCES xserver/mode_set_xorg_test.cpp)
# What happens besides a key: an error during a run, a parked run, the desktop's mode deleted during a run,
# closing during a run, the main window's place.
add_executable(grab_keyboard xserver/grab_keyboard.cpp)
target_link_libraries(grab_keyboard PRIVATE valdoro_xcb)
# The program with a driver whose run's own restore fails, for the error case.
add_executable(failing_restore_valdoro xserver/failing_restore_valdoro.cpp)
target_link_libraries(failing_restore_valdoro PRIVATE valdoro_core)
set(VALDORO_RECOVERY ${CMAKE_CURRENT_SOURCE_DIR}/xserver/run_recovery_e2e.sh $<TARGET_FILE:valdoro>
  $<TARGET_FILE:failing_restore_valdoro> $<TARGET_FILE:grab_keyboard> $<TARGET_FILE:close_window>)
valdoro_xserver_test(run_recovery_e2e COMMAND ${VALDORO_RECOVERY} fatal parked deleted place close)
valdoro_xserver_test(run_recovery_e2e_openbox COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xserver/with-openbox.sh
  ${VALDORO_RECOVERY} fatal parked place close)
valdoro_xserver_test(run_recovery_e2e_i3 COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xserver/with-i3.sh
  ${VALDORO_RECOVERY} fatal parked place close)
# Flips through two back pixmaps as another client sees them, presents the server refuses, and a key
# pressed before a flip.
valdoro_xserver_gtest(present_xorg SOURCES xserver/present_xorg_test.cpp)
pkg_check_modules(TEST_XTEST REQUIRED IMPORTED_TARGET xcb-xtest)
target_link_libraries(present_xorg_test PRIVATE PkgConfig::TEST_XTEST)
# The same test run under a compositing window manager (xfwm4 with its compositor on).
valdoro_xserver_test(test_run_e2e_xfwm4 COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xserver/with-xfwm4.sh ${VALDORO_E2E})
# The steady frame's traffic, counted by stand-ins for libxcb's request and reply functions (exported, so
# that the libraries' own calls reach them too), and what it notices of other programs.
valdoro_xserver_gtest(steady_frame SOURCES xserver/steady_frame_test.cpp)
set_target_properties(steady_frame_test PROPERTIES ENABLE_EXPORTS ON)
# The test run's picture: a top-down BMP, files it cannot show, and a folder whose name is not UTF-8.
valdoro_xserver_test(picture_files_e2e COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xserver/picture_files_e2e.sh
  $<TARGET_FILE:valdoro>)
# valdoro --test: lines and JSON, the dummy's pacing measured, a stopped program's missed vblanks, all modes,
# TERM and kill -9 during a run, and the usage errors of a size or an output the server lacks.
valdoro_xserver_test(mode_test_e2e COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xserver/mode_test_e2e.sh $<TARGET_FILE:valdoro>)
# Frames stretched over a window larger than the chain, as on Xwayland, read back by another client.
valdoro_xserver_gtest(scaled_frames SOURCES xserver/scaled_frames_xorg_test.cpp)
# The monitor: real monitors' EDIDs put on the dummy's output, reported as edid-decode decodes them, the
# dummy's modes marked against each one's limits, the current and preferred marks as xrandr has them.
add_executable(set_edid xserver/set_edid.cpp)
target_link_libraries(set_edid PRIVATE valdoro_xcb)
valdoro_xserver_test(monitor_e2e COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xserver/monitor_e2e.sh $<TARGET_FILE:valdoro>
  $<TARGET_FILE:set_edid> ${VALDORO_EDID_FIXTURES})
