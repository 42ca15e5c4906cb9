# Install rules. `cmake --install BUILD --prefix DIR` gives a tree that works
# wherever it is moved afterwards, as every path inside it is relative:
#   bin/                     the command (on Windows with the array and message
#                            DLLs, which a program needs beside it)
#   lib/                     the array and message libraries, each block module with
#                            its description beside it, the frame's archive and the
#                            CMake package (lib/cmake/plantsim)
#   include/plantsim/frame/  the headers a block compiles against
#   share/plantsim/          the glue a block module compiles in, the examples
#   share/doc/plantsim/      the manual
# The folder names are fixed (not GNUInstallDirs' lib/<triplet>): the command
# finds its blocks in ../lib. Two components: runtime, what running the command
# on the blocks takes (the Windows zip holds only this), and development, what
# building a block outside this tree takes.
include(CMakePackageConfigHelpers)

set_target_properties(plantsim PROPERTIES INSTALL_RPATH "$ORIGIN/../lib" INSTALL_RPATH_USE_LINK_PATH TRUE)
set_target_properties(mx mex PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS plantsim RUNTIME DESTINATION bin COMPONENT runtime)
install(TARGETS mx mex EXPORT plantsimTargets
  RUNTIME DESTINATION bin COMPONENT runtime
  LIBRARY DESTINATION lib COMPONENT runtime
  ARCHIVE DESTINATION lib COMPONENT development)
foreach(block IN LISTS PLANTSIM_BLOCK_NAMES)
  install(TARGETS ${block} LIBRARY DESTINATION lib COMPONENT runtime)
  install(FILES ${PLANTSIM_BLOCK_FOLDER_${block}}/${block}.toml DESTINATION lib COMPONENT runtime)
endforeach()
if(WIN32)
  # No Python or Octave front end and no rig on Windows: their examples stay out.
  install(DIRECTORY examples/ DESTINATION share/plantsim/examples COMPONENT runtime
          PATTERN python EXCLUDE PATTERN octave EXCLUDE PATTERN rig EXCLUDE)
else()
  install(DIRECTORY examples/ DESTINATION share/plantsim/examples COMPONENT runtime)
  # The live view's page, where plantsim serve and view look for it beside the command.
  install(DIRECTORY rig/assets/ DESTINATION share/plantsim/rig COMPONENT runtime)
endif()
if(EXISTS ${PROJECT_SOURCE_DIR}/docs)
  install(DIRECTORY docs/ DESTINATION share/doc/plantsim COMPONENT runtime)
endif()
if(WIN32)
  install(FILES packaging/windows/README.txt DESTINATION . COMPONENT runtime)
endif()

install(TARGETS plantsim_frame EXPORT plantsimTargets ARCHIVE DESTINATION lib COMPONENT development)
install(DIRECTORY frame/ DESTINATION include/plantsim/frame COMPONENT development FILES_MATCHING PATTERN "*.h")
install(FILES frame/sfunction_glue.cpp DESTINATION share/plantsim COMPONENT development)
set(package_dir lib/cmake/plantsim)
install(EXPORT plantsimTargets NAMESPACE plantsim:: DESTINATION ${package_dir} COMPONENT development)
set(PLANTSIM_INSTALLED_GLUE share/plantsim/sfunction_glue.cpp)
set(PLANTSIM_INSTALLED_COMMAND bin/plantsim${CMAKE_EXECUTABLE_SUFFIX})
configure_package_config_file(packaging/plantsimConfig.cmake.in ${PLANTSIM_GENERATED_DIR}/cmake/plantsimConfig.cmake
  INSTALL_DESTINATION ${package_dir}
  PATH_VARS PLANTSIM_INSTALLED_GLUE PLANTSIM_INSTALLED_COMMAND)
# 0.x: a block built against one minor version loads in that version only
# (the host record's layout may change between them).
write_basic_package_version_file(${PLANTSIM_GENERATED_DIR}/cmake/plantsimConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PLANTSIM_GENERATED_DIR}/cmake/plantsimConfig.cmake ${PLANTSIM_GENERATED_DIR}/cmake/plantsimConfigVersion.cmake
              cmake/PlantsimBlock.cmake
  DESTINATION ${package_dir} COMPONENT development)

# Windows: one zip per target of the runtime component, stripped, with the
# folder's README at its top: cpack --config BUILD/CPackConfig.cmake, as
# scripts/package-windows runs it.
if(WIN32)
  string(REGEX REPLACE "-.*" "" windows_arch "${PLANTSIM_WINDOWS_TRIPLET}")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME plantsim)
  set(CPACK_PACKAGE_FILE_NAME plantsim-${PROJECT_VERSION}-windows-${windows_arch})
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL runtime)
  set(CPACK_ARCHIVE_RUNTIME_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
  include(CPack)
endif()
