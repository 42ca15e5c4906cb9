// The module's export: registers the block's methods in the host record.
//
// Compiled into each block module with SFUNCTION_NAME (the block's name, equal
// to the module's file name) and SFUNCTION_NAMESPACE (the namespace holding the
// block's `kMethods` table) defined by the build.
//
// Calling convention of this host: mexFunction(0, nullptr, 1, prhs) where
// prhs[0] is a 1x1 uint64 array holding the address of the block's SimStruct.
// The glue checks the record's layout version and size, copies the block's
// method table into `SimStruct::methods`, and answers the optional methods the
// block does not provide (frame/missing_methods.h). It never throws and never
// calls a block method itself.
#include <cstdint>

#include "frame/mex.h"
#include "frame/missing_methods.h"
#include "frame/simstruc.h"

#ifndef SFUNCTION_NAME
#error "SFUNCTION_NAME must name the block"
#endif

#define GLUE_STRINGIFY_(x) #x
#define GLUE_STRINGIFY(x) GLUE_STRINGIFY_(x)
#define GLUE_BLOCK_NAME GLUE_STRINGIFY(SFUNCTION_NAME)

namespace SFUNCTION_NAMESPACE {
extern const SFunctionMethods kMethods;
}

namespace {

SimStruct* RecordFromArguments(int nrhs, const mxArray* prhs[]) {
  if (nrhs != 1 || prhs == nullptr || prhs[0] == nullptr || mxGetClassID(prhs[0]) != mxUINT64_CLASS ||
      mxGetNumberOfElements(prhs[0]) != 1) {
    mexErrMsgTxt(GLUE_BLOCK_NAME ": expected one uint64 scalar holding the address of the block's SimStruct");
    return nullptr;
  }
  const auto address = *static_cast<const std::uint64_t*>(mxGetData(prhs[0]));
  auto* S = reinterpret_cast<SimStruct*>(static_cast<std::uintptr_t>(address));
  if (S == nullptr || S->layoutVersion != kSimStructLayoutVersion || S->layoutSize != sizeof(SimStruct)) {
    mexErrMsgTxt(GLUE_BLOCK_NAME ": the host's SimStruct layout differs from the one this block was built with");
    return nullptr;
  }
  return S;
}

}  // namespace

extern "C" PLANT_EXPORT void mexFunction(int /*nlhs*/, mxArray* /*plhs*/[], int nrhs, const mxArray* prhs[]) {
  SimStruct* S = RecordFromArguments(nrhs, prhs);
  if (S == nullptr) return;
  S->methods = SFUNCTION_NAMESPACE::kMethods;
  InstallMissingMethods(S->methods);
}
