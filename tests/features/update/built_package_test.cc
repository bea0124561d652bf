// The package scripts/package builds must pass the update service's own
// check, or an update to it would be refused. The package test
// (tests/packaging/check_package.sh) builds it and runs this with its path.
#include <gtest/gtest.h>

#include <cstdlib>

#include "update_test_fixture.h"

namespace peltrix::update {
namespace {

class BuiltPackage : public UpdateServiceFixture {};

TEST_F(BuiltPackage, PassesTheUpdateServicesPackageCheck) {
  const char* package = std::getenv("PELTRIX_BUILT_PACKAGE");
  if (package == nullptr || *package == '\0') {
    GTEST_SKIP() << "PELTRIX_BUILT_PACKAGE names no package; the package test sets it";
  }
  fake_.linkReal("dpkg-deb");
  fake_.linkReal("tar");
  ASSERT_FALSE(service().findProgram("dpkg-deb").empty());
  EXPECT_EQ(service().verifyLinuxPackage(package), std::nullopt);
}

}  // namespace
}  // namespace peltrix::update
