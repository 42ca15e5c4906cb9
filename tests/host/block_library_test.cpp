// Loading block modules and the glue's calling convention.
#include "host/block_library.h"

#include <gtest/gtest.h>

#include "host/block_instance.h"
#include "host/host_error.h"
#include "host/mex_messages.h"

namespace {

TEST(BlockLibrary, LoadsByNameAndByPath) {
  auto byName = host::BlockLibrary::Open("TAVIRON");
  EXPECT_EQ(byName->name(), "TAVIRON");
  auto byPath = host::BlockLibrary::Open(byName->path().string());
  EXPECT_EQ(byPath->path(), byName->path());
}

TEST(BlockLibrary, UnknownBlockNamesEveryPlaceTried) {
  try {
    host::BlockLibrary::Open("NO_SUCH_BLOCK");
    FAIL() << "expected an error";
  } catch (const host::HostError& error) {
    EXPECT_NE(std::string(error.what()).find("NO_SUCH_BLOCK.so: no such file"), std::string::npos) << error.what();
  }
  EXPECT_THROW(host::BlockLibrary::Open("/nonexistent/dir/TAVIRON.so"), host::HostError);
}

TEST(BlockLibrary, GlueRegistersMethodsAndAnswersMissingOnes) {
  host::BlockInstance block(host::BlockLibrary::Open("TAVIRON"));
  const SFunctionMethods& methods = block.record().methods;
  EXPECT_NE(methods.mdlOutputs, nullptr);
  EXPECT_NE(methods.mdlZeroCrossings, nullptr);
  block.TimeOfNextVarHit();
  EXPECT_STREQ(block.errorStatus(), "S-function 'TAVIRON' does not implement mdlGetTimeOfNextVarHit");
}

TEST(BlockLibrary, GlueRefusesAForeignRecordLayout) {
  auto library = host::BlockLibrary::Open("TAVIRON");
  SimStruct record{};
  record.layoutVersion = kSimStructLayoutVersion + 1;
  EXPECT_THROW(library->RegisterMethods(&record), host::HostError);
  EXPECT_EQ(record.methods.mdlOutputs, nullptr);
}

}  // namespace
