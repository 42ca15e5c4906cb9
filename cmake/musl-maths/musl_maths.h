/* musl's sin, cos and tanh under names of their own (cmake/musl-maths). */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

double musl_sin(double x);
double musl_cos(double x);
double musl_tanh(double x);

#ifdef __cplusplus
}
#endif
