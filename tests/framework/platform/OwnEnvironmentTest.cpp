#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "framework/platform/FileChooser.h"
#include "framework/platform/OwnEnvironment.h"
#include "support/TempDir.h"

using testsupport::ScopedEnv;

// A variable the program sets for its own libraries stays out of the programs
// it starts; one the user set is theirs, left as it is and passed on.
TEST(OwnEnvironment, OwnSettingsStayInTheProcessAndTheUsersPassOn) {
  ScopedEnv user("CORVALITH_OWN_TEST_USER", "theirs");
  ScopedEnv own("CORVALITH_OWN_TEST_OWN", nullptr);
  EXPECT_FALSE(vxmac::setOwnVariable("CORVALITH_OWN_TEST_USER", "ours"));
  EXPECT_STREQ(std::getenv("CORVALITH_OWN_TEST_USER"), "theirs");
  ASSERT_TRUE(vxmac::setOwnVariable("CORVALITH_OWN_TEST_OWN", "ours"));
  EXPECT_STREQ(std::getenv("CORVALITH_OWN_TEST_OWN"), "ours");

  vxchooser::HelperProcess child;
  std::string why;
  ASSERT_TRUE(child.Start({"sh", "-c", "echo \"${CORVALITH_OWN_TEST_USER-unset}/${CORVALITH_OWN_TEST_OWN-unset}/${PATH:+path}\""},
                          why))
      << why;
  bool done = child.Poll();
  for (int i = 0; i < 20000 && !done; ++i) {
    ::usleep(1000);
    done = child.Poll();
  }
  ASSERT_TRUE(done);
  EXPECT_EQ(child.Output(), "theirs/unset/path");
}
