// The bar window's view: the island, its regions, panels, request field and drops.
export * from "./bar_logic";
export * from "./BarView";
export * from "./expansion";
export * from "./hit_regions";
export * from "./island";
export * from "./plain_text";
export * from "./receive";
export * from "./texts";
