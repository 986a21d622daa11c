// Chart blocks: reading their specification and drawing it onto a surface.
export * from "./draw";
export * from "./spec";
