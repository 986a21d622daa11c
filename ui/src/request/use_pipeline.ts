// The pipeline's state for a view, re-rendered on every change.
import { useSyncExternalStore } from "react";

import type { PipelineState, RequestPipeline } from "./pipeline";

export function usePipelineState(pipeline: RequestPipeline): PipelineState {
  return useSyncExternalStore(pipeline.subscribe, pipeline.getState);
}
