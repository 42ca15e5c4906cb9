# plant_block_description(NAME <block> FILE <description.toml>)
#
# Copies a block's description file next to its module in PLANTSIM_MODULE_DIR,
# where the plantsim command reads the names of its ports, states and
# parameters. Target: <block>_description.
function(plant_block_description)
  cmake_parse_arguments(ARG "" "NAME;FILE" "" ${ARGN})
  set(output ${PLANTSIM_MODULE_DIR}/${ARG_NAME}.toml)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PLANTSIM_MODULE_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ARG_FILE} ${output}
    DEPENDS ${ARG_FILE}
    COMMENT "Copying the description of ${ARG_NAME}")
  add_custom_target(${ARG_NAME}_description ALL DEPENDS ${output})
endfunction()
