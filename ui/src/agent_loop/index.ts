export * from "./types";
export { AGENT_LIMITS, agentBudgetFor, messageSize, runAgent, trimHistory, type RunAgentOptions } from "./run_agent";
export { utf8Length } from "../workspace/record";
export {
  AgentFailure,
  LOCAL_TURN_TIMEOUT_MS,
  REMOTE_TURN_TIMEOUT_MS,
  abortError,
  createLocalAiTransport,
  isAbortError,
  type LocalAiClient,
  type TransportOptions,
} from "./transport";
export { AGENT_LOOP_TEXTS } from "./texts";
