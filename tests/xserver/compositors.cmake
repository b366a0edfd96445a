# Wayland compositors with Xwayland for the tests: tests/xserver/with-NAME.sh [ARGS...] COMMAND starts one
# inside the private Xorg and runs COMMAND on its Xwayland, with the compositor's own screenshot and keyboard
# (COMPOSITOR_SHOT, COMPOSITOR_KEY); a compositor this machine cannot start makes it exit 77, skipped.

# A test on a compositor's Xwayland:
#   valdoro_compositor_test(NAME WITH with-NAME.sh [ARGS...] COMMAND COMMAND [ARGS...])
function(valdoro_compositor_test name)
  cmake_parse_arguments(T "" "" "WITH;COMMAND" ${ARGN})
  list(POP_FRONT T_WITH script)
  valdoro_xserver_test(${name} COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xserver/${script} ${T_WITH} ${T_COMMAND})
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()

# A plain X window of one colour that prints the keys it gets, for the harness check.
add_executable(colour_window xserver/colour_window.cpp)
target_link_libraries(colour_window PRIVATE valdoro_xcb)

# The harness itself under one compositor, as compositor_harness_NAME: its screenshot shows a window where
# Xwayland has it, its keys reach that window, and none of its processes outlives it.
#   valdoro_compositor_harness(NAME with-NAME.sh [ARGS...])
function(valdoro_compositor_harness name script)
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/xserver)
  valdoro_xserver_test(compositor_harness_${name} COMMAND ${dir}/compositor_leaves_nothing.sh ${dir}/${script} ${ARGN}
    ${dir}/compositor_harness_check.sh $<TARGET_FILE:colour_window>)
  set_tests_properties(compositor_harness_${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()

valdoro_compositor_harness(weston_headless with-weston.sh --backend headless)
valdoro_compositor_harness(weston_x11 with-weston.sh --backend x11)
valdoro_compositor_harness(sway with-sway.sh)
