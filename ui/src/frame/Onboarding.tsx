import * as Dialog from "@radix-ui/react-dialog";
import { useEffect, useRef, useState } from "react";

import { AiConnectionPanel, selectAiProvider, type AiConnectionActions, type AiStatusView } from "../ai_connection";
import { Avatar, mascotHeadPicture } from "../mascot";
import { currentLanguage, pickText, type LocalizedText } from "../shell/language";
import { useLanguage } from "../shell/use_language";
import type { AppSettings } from "../workspace/record";
import { isMacPlatform, shortcutDisplay } from "../settings/appearance";
import { nextStep, ONBOARDING_STEPS } from "../settings/onboarding_logic";
import { ONBOARDING_TEXTS as T } from "../settings/texts";
import "../settings/settings.css";

export interface OnboardingProps extends Omit<AiConnectionActions, "onEffort" | "onConnect" | "onTest" | "onChoose"> {
  settings: AppSettings;
  native: boolean;
  ai: AiStatusView;
  onUpdate(changes: Partial<AppSettings>): void;
  onConnect: AiConnectionActions["onConnect"];
  onTest: AiConnectionActions["onTest"];
  onChoose: AiConnectionActions["onChoose"];
  onFinish(): void;
}

const HEADINGS: readonly LocalizedText[] = [T.hello, T.brain, T.home, T.yours];

// The four-step introduction: a modal layer named by its step's heading, with step dots and "Skip".
export function Onboarding(props: OnboardingProps) {
  useLanguage();
  const [step, setStep] = useState(0);
  const firstFocus = useRef<HTMLButtonElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const next = () => setStep(nextStep);

  // Each step change hands the focus to the step's marked control. The step opens at its top, heading first,
  // even when its marked control lies further down.
  useEffect(() => {
    if (panel.current) panel.current.scrollTop = 0;
    firstFocus.current?.focus({ preventScroll: true });
  }, [step]);

  const selection = selectAiProvider(props.settings, props.ai);
  const language = props.settings.language === "system" ? currentLanguage() : props.settings.language;

  return (
    <Dialog.Root open modal>
      <Dialog.Portal>
        <Dialog.Overlay className="tavik-onboarding-overlay" />
        <Dialog.Content
          className="tavik-onboarding"
          data-testid="onboarding"
          aria-describedby={undefined}
          onOpenAutoFocus={(event) => {
            event.preventDefault();
            firstFocus.current?.focus({ preventScroll: true });
          }}
          onEscapeKeyDown={(event) => event.preventDefault()}
          onPointerDownOutside={(event) => event.preventDefault()}
          onInteractOutside={(event) => event.preventDefault()}
        >
          <div className="tavik-onboarding-panel" ref={panel}>
            {step === 0 && (
              <>
                <Avatar state="hover" size={200} followPointer shadow />
                <Dialog.Title>{pickText(T.hello)}</Dialog.Title>
                <p>{pickText(T.helloLine)}</p>
                <div className="tavik-onboarding-language" role="group" aria-label={pickText(T.language)}>
                  {(["de", "en"] as const).map((value) => (
                    <button key={value} type="button" aria-pressed={language === value} onClick={() => props.onUpdate({ language: value })}>
                      {value === "de" ? "Deutsch" : "English"}
                    </button>
                  ))}
                </div>
                <button ref={firstFocus} type="button" className="tavik-primary" onClick={next}>
                  {pickText(T.letsGo)}
                </button>
              </>
            )}
            {step === 1 && (
              <>
                <Dialog.Title>{pickText(T.brain)}</Dialog.Title>
                <p>{pickText(T.brainLine)}</p>
                <div className="tavik-onboarding-ai">
                <AiConnectionPanel
                  compact
                  status={props.ai}
                  settings={props.settings}
                  isDesktop={props.native}
                  onConnect={props.onConnect}
                  onTest={props.onTest}
                  onChoose={props.onChoose}
                  {...(props.onNotice ? { onNotice: props.onNotice } : {})}
                  onOpenPage={props.onOpenPage}
                  confirm={props.confirm}
                />
                </div>
                <div className="tavik-onboarding-actions">
                  <button ref={selection ? undefined : firstFocus} type="button" onClick={next}>
                    {pickText(selection ? T.next : T.later)}
                  </button>
                  {selection && (
                    <button ref={firstFocus} type="button" className="tavik-primary" onClick={next}>
                      {pickText(T.continueWith(selection.label))}
                    </button>
                  )}
                </div>
              </>
            )}
            {step === 2 && (
              <>
                <div className="tavik-onboarding-bar" aria-hidden="true">
                  <img className="tavik-onboarding-head" src={mascotHeadPicture} alt="" width={20} height={20} draggable={false} />
                  <strong>Tavik</strong>
                  <span>{pickText(T.ready)}</span>
                </div>
                <Dialog.Title>{pickText(T.home)}</Dialog.Title>
                <p>{pickText(T.homeLine1)}</p>
                <p>{pickText(T.homeLine2)}</p>
                <p>
                  {pickText(
                    T.reachable(shortcutDisplay(props.settings.shortcut, currentLanguage(), isMacPlatform(navigator.platform, navigator.userAgent))),
                  )}
                </p>
                <button ref={firstFocus} type="button" className="tavik-primary" onClick={next}>
                  {pickText(T.gotIt)}
                </button>
              </>
            )}
            {step === 3 && (
              <>
                <Dialog.Title>{pickText(T.yours)}</Dialog.Title>
                <p>{pickText(T.yoursLine1)}</p>
                <p>{pickText(T.yoursLine2)}</p>
                <p>{pickText(T.yoursLine3)}</p>
                <button ref={firstFocus} type="button" className="tavik-primary" onClick={props.onFinish}>
                  {pickText(T.done)}
                </button>
              </>
            )}
          </div>
          <footer className="tavik-onboarding-footer">
            <div className="tavik-onboarding-dots" role="group" aria-label={pickText(T.step(step + 1, ONBOARDING_STEPS))}>
              {HEADINGS.map((_, index) => (
                <button
                  key={index}
                  type="button"
                  aria-label={pickText(T.dot(index + 1))}
                  aria-current={index === step ? "step" : undefined}
                  onClick={() => setStep(index)}
                />
              ))}
            </div>
            <button type="button" onClick={props.onFinish}>
              {pickText(T.skip)}
            </button>
          </footer>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
