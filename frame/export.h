// Symbol export and import markers for the block modules and the host's shared libraries.
#pragma once

#if defined(_WIN32)
#define PLANT_EXPORT __declspec(dllexport)
#define PLANT_IMPORT __declspec(dllimport)
#else
#define PLANT_EXPORT __attribute__((visibility("default")))
#define PLANT_IMPORT
#endif
