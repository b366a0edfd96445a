# valdoro-watchdog, the mode watchdog process: built beside valdoro, from the driver's own restore code
# (xcb only; the driver's headers are read with Qt's include paths, but nothing of Qt is linked).
add_executable(valdoro-watchdog
  display_driver/x11/mode_watchdog_main.cpp
  display_driver/x11/mode_watchdog_arguments.cpp
  display_driver/x11/describe_connection.cpp
  display_driver/x11/private_connection.cpp
  display_driver/x11/mode_set.cpp
  display_driver/x11/modes.cpp
  display_driver/x11/x_error.cpp
  display_driver/x11/xwayland.cpp
)
set_target_properties(valdoro-watchdog PROPERTIES AUTOMOC OFF POSITION_INDEPENDENT_CODE ON)
target_include_directories(valdoro-watchdog PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}
  $<TARGET_PROPERTY:Qt6::Core,INTERFACE_INCLUDE_DIRECTORIES>)
# Qt's headers would otherwise pull in a reference to the library's version symbol.
target_compile_definitions(valdoro-watchdog PRIVATE QT_NO_VERSION_TAGGING)
target_link_libraries(valdoro-watchdog PRIVATE PkgConfig::XCB)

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
