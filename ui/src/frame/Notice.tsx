import { pickText } from "../shell/language";
import type { Notices } from "./frame_types";
import { FRAME_TEXTS } from "./texts";

// The error notice, else the success notice, centred above the bottom edge.
export function Notice({ notices, onDismiss }: { notices: Notices; onDismiss(): void }) {
  const error = notices.errorNotice !== "";
  const text = error ? notices.errorNotice : notices.successNotice;
  if (text === "") return null;
  return (
    <div className="tavik-notice" data-kind={error ? "error" : "success"}>
      <p role={error ? "alert" : "status"} data-testid="notice">
        {text}
      </p>
      <button type="button" aria-label={pickText(FRAME_TEXTS.dismiss)} data-tip={pickText(FRAME_TEXTS.dismiss)} data-tip-place="above" onClick={onDismiss}>
        <span aria-hidden="true">×</span>
      </button>
    </div>
  );
}
