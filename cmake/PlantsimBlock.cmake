# plantsim_add_block(NAME <block> NAMESPACE <ns> SOURCES <source or object>... [DESCRIPTION <NAME.toml>])
#
# Builds the loadable module of one block: its sources, the runtime frame and
# the glue compiled with the block's name (SFUNCTION_NAME) and the namespace
# that holds its `kMethods` table (SFUNCTION_NAMESPACE). The file name is the
# block's name without a "lib" prefix, only mexFunction is exported, and the
# module finds the array and message libraries beside itself. The block's
# arithmetic rounds every operation to IEEE double (no fused multiply-add, no
# fast-math) and keeps signalling NaNs. DESCRIPTION: the block's description
# file, copied beside the module, where plantsim reads the names of its ports,
# states and parameters (plantsim info, the CSV columns).
#
# The same function builds the blocks of this project and, through
# find_package(plantsim), a block outside it; the caller sets
# PLANTSIM_BLOCK_GLUE (the glue's source) and PLANTSIM_BLOCK_FRAME (the frame's
# target, which brings the array and message libraries).
function(plantsim_add_block)
  cmake_parse_arguments(ARG "" "NAME;NAMESPACE;DESCRIPTION" "SOURCES" ${ARGN})
  if(NOT ARG_NAME OR NOT ARG_NAMESPACE OR NOT ARG_SOURCES)
    message(FATAL_ERROR "plantsim_add_block needs NAME, NAMESPACE and SOURCES")
  endif()
  add_library(${ARG_NAME} MODULE ${PLANTSIM_BLOCK_GLUE} ${ARG_SOURCES})
  target_compile_definitions(${ARG_NAME} PRIVATE SFUNCTION_NAME=${ARG_NAME} SFUNCTION_NAMESPACE=${ARG_NAMESPACE})
  target_compile_options(${ARG_NAME} PRIVATE -ffp-contract=off -fno-fast-math -fsignaling-nans)
  target_link_libraries(${ARG_NAME} PRIVATE ${PLANTSIM_BLOCK_FRAME})
  set_target_properties(${ARG_NAME} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN")
  if(NOT PLANTSIM_SANITIZE)
    target_link_options(${ARG_NAME} PRIVATE -Wl,--no-undefined)
  endif()
  if(ARG_DESCRIPTION)
    # Copied after each link, and a changed description relinks the module.
    get_filename_component(description ${ARG_DESCRIPTION} ABSOLUTE)
    set_property(TARGET ${ARG_NAME} APPEND PROPERTY LINK_DEPENDS ${description})
    add_custom_command(TARGET ${ARG_NAME} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${description} $<TARGET_FILE_DIR:${ARG_NAME}>/${ARG_NAME}.toml
      VERBATIM)
  endif()
endfunction()
