#pragma once
// The bar's managed state: the cache of its input shape (the geometry and the hit regions it was last built
// for), and the stop flag of the hover poll.

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "tavik/guarded.hpp"

namespace tavik::widget {

// One interactive rectangle of the bar, in logical pixels of its 320 x 220 client area (the page's CSS
// pixels), origin at the client area's top-left corner.
struct HitRegion {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// What the input shape was computed for.
struct BarGeometry {
  double scale = 0;       // equal only when the bit patterns are equal
  int window_width = 0;   // window rectangle, physical pixels
  int window_height = 0;
  int client_offset_x = 0;  // client origin minus window rectangle's top-left corner
  int client_offset_y = 0;
};

inline std::vector<HitRegion> collapsed_default_regions() { return {HitRegion{52, 0, 216, 28}}; }

struct RegionCache {
  std::optional<BarGeometry> geometry;            // none until a shape was set
  std::vector<HitRegion> regions = collapsed_default_regions();  // the list last given
  // The activation opened the shape by itself and the page has not yet given a list that keeps the open island:
  // a narrower list from the page was made before the page saw the activation and is not applied.
  bool opened_by_activation = false;
};

struct WidgetState {
  Guarded<RegionCache> cache;
  // Set when the bar is destroyed: the hover poll then ends.
  std::shared_ptr<std::atomic<bool>> hover_stop = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace tavik::widget
