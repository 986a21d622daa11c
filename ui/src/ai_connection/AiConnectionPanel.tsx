import { useCallback, useRef, useState } from "react";

import { pickText } from "../shell/language";
import { EFFORT_LABELS, findProviderInfo, isKeyed, sortModels, type AiEffort, type AiProviderId, type AiProviderInfo } from "./catalogue";
import { cardState, isConfigured, modelChoices, submitButton, submitConnection, visibleCards } from "./panel_logic";
import { selectAiProvider, type AiSelection, type AiSettings, type AiStatusView } from "./status";
import { AI_CONNECTION_TEXTS as T } from "./texts";

export interface AiConnectionActions {
  // `set_ai_key` {provider, key}; null removes the key.
  onConnect(provider: AiProviderId, key: string | null): Promise<unknown>;
  // `test_ai_provider` {provider}: the provider's models.
  onTest(provider: AiProviderId): Promise<string[]>;
  // Stores provider and model in the settings.
  onChoose(provider: AiProviderId, model: string): void;
  onEffort?(effort: AiEffort): void;
  // The frame's notice: after a newly typed key passed the test, and after disconnecting.
  onNotice?(kind: "connected" | "disconnected"): void;
  onOpenPage(address: string): void;
  confirm(question: string): boolean;
}

export interface AiConnectionPanelProps extends AiConnectionActions {
  status: AiStatusView;
  settings: AiSettings;
  isDesktop: boolean;
  // The onboarding's short form: no active provider, no introduction line, no thinking depth.
  compact?: boolean;
}

interface PanelMessage {
  provider: AiProviderId;
  text: string;
  kind: "ok" | "error";
}

const EFFORTS: readonly AiEffort[] = ["low", "high", "max"];

