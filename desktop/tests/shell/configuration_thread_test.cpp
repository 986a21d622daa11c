/*
 * Runs configuration callbacks through build_configuration() and looks at the thread they run on.
 * One test reads the stack size from inside the callback; the other lets the callback panic and
 * checks the exit code, the error output and the log line.
 */
#include "lib/configuration_thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "lib/diagnostic_log.hpp"
#include "lib/panic.hpp"

namespace tavik {
namespace {

TEST(ConfigurationThread, RunsOnAnEightMebibyteStack) {
  std::size_t stack = 0;
  const AppContext context = build_configuration([&] {
    // The attributes are those of the calling thread, so they have to be read inside the callback.
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    return AppContext{"1.1.1"};
  });
  EXPECT_EQ(context.version, "1.1.1");
  EXPECT_GE(stack, kConfigurationStackBytes);
}

TEST(ConfigurationThread, APanicThereIsReportedAndEndsTheProcessWith101) {
  char pattern[] = "/tmp/tavik-config-test.XXXXXX";
  const std::filesystem::path root = ::mkdtemp(pattern);
  testing_only::reset_log_state();
  store_log_folder(root);
  // The statement runs in a child process, which inherits the log folder stored above. The parent
  // survives the exit and reads the log from disk.
  EXPECT_EXIT(
      {
        install_panic_hook();
        build_configuration([]() -> AppContext { panic("broken configuration"); });
      },
      ::testing::ExitedWithCode(101), "thread 'unnamed' panicked at .*broken configuration(.|\n)*Tavik: (.|\n)*"
                                      "panicked while it was being created");
  std::ifstream in(root / "tavik.log");
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_NE(line.find(" panic tavik=1.1.1 os=linux arch="), std::string::npos);
  EXPECT_NE(line.find("thread=unnamed at="), std::string::npos) << line;
  EXPECT_NE(line.find("message=\"broken configuration\""), std::string::npos) << line;
  testing_only::reset_log_state();
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace tavik
