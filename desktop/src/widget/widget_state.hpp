#pragma once
// The bar's managed state: its region cache. Registered at start; the bar's geometry and hit regions fill it.

namespace tavik::widget {

struct WidgetState {};

}  // namespace tavik::widget
