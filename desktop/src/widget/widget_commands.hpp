#pragma once
// The bar's commands: activate_bar, set_bar_expanded, widget_notch and set_widget_hit_regions.

#include <memory>

#include "lib/dispatcher.hpp"
#include "widget/bar_geometry.hpp"

namespace tavik::widget {

void register_widget_commands(Dispatcher& dispatcher, std::shared_ptr<BarServices> services);

}  // namespace tavik::widget
