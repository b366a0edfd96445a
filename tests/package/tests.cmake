# Tests: the installed files and the .deb (validators, layout, lintian), and the packaged program on Xorg.
set(stage ${PROJECT_BINARY_DIR}/install-root)
set(package_tests ${CMAKE_CURRENT_SOURCE_DIR}/package)
add_test(NAME package_install COMMAND ${package_tests}/install_tree.sh ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR} ${stage})
add_test(NAME package_installed_files COMMAND ${package_tests}/check_installed.sh ${stage} ${VALDORO_APP_ID}
  ${PROJECT_SOURCE_DIR})
add_test(NAME package_deb COMMAND ${package_tests}/make_deb.sh ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR})
add_test(NAME package_deb_checks COMMAND ${package_tests}/check_deb.sh ${PROJECT_BINARY_DIR})
add_test(NAME package_uninstall COMMAND ${package_tests}/uninstall_check.sh ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR}
  ${PROJECT_BINARY_DIR}/uninstall-root)
valdoro_xserver_test(package_smoke COMMAND ${package_tests}/installed_smoke.sh ${PROJECT_BINARY_DIR} $<TARGET_FILE:valdoro>)
set_tests_properties(package_install PROPERTIES FIXTURES_SETUP valdoro_installed LABELS package)
set_tests_properties(package_installed_files PROPERTIES FIXTURES_REQUIRED valdoro_installed LABELS package)
set_tests_properties(package_deb PROPERTIES FIXTURES_SETUP valdoro_deb LABELS package)
set_tests_properties(package_deb_checks PROPERTIES FIXTURES_REQUIRED valdoro_deb LABELS package TIMEOUT 300)
set_tests_properties(package_smoke PROPERTIES FIXTURES_REQUIRED valdoro_deb LABELS "package;xserver")
set_tests_properties(package_uninstall PROPERTIES LABELS package)
# Both write the build's install_manifest.txt.
set_tests_properties(package_install package_uninstall PROPERTIES RESOURCE_LOCK valdoro_install_manifest)
