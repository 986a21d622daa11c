export * from "./catalogue";
export * from "./status";
export { keepAiStatus } from "./ai_status_keeper";
export { AiConnectionPanel, type AiConnectionActions } from "./AiConnectionPanel";
export { AI_CONNECTION_TEXTS } from "./texts";
export { AiSettingsSection } from "./AiSettingsSection";
