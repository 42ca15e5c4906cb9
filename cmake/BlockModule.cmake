# plant_block_arithmetic(<target>)
#
# Compiles a target that is part of a block module (the blocks' objects, the
# frame, the glue) so that the compiler may not assume the absence of
# signalling NaNs. Without this GCC folds u * 1.0 to u, and a signalling NaN
# command would pass unquieted where the blocks' arithmetic multiplies it.
function(plant_block_arithmetic target)
  target_compile_options(${target} PRIVATE -fsignaling-nans)
endfunction()

# plant_block_module(NAME <block> NAMESPACE <ns> OBJECTS <object library>)
#
# Builds the loadable module of one block of this project from its objects,
# with the description NAME.toml of its folder beside it in
# PLANTSIM_MODULE_DIR: plantsim_add_block, as a block outside the project
# builds through the installed CMake package.
include(${CMAKE_CURRENT_LIST_DIR}/PlantsimBlock.cmake)
set(PLANTSIM_BLOCK_GLUE ${PROJECT_SOURCE_DIR}/frame/sfunction_glue.cpp)
set(PLANTSIM_BLOCK_FRAME plant_frame)

function(plant_block_module)
  cmake_parse_arguments(ARG "" "NAME;NAMESPACE;OBJECTS" "" ${ARGN})
  plantsim_add_block(NAME ${ARG_NAME} NAMESPACE ${ARG_NAMESPACE} SOURCES $<TARGET_OBJECTS:${ARG_OBJECTS}>
                     DESCRIPTION ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_NAME}.toml)
endfunction()
