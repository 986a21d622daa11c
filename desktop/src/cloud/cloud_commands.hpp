#pragma once
// The cloud client's commands: cloud_request, read_cloud_bootstrap, start_task and cancel_task.

#include <memory>

#include "cloud/cloud_tasks.hpp"
#include "lib/dispatcher.hpp"

namespace tavik::cloud {

// Services on the stored session of the application data folder with the regular time-outs.
std::shared_ptr<CloudServices> system_cloud_services(NativeState& state, EventEmitter& events, Runtime& runtime);

// Wires the four commands in. The services must outlive the dispatcher and every task it starts.
void register_cloud_commands(Dispatcher& dispatcher, std::shared_ptr<CloudServices> services);

}  // namespace tavik::cloud
