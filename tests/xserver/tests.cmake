# Tests: the real X11 driver and the built program against a private Xorg server.
# with-kwin.sh sends keys with the build's fake_input_key, wherever a test runs it.
list(APPEND VALDORO_TEST_ENV "VALDORO_FAKE_INPUT_KEY=$<TARGET_FILE:fake_input_key>")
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
# The screenshots' check of the prompt, on pictures drawn in two fonts, none, or elsewhere (no server needed).
add_test(NAME prompt_check COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xserver/prompt_check_test.sh)
set_tests_properties(prompt_check PROPERTIES LABELS logic SKIP_RETURN_CODE 77)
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
  $<TARGET_FILE:failing_socketpair> alone replaced idle term nosocket pkill)
# killall cannot be kept to the test's own processes but in a PID namespace: skipped where none can be made.
valdoro_xserver_test(watchdog_killall_e2e COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xserver/watchdog_e2e.sh
  $<TARGET_FILE:valdoro> $<TARGET_FILE:failing_socketpair> killall)
set_tests_properties(watchdog_killall_e2e PROPERTIES SKIP_RETURN_CODE 77)
# The command line: --report and --report --json against the window's own contents, the options' statuses.
add_executable(clipboard xserver/clipboard.cpp)
target_link_libraries(clipboard PRIVATE Qt6::Gui)
valdoro_xserver_test(report_cli COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xserver/report_cli.sh
  $<TARGET_FILE:valdoro> $<TARGET_FILE:clipboard>)
valdoro_xserver_test(report_fatal COMMAND --without RANDR ${CMAKE_CURRENT_SOURCE_DIR}/xserver/report_fatal.sh
  $<TARGET_FILE:valdoro>)
# Wayland compositors with Xwayland, each started by its tests/xserver/with-NAME.sh, and their harness checks.
include(xserver/compositors.cmake)
# Test runs on Wayland desktops, judged by each compositor's own screenshots and ended by its own keyboard.
foreach(desktop "weston_headless;with-weston.sh;--backend;headless" "weston_x11;with-weston.sh;--backend;x11"
                "sway;with-sway.sh" "mutter;with-mutter.sh" "kwin;with-kwin.sh" "kwin_plasma;with-kwin.sh;--plasma")
  list(POP_FRONT desktop name)
  valdoro_compositor_test(wayland_e2e_${name} WITH ${desktop}
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xserver/wayland_e2e.sh $<TARGET_FILE:valdoro>)
endforeach()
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
# GNOME's and KDE's window managers on X11 (mutter, kwin_x11; both compositing), for the run and its ways out.
foreach(wm mutter-x11 kwin-x11)
  string(REPLACE "-" "_" suffix ${wm})
  valdoro_xserver_test(test_run_e2e_${suffix} COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xserver/with-${wm}.sh ${VALDORO_E2E})
  valdoro_xserver_test(run_recovery_e2e_${suffix} COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xserver/with-${wm}.sh
    ${VALDORO_RECOVERY} fatal parked place close)
endforeach()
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
# The desktop's mode deleted during a run beside another monitor: the larger mode standing in overlaps none,
# whether the program or its watchdog puts it back.
valdoro_xserver_test(deleted_mode_e2e COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xserver/deleted_mode_e2e.sh
  $<TARGET_FILE:valdoro> program watchdog)
# Ctrl+Z (TSTP), TTIN and TTOU during --test and the button's run: the display given back while stopped, the
# run back after CONT; without a window manager and under one that minimises the stepped-aside window.
set(VALDORO_STOPS ${CMAKE_CURRENT_SOURCE_DIR}/xserver/stop_signals_e2e.sh $<TARGET_FILE:valdoro> $<TARGET_FILE:grab_keyboard>)
valdoro_xserver_test(stop_signals_e2e COMMAND ${VALDORO_STOPS} test timeup button idle)
valdoro_xserver_test(stop_signals_e2e_openbox COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xserver/with-openbox.sh ${VALDORO_STOPS}
  test button)
# Output that cannot be written (a full pipe) during and after --test: the keyboard and the desktop's mode come
# back all the same, and TERM ends the program waiting on it.
valdoro_xserver_test(blocked_output_e2e COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xserver/blocked_output_e2e.sh
  $<TARGET_FILE:valdoro> $<TARGET_FILE:grab_keyboard> stderr terminal stdout)
# The verdict's grounds: the screen saver held off for a run (seen by another client), missed vblanks against
# --max-missed, a run too short to measure, a second run on the display, INT and HUP keeping what was
# measured, a parked run, the frames' CSV and plot, the progress line; and on Xvfb the software clock.
add_executable(screensaver_state xserver/screensaver_state.cpp)
target_link_libraries(screensaver_state PRIVATE valdoro_xcb)
# In two halves on servers of their own, so that they run side by side.
set(VALDORO_VERDICT ${CMAKE_CURRENT_SOURCE_DIR}/xserver/verdict_e2e.sh $<TARGET_FILE:valdoro> $<TARGET_FILE:screensaver_state>)
valdoro_xserver_test(verdict_e2e_saver COMMAND ${VALDORO_VERDICT} saver button killed)
valdoro_xserver_test(verdict_e2e COMMAND ${VALDORO_VERDICT} stop short two signal parked files progress)
valdoro_xserver_test(verdict_xvfb COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xserver/with-xvfb.sh
  ${CMAKE_CURRENT_SOURCE_DIR}/xserver/verdict_xvfb.sh $<TARGET_FILE:valdoro>)
