/*
 * Runs the generator on a joined thread and passes its result back through a job on the caller's
 * stack, where a missing context after the join means the generator threw.
 */
#include "lib/configuration_thread.hpp"

#include <pthread.h>

#include <cstring>
#include <optional>

#include "lib/fatal_errors.hpp"
#include "lib/panic.hpp"

namespace tavik {
namespace {

struct ConfigurationJob {
  const std::function<AppContext()>* generate;
  std::optional<AppContext> context;
};

void* configuration_thread(void* data) {
  auto* job = static_cast<ConfigurationJob*>(data);
  try {
    job->context = (*job->generate)();
  } catch (...) {
    // No exception may leave a thread's start routine; the context stays empty instead.
    panic_hook(describe_current_panic());
  }
  return nullptr;
}

}  // namespace

AppContext build_configuration(const std::function<AppContext()>& generate) {
  ConfigurationJob job{&generate, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kConfigurationStackBytes);
  pthread_t thread{};
  const int rc = pthread_create(&thread, &attributes, configuration_thread, &job);
  pthread_attr_destroy(&attributes);
  if (rc != 0) panic(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  // The job and the generator are only borrowed by the thread, so this frame must wait here.
  pthread_join(thread, nullptr);
  if (!job.context) {
    write_fatal_to_stderr("the built-in configuration panicked while it was being created");
    exit_process(101);
  }
  return std::move(*job.context);
}

}  // namespace tavik
