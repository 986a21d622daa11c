import { ChevronDown, ChevronRight } from "lucide-react";
import { useState } from "react";

import { pickText } from "../shell/language";
import { AiConnectionPanel, type AiConnectionActions } from "./AiConnectionPanel";
import { selectAiProvider, type AiSettings, type AiStatusView } from "./status";
import { AI_CONNECTION_TEXTS as T } from "./texts";

export interface AiSettingsSectionProps extends AiConnectionActions {
  status: AiStatusView;
  settings: AiSettings;
  isDesktop: boolean;
  initiallyOpen?: boolean;
}

// The settings page's expandable section "AI": its heading names the selected provider; the body is the
// connection panel with the thinking depth. Its arrow shows which way it folds, as the cloud account's does.
export function AiSettingsSection({ initiallyOpen = false, ...props }: AiSettingsSectionProps) {
  const [open, setOpen] = useState(initiallyOpen);
  const selection = selectAiProvider(props.settings, props.status);
  return (
    <section className="tavik-settings-section" data-testid="settings-ai">
      <h2>
        <button type="button" aria-expanded={open} onClick={() => setOpen((current) => !current)}>
          {open ? <ChevronDown size={16} aria-hidden="true" /> : <ChevronRight size={16} aria-hidden="true" />}
          {pickText(T.section)}
          {selection && <span className="tavik-settings-section-note"> · {selection.label}</span>}
        </button>
      </h2>
      {open && <AiConnectionPanel {...props} />}
    </section>
  );
}
