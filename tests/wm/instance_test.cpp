// Single instance across processes: a second process is refused while the first runs and
// accepted once the first has been killed (the lock dies with its process).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/wm.h"

namespace {

std::string UniqueClass() { return "QIRNALERT_TEST_" + std::to_string(getpid()); }

TEST(SingleInstance, SecondProcessRefusedUntilTheFirstIsKilled) {
  const std::string name = UniqueClass();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t first = fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    close(ready[0]);
    const char ok = wm::ClaimWindowClass(name) ? '1' : '0';
    if (write(ready[1], &ok, 1) != 1) _exit(2);
    pause();  // runs until killed, lock held
    _exit(0);
  }
  close(ready[1]);
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  ASSERT_EQ(ok, '1');

  EXPECT_TRUE(wm::FindWindowClass(name));
  EXPECT_FALSE(wm::ClaimWindowClass(name));

  kill(first, SIGKILL);  // a crash: no clean-up runs
  int status = 0;
  waitpid(first, &status, 0);
  EXPECT_FALSE(wm::FindWindowClass(name));
  EXPECT_TRUE(wm::ClaimWindowClass(name));
  EXPECT_TRUE(wm::FindWindowClass(name));  // held by this process now
  EXPECT_FALSE(wm::ClaimWindowClass(name));

  // A child started afterwards sees this process's claim.
  const pid_t second = fork();
  ASSERT_GE(second, 0);
  if (second == 0) _exit(wm::FindWindowClass(name) && !wm::ClaimWindowClass(name) ? 0 : 1);
  waitpid(second, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SingleInstance, NamesAreCheckedAndKeptInThePrivateFolder) {
  EXPECT_FALSE(wm::ClaimWindowClass(""));
  EXPECT_FALSE(wm::ClaimWindowClass(std::string(300, 'x')));
  const std::string odd = "../../etc/" + UniqueClass();
  EXPECT_FALSE(wm::FindWindowClass(odd));
  EXPECT_TRUE(wm::ClaimWindowClass(odd));  // slashes become plain characters of the file name
  EXPECT_TRUE(wm::FindWindowClass(odd));
}

}  // namespace
