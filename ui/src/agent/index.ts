// The agent's pure parts: the system prompt, the first message with its evidence, citations, and the tools.
export * from "./calculate";
export * from "./errors";
export * from "./evidence";
export * from "./focus";
export * from "./input";
export * from "./system_prompt";
export * from "./table";
export * from "./text";
export * from "./tool_sources";
export * from "./tools";
export * from "./types";
