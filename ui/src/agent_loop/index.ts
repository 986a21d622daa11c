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
export {
  agentFailureText,
  answerWithAgent,
  cleanAnswer,
  type AgentAnswer,
  type AgentProgress,
  type AnswerWithAgentOptions,
  type RequestEvent,
} from "./answer";
export { HISTORY_MESSAGES, HISTORY_TEXT_LIMIT, chatHistoryOf, prepareChatHistory, type ChatHistoryEntry } from "./history";
export {
  MAX_PICTURES,
  PICTURE_BASE64_LIMIT,
  PICTURES_TOTAL_LIMIT,
  PICTURE_LONGEST_SIDE,
  PICTURE_QUALITIES,
  pictureTargetSize,
  preparePictures,
  takesPictures,
  type AgentPicture,
  type PictureSource,
} from "./pictures";
export { extractTitle, headingText, shortTitle, type ExtractedTitle } from "./title";
export { selectAiProvider, type AiSelection } from "../ai_connection";
