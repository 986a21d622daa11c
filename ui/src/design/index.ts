// Document preparation and the design rules every producer and the result preview share.
export * from "./palette";
export * from "./patterns";
export * from "./prepare";
export * from "./typography";
