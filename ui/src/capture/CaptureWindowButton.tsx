// The workspace's capture action: the picker, and the chosen window becomes a source of this window.

import { Monitor } from "lucide-react";

import type { SourceIntake } from "../intake";
import { pickText } from "../shell/language";
import { addCaptureAsSource, CAPTURE_TEXTS } from "./capture_source";

export function CaptureWindowButton({ intake }: { intake: SourceIntake }) {
  const label = pickText(CAPTURE_TEXTS.workspaceButton);
  return (
    <button
      type="button"
      className="tavik-capture-window"
      data-testid="capture-window"
      aria-label={label}
      title={label}
      onClick={() => void addCaptureAsSource(intake)}
    >
      <Monitor size={16} aria-hidden="true" />
    </button>
  );
}
