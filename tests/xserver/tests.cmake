# Tests: xserver.
add_executable(caps_xorg_test xserver/caps_xorg_test.cpp)
target_link_libraries(caps_xorg_test PRIVATE valdoro_core GTest::gtest)
valdoro_xserver_test(caps_xorg COMMAND $<TARGET_FILE:caps_xorg_test>)
