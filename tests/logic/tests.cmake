# Tests: pure logic (texts, formats, tables).
valdoro_gtest(mode_catalogue_test SOURCES logic/mode_catalogue_test.cpp)
valdoro_gtest(capability_report_test SOURCES logic/capability_report_test.cpp)
valdoro_gtest(caps_sources_test SOURCES logic/caps_sources_test.cpp)
valdoro_gtest(icon_test SOURCES logic/icon_test.cpp)
valdoro_gtest(output_modes_test SOURCES logic/output_modes_test.cpp)
valdoro_gtest(placement_test SOURCES logic/placement_test.cpp)
valdoro_gtest(watchdog_protocol_test SOURCES logic/watchdog_protocol_test.cpp)
# Only the X11 driver includes xcb: the windows and the test run reach X through the driver.
add_test(NAME xcb_layer_check COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/logic/xcb_layer_check.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(xcb_layer_check PROPERTIES LABELS logic)
valdoro_gtest(bitmap_file_test SOURCES logic/bitmap_file_test.cpp)
valdoro_gtest(present_release_test SOURCES logic/present_release_test.cpp)
valdoro_gtest(message_line_test SOURCES logic/message_line_test.cpp)
valdoro_gtest(display_hold_test SOURCES logic/display_hold_test.cpp)
valdoro_gtest(measurement_test SOURCES logic/measurement_test.cpp)
# The step every Wayland compositor's screenshot goes through in the compositor harnesses.
add_test(NAME compositor_screenshot_check COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/logic/compositor_screenshot_check.sh
  ${CMAKE_CURRENT_SOURCE_DIR}/xserver/compositor_screenshot.sh)
set_tests_properties(compositor_screenshot_check PROPERTIES LABELS logic)
# The EDID decoder: real monitors' EDIDs against edid-decode, hostile ones, and a mode against a monitor.
add_executable(edid_json logic/edid_json.cpp)
target_link_libraries(edid_json PRIVATE valdoro_core)
add_test(NAME edid_oracle COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/logic/edid_oracle.sh $<TARGET_FILE:edid_json>
  ${VALDORO_EDID_FIXTURES})
set_tests_properties(edid_oracle PROPERTIES LABELS logic SKIP_RETURN_CODE 77)
valdoro_gtest(edid_test SOURCES logic/edid_test.cpp)
target_compile_definitions(edid_test PRIVATE VALDORO_EDID_FIXTURES="${VALDORO_EDID_FIXTURES}")
