export { CloudAccountView, cloudSectionOpen, type CloudAccountViewProps } from "./CloudAccountView";
export { OPENED_LOCALLY } from "./CloudDocumentsView";
export { bindingValid, bindingsAfterDeletion, readBinding, type CloudBinding } from "./account";
export { capabilitiesOf, isPublicSupabaseKey, publicProjectOrigin, type CloudCapabilities, type CloudConfig } from "./config";
export { runCloudTask, TASK_EVENT } from "./task_runner";
export { TaskStreamError, type TaskEvent, type TaskRequest } from "./task_stream";
export { cloudFetch, checkCloudEndpoint, fetchCloudBootstrap, fetchCloudConfig } from "./transport";
export { AUTH_RESTORE_ATTEMPTS, useCloud, type CloudSettings, type CloudState } from "./use_cloud";
