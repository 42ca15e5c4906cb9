# plant_add_blocks(<NAME:folder>...)
#
# Adds every block of the build from one list. Each entry names a block and
# its folder, which builds the module NAME (plant_block_module) and holds the
# description NAME.toml that the build copies beside the module. Sets
# PLANTSIM_BLOCK_NAMES, PLANTSIM_BLOCK_FOLDER_<NAME> (the source folder) and
# the target plant_blocks, which builds every module with its description;
# whatever loads blocks by name depends on plant_blocks, not on single modules.
function(plant_add_blocks)
  set(names)
  add_custom_target(plant_blocks)
  foreach(entry ${ARGN})
    string(REPLACE ":" ";" block_and_folder ${entry})
    list(LENGTH block_and_folder entry_length)
    if(NOT entry_length EQUAL 2)
      message(FATAL_ERROR "block list entry '${entry}' is not NAME:folder")
    endif()
    list(GET block_and_folder 0 block_name)
    list(GET block_and_folder 1 block_folder)
    add_subdirectory(${block_folder})
    add_dependencies(plant_blocks ${block_name})
    list(APPEND names ${block_name})
    set(PLANTSIM_BLOCK_FOLDER_${block_name} ${PROJECT_SOURCE_DIR}/${block_folder} PARENT_SCOPE)
  endforeach()
  set(PLANTSIM_BLOCK_NAMES ${names} PARENT_SCOPE)
endfunction()