// The AI set-up: the active provider with its model and thinking depth, then one card per provider that opens
// its connection panel. A typed key lives only in this component's state and is dropped after every submit,
// whenever another card opens, and with the component.
export function AiConnectionPanel(props: AiConnectionPanelProps) {
  const { status, settings, isDesktop, compact = false } = props;
  const selection = selectAiProvider(settings, status);
  const [openCard, setOpenCard] = useState<AiProviderId | null>(() => (selection ? null : "gemini"));
  const [key, setKey] = useState("");
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const [models, setModels] = useState<Partial<Record<AiProviderId, string[]>>>({});
  const [loading, setLoading] = useState(false);
  const [message, setMessage] = useState<PanelMessage | null>(null);

  const loadModels = useCallback(
    async (provider: AiProviderId) => {
      setLoading(true);
      try {
        const list = await props.onTest(provider);
        setModels((current) => ({ ...current, [provider]: list }));
      } catch (error) {
        setMessage({ provider, text: error instanceof Error ? error.message : String(error), kind: "error" });
      } finally {
        setLoading(false);
      }
    },
    [props],
  );

  const toggleCard = (id: AiProviderId) => {
    setKey("");
    setMessage(null);
    setOpenCard((current) => (current === id ? null : id));
  };

  const submit = async (row: AiProviderInfo) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    setMessage(null);
    const typed = key;
    setKey("");
    try {
      const outcome = await submitConnection(row, typed, settings, {
        connect: props.onConnect,
        test: props.onTest,
        choose: props.onChoose,
      });
      if (outcome.ok) {
        if (isKeyed(row) && typed.trim() !== "") props.onNotice?.("connected");
        setModels((current) => ({ ...current, [row.id]: outcome.models }));
        setMessage({ provider: row.id, text: pickText(T.connectedWith(outcome.model)), kind: "ok" });
      } else {
        setMessage({ provider: row.id, text: outcome.message, kind: "error" });
      }
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const disconnect = async (row: AiProviderInfo) => {
    if (!props.confirm(pickText(T.disconnectQuestion(pickText(row.label))))) return;
    setKey("");
    try {
      await props.onConnect(row.id, null);
      setMessage(null);
      props.onNotice?.("disconnected");
    } catch (error) {
      setMessage({ provider: row.id, text: error instanceof Error ? error.message : String(error), kind: "error" });
    }
  };

  return (
    <div className="tavik-ai-connection" data-testid="ai-connection">
      {selection && !compact && (
        <ActiveProvider
          selection={selection}
          models={models[selection.provider]}
          loading={loading}
          message={message?.provider === selection.provider && openCard !== selection.provider ? message : null}
          onLoad={() => void loadModels(selection.provider)}
          onChoose={(model) => props.onChoose(selection.provider, model)}
        />
      )}
      {!compact && props.onEffort && (
        <div className="tavik-ai-row" role="radiogroup" aria-label={pickText(T.effort)}>
          <div>
            <div className="tavik-ai-row-title">{pickText(T.effort)}</div>
            <div className="tavik-ai-row-detail">{pickText(T.effortHint)}</div>
          </div>
          <div className="tavik-ai-choices">
            {EFFORTS.map((effort) => (
              <button
                key={effort}
                type="button"
                role="radio"
                aria-checked={(settings.aiEffort ?? "high") === effort}
                onClick={() => props.onEffort?.(effort)}
              >
                {pickText(EFFORT_LABELS[effort])}
              </button>
            ))}
          </div>
        </div>
      )}
      {!compact && <p className="tavik-ai-intro">{pickText(selection ? T.introSelected : T.introNone)}</p>}
      <ul className="tavik-ai-cards">
        {visibleCards(status, selection).map((row) => {
          const state = cardState(row, status, selection);
          const open = openCard === row.id;
          return (
            <li key={row.id} className="tavik-ai-card" data-provider={row.id} data-open={open}>
              <button type="button" className="tavik-ai-card-head" aria-expanded={open} onClick={() => toggleCard(row.id)}>
                <span className="tavik-ai-card-label">{pickText(row.label)}</span>
                {row.badge && <span className="tavik-ai-badge">{pickText(row.badge)}</span>}
                {state && <span className="tavik-ai-state">{pickText(state)}</span>}
                <span className="tavik-ai-pitch">{pickText(row.pitch)}</span>
              </button>
              {open && (
                <ProviderPanel
                  row={row}
                  isDesktop={isDesktop}
                  configured={isConfigured(status, row.id)}
                  keyText={key}
                  busy={busy}
                  message={message?.provider === row.id ? message : null}
                  onKey={setKey}
                  onSubmit={() => void submit(row)}
                  onDisconnect={() => void disconnect(row)}
                  onOpenPage={props.onOpenPage}
                />
              )}
            </li>
          );
        })}
      </ul>
    </div>
  );
}

function ActiveProvider({
  selection,
  models,
  loading,
  message,
  onLoad,
  onChoose,
}: {
  selection: AiSelection;
  models: string[] | undefined;
  loading: boolean;
  message: PanelMessage | null;
  onLoad(): void;
  onChoose(model: string): void;
}) {
  const row = findProviderInfo(selection.provider)!;
  const note = row.local ? T.localNote : row.id === "tavik" ? T.hostedNote : T.keyedNote;
  const choices = modelChoices(row, selection.model, models);
  return (
    <section className="tavik-ai-active" data-testid="ai-active">
      <div className="tavik-ai-active-label">{pickText(row.label)}</div>
      <p className="tavik-ai-row-detail">{pickText(note)}</p>
      {row.id !== "tavik" && (
        <div className="tavik-ai-row">
          <div>
            <label className="tavik-ai-row-title" htmlFor="tavik-ai-model">
              {pickText(T.model)}
            </label>
            <div className="tavik-ai-row-detail">
              {pickText(models ? T.modelsAvailable(sortModels(row, models).length) : T.loadList)}
            </div>
          </div>
          <div className="tavik-ai-model-controls">
            <select
              id="tavik-ai-model"
              value={selection.model}
              onFocus={() => {
                if (!models && !loading) onLoad();
              }}
              onChange={(event) => onChoose(event.target.value)}
            >
              {choices.map((model) => (
                <option key={model} value={model}>
                  {model}
                </option>
              ))}
            </select>
            <button type="button" disabled={loading} onClick={onLoad} aria-label={pickText(T.refreshList)} title={pickText(T.refreshList)}>
              ⟳
            </button>
          </div>
        </div>
      )}
      {message && (
        <p className="tavik-ai-message" data-kind={message.kind} role={message.kind === "error" ? "alert" : "status"}>
          {message.text}
        </p>
      )}
    </section>
  );
}

function ProviderPanel({
  row,
  isDesktop,
  configured,
  keyText,
  busy,
  message,
  onKey,
  onSubmit,
  onDisconnect,
  onOpenPage,
}: {
  row: AiProviderInfo;
  isDesktop: boolean;
  configured: boolean;
  keyText: string;
  busy: boolean;
  message: PanelMessage | null;
  onKey(text: string): void;
  onSubmit(): void;
  onDisconnect(): void;
  onOpenPage(address: string): void;
}) {
  const label = pickText(row.label);
  if (!isDesktop) {
    return (
      <div className="tavik-ai-panel">
        <p>{pickText(T.panelDesktopOnly)}</p>
      </div>
    );
  }
  const keyed = isKeyed(row);
  const button = submitButton(row, configured, keyText.trim() !== "", busy);
  const fieldId = `tavik-ai-key-${row.id}`;
  return (
    <form
      className="tavik-ai-panel"
      onSubmit={(event) => {
        event.preventDefault();
        if (button.enabled) onSubmit();
      }}
    >
      {row.steps.length > 0 ? (
        <ol className="tavik-ai-steps">
          {row.steps.map((step, index) => (
            <li key={index}>{pickText(step)}</li>
          ))}
        </ol>
      ) : (
        <p>{pickText(T.hostedPanel)}</p>
      )}
      <div className="tavik-ai-panel-buttons">
        {row.keyPage && (
          <button type="button" onClick={() => onOpenPage(row.keyPage!)}>
            {pickText(keyed ? T.getKey : T.open(label))}
          </button>
        )}
        {keyed && configured && (
          <button type="button" onClick={onDisconnect}>
            {pickText(T.disconnect)}
          </button>
        )}
      </div>
      {keyed && (
        <>
          <label htmlFor={fieldId}>{pickText(T.keyLabel(label))}</label>
          <input
            id={fieldId}
            className="tavik-ai-key"
            type="password"
            name={fieldId}
            autoComplete="off"
            autoCorrect="off"
            autoCapitalize="off"
            spellCheck={false}
            data-testid="ai-key"
            value={keyText}
            placeholder={pickText(configured ? T.keyPlaceholderConfigured : T.keyPlaceholder(row.keyPlaceholder ?? ""))}
            onChange={(event) => onKey(event.target.value)}
          />
        </>
      )}
      <button type="submit" className="tavik-ai-submit" disabled={!button.enabled}>
        {pickText(button.label)}
      </button>
      {(row.local || keyed) && <p className="tavik-ai-row-detail">{pickText(row.local ? T.localKeyNote : T.keyNote)}</p>}
      {message && (
        <p className="tavik-ai-message" data-kind={message.kind} role={message.kind === "error" ? "alert" : "status"}>
          {message.text}
        </p>
      )}
    </form>
  );
}