set_tests_properties(verdict_xvfb PROPERTIES SKIP_RETURN_CODE 77)
# The X server ending under the program: idle, during a button's run, during --test (its line and its JSON).
foreach(when idle run test json)
  valdoro_xserver_test(server_end_${when} COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xserver/server_end_e2e.sh
    $<TARGET_FILE:valdoro> ${when})
endforeach()
# Thirty keys in a row from the click on: one run ends and none starts, without and with each window manager.
set(VALDORO_KEY_BURST ${CMAKE_CURRENT_SOURCE_DIR}/xserver/key_burst_e2e.sh $<TARGET_FILE:valdoro> $<TARGET_FILE:grab_keyboard>)
valdoro_xserver_test(key_burst_e2e COMMAND ${VALDORO_KEY_BURST})
foreach(wm openbox xfwm4 i3 mutter-x11 kwin-x11)
  string(REPLACE "-" "_" suffix ${wm})
  valdoro_xserver_test(key_burst_e2e_${suffix} COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xserver/with-${wm}.sh ${VALDORO_KEY_BURST})
endforeach()
# KWin's keyboard for its harness (with-kwin.sh): its fake input protocol.
enable_language(C)
pkg_check_modules(TEST_WAYLAND REQUIRED IMPORTED_TARGET wayland-client)
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)
find_package(PlasmaWaylandProtocols REQUIRED)
set(fake_input_xml ${PLASMA_WAYLAND_PROTOCOLS_DIR}/fake-input.xml)
add_custom_command(OUTPUT fake-input-client-protocol.h fake-input-protocol.c
  COMMAND ${WAYLAND_SCANNER} client-header ${fake_input_xml} fake-input-client-protocol.h
  COMMAND ${WAYLAND_SCANNER} private-code ${fake_input_xml} fake-input-protocol.c
  DEPENDS ${fake_input_xml} VERBATIM)
add_executable(fake_input_key xserver/fake_input_key.c ${CMAKE_CURRENT_BINARY_DIR}/fake-input-protocol.c
  ${CMAKE_CURRENT_BINARY_DIR}/fake-input-client-protocol.h)
target_include_directories(fake_input_key PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
target_link_libraries(fake_input_key PRIVATE PkgConfig::TEST_WAYLAND)
# Each harness's own screenshot and keyboard, checked with that window before the program's tests use them,
# and no process of the desktop left after it.
set(harness_check ${CMAKE_CURRENT_SOURCE_DIR}/xserver/compositor_harness_check_mk.sh --around)
set(xserver_dir ${CMAKE_CURRENT_SOURCE_DIR}/xserver)
valdoro_xserver_test(compositor_harness_mutter COMMAND ${harness_check} ${xserver_dir}/with-mutter.sh
  $<TARGET_FILE:colour_window>)
valdoro_xserver_test(compositor_harness_kwin COMMAND ${harness_check} ${xserver_dir}/with-kwin.sh
  $<TARGET_FILE:colour_window>)
# KWin with Plasma's shell: its wallpaper and panel.
valdoro_xserver_test(compositor_harness_kwin_plasma COMMAND ${harness_check} ${xserver_dir}/with-kwin.sh --plasma
  $<TARGET_FILE:colour_window>)
# A harness stopped by TERM while its command runs ends the command with the desktop.
valdoro_xserver_test(harness_term_mutter COMMAND ${xserver_dir}/harness_term_check.sh ${xserver_dir}/with-mutter.sh)
valdoro_xserver_test(harness_term_kwin COMMAND ${xserver_dir}/harness_term_check.sh ${xserver_dir}/with-kwin.sh)
set_tests_properties(compositor_harness_mutter compositor_harness_kwin compositor_harness_kwin_plasma
  harness_term_mutter harness_term_kwin PROPERTIES SKIP_RETURN_CODE 77)
# The monitor: real monitors' EDIDs put on the dummy's output, reported as edid-decode decodes them, the
# dummy's modes marked against each one's limits, the current and preferred marks as xrandr has them.
add_executable(set_edid xserver/set_edid.cpp)
target_link_libraries(set_edid PRIVATE valdoro_xcb)
valdoro_xserver_test(monitor_e2e COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xserver/monitor_e2e.sh $<TARGET_FILE:valdoro>
  $<TARGET_FILE:set_edid> ${VALDORO_EDID_FIXTURES})
# The main window through AT-SPI on an accessibility bus of the test's own: the window's role, the capability
# list's name and label, the mode list selected from outside and heard.
valdoro_xserver_test(accessibility_e2e COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xserver/accessibility_e2e.sh
  $<TARGET_FILE:valdoro>)
# What ./run.sh shows without a display: the report and its two pictures, the main window's cut to it.
valdoro_xserver_test(virtual_display_tour COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xserver/tour_check.sh
  ${PROJECT_SOURCE_DIR}/tools/virtual_display_tour.sh $<TARGET_FILE:valdoro>)
