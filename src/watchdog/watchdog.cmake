# valdoro-watchdog, the mode watchdog process: built beside valdoro on the driver's own restore code
# (valdoro_x11_base: xcb only, nothing of the toolkit).
add_executable(valdoro-watchdog watchdog/main.cpp)
set_target_properties(valdoro-watchdog PROPERTIES AUTOMOC OFF POSITION_INDEPENDENT_CODE ON)
target_link_libraries(valdoro-watchdog PRIVATE valdoro_x11_base)

# The driver starts it from the folder of the running executable, so everything built on the driver gets
# it first, and the test and benchmark programs' folders get a copy.
add_dependencies(valdoro_core valdoro-watchdog)
if(VALDORO_TESTS)
  foreach(folder tests bench)
    add_custom_command(TARGET valdoro-watchdog POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/${folder}
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:valdoro-watchdog> ${PROJECT_BINARY_DIR}/${folder}/
      VERBATIM)
  endforeach()
endif()
