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
# Builds the loadable module of one block: the block's objects, the runtime
# frame and the glue compiled with the block's name. Only mexFunction is
# exported; the file name is the block's name, without a "lib" prefix.
function(plant_block_module)
  cmake_parse_arguments(ARG "" "NAME;NAMESPACE;OBJECTS" "" ${ARGN})
  add_library(${ARG_NAME} MODULE
    ${PROJECT_SOURCE_DIR}/frame/sfunction_glue.cpp
    $<TARGET_OBJECTS:${ARG_OBJECTS}>
    $<TARGET_OBJECTS:plant_frame>)
  target_compile_definitions(${ARG_NAME} PRIVATE SFUNCTION_NAME=${ARG_NAME} SFUNCTION_NAMESPACE=${ARG_NAMESPACE})
  target_include_directories(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  plant_block_arithmetic(${ARG_NAME})
  target_link_libraries(${ARG_NAME} PRIVATE mx mex)
  set_target_properties(${ARG_NAME} PROPERTIES PREFIX "" BUILD_RPATH "$ORIGIN")
  if(NOT PLANTSIM_SANITIZE)
    target_link_options(${ARG_NAME} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
