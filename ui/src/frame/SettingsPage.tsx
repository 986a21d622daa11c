import * as RadioGroup from "@radix-ui/react-radio-group";
import * as Switch from "@radix-ui/react-switch";
import { ArrowLeft, FolderOpen, Trash2, X } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";

import { AiSettingsSection, type AiConnectionActions, type AiStatusView } from "../ai_connection";
import { BROWSER_CONNECTION_TEXTS, browserConnectionOf, type BrowserConnection } from "../shell/browser_connection";
import { currentLanguage, formatRelative, pickText, type LocalizedText } from "../shell/language";
import { useLanguage } from "../shell/use_language";
import type { AppSettings } from "../workspace/record";
import { TEXT_SCALES, isMacPlatform, shortcutDisplay } from "../settings/appearance";
import { chooseRetention, commitShortcut, toggleAutostart } from "../settings/settings_actions";
import {
  aboutMeToStore,
  ABOUT_ME_LIMIT,
  forgetLabel,
  memoriesNewestFirst,
  parseAppInfo,
  parseUpdateStatus,
  retentionShown,
  runUpdateCheck,
  versionRow,
  type AppInfo,
  type UpdateStatus,
} from "../settings/settings_logic";
import { SETTINGS_TEXTS as T } from "../settings/texts";
import "../settings/settings.css";

export type SettingsFocus = "ai" | undefined;

export interface SettingsPageProps extends Omit<AiConnectionActions, "onEffort"> {
  settings: AppSettings;
  native: boolean;
  focus: SettingsFocus;
  saving: boolean;
  ai: AiStatusView;
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  onClose(): void;
  onUpdate(changes: Partial<AppSettings>): void;
  onShortcut(shortcut: string): Promise<void>;
  onAutostart(enabled: boolean): Promise<void>;
  onRetention(days: number): Promise<void>;
  onExport(): void;
  onClearConversations(): void;
  onClearAll(): void;
  clearing: boolean;
  onBeforeUpdate(): Promise<void>;
  onIntroduction(): void;
  // The cloud account section, which shows itself only when a connection or a session exists.
  cloudSection?: ReactNode;
}

const mac = () => isMacPlatform(navigator.platform, navigator.userAgent);

// The settings layer of the workspace window: its top bar and the page with its sections.
export function SettingsPage(props: SettingsPageProps) {
  const { settings, native, invoke } = props;
  const language = useLanguage();
  const [autostart, setAutostart] = useState<boolean | undefined>(undefined);
  const [browser, setBrowser] = useState<BrowserConnection | null>(null);
  const [status, setStatus] = useState<UpdateStatus | undefined>(undefined);
  const [info, setInfo] = useState<AppInfo>({});
  const [message, setMessage] = useState("");
  const [checking, setChecking] = useState(false);
  const checkingRef = useRef(false);
  const [retentionBusy, setRetentionBusy] = useState(false);
  const [retentionError, setRetentionError] = useState("");

  // Read afresh each time the page opens; failures leave the rows showing less.
  useEffect(() => {
    if (!native) return;
    let alive = true;
    invoke("native_capabilities").then(
      (value) => {
        const enabled = (value as { autostart?: unknown } | null)?.autostart;
        if (!alive) return;
        setAutostart(enabled === true);
        setBrowser(browserConnectionOf(value));
      },
      () => {},
    );
    invoke("updater_status").then(
      (value) => alive && setStatus(parseUpdateStatus(value)),
      () => {},
    );
    invoke("app_info").then(
      (value) => alive && setInfo(parseAppInfo(value)),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, [native, invoke]);

  const check = async () => {
    if (checkingRef.current) return;
    checkingRef.current = true;
    setChecking(true);
    setMessage("");
    const text = await runUpdateCheck({
      check: () => invoke("updater_check"),
      confirm: (question) => window.confirm(question),
      prepare: props.onBeforeUpdate,
      install: (updateId) => invoke("updater_install", { updateId }),
      setStatus,
    });
    setMessage(text);
    checkingRef.current = false;
    setChecking(false);
  };

  const row = versionRow(status, info, message, native);

  return (
    <section className="tavik-layer tavik-settings-layer" data-testid="settings-layer">
      <header className="tavik-settings-topbar" data-drag-region="">
        <button type="button" className="tavik-settings-back" aria-label={pickText(T.closeSettings)} onClick={props.onClose}>
          <ArrowLeft size={16} aria-hidden="true" />
          {pickText(T.back)}
        </button>
        <span className="tavik-spacer" data-drag-region="" />
        {props.saving && <span className="tavik-pill">{pickText(T.saving)}</span>}
      </header>
      <main className="tavik-settings-page" aria-label={pickText(T.settings)}>
        <h1>{pickText(T.settings)}</h1>

        <Section title={T.about}>
          <p className="tavik-settings-note">{pickText(T.aboutNote)}</p>
          <AboutField stored={settings.aboutMe} onStore={(aboutMe) => props.onUpdate({ aboutMe })} />
          <SwitchRow title={T.learn} detail={T.learnDetail} checked={settings.learn} onChange={(learn) => props.onUpdate({ learn })} />
          <Memories settings={settings} onUpdate={props.onUpdate} />
        </Section>

        <Section title={T.appearance}>
          <ChoiceRow
            title={T.language}
            value={settings.language}
            choices={[
              ["system", T.system],
              ["de", { de: "Deutsch", en: "Deutsch" }],
              ["en", { de: "English", en: "English" }],
            ]}
            onChange={(value) => props.onUpdate({ language: value as AppSettings["language"] })}
          />
          <ChoiceRow
            title={T.colorMode}
            value={settings.theme}
            choices={[
              ["light", T.light],
              ["dark", T.dark],
              ["system", T.system],
            ]}
            onChange={(value) => props.onUpdate({ theme: value as AppSettings["theme"] })}
          />
          <ChoiceRow
            title={T.textSize}
            value={String(settings.textScale)}
            choices={TEXT_SCALES.map((scale, index): [string, LocalizedText] => [String(scale), [T.normal, T.large, T.veryLarge][index]!])}
            onChange={(value) => props.onUpdate({ textScale: Number(value) })}
          />
          <SwitchRow title={T.reducedMotion} checked={settings.reducedMotion} onChange={(reducedMotion) => props.onUpdate({ reducedMotion })} />
          <SwitchRow
            title={T.energySaver}
            detail={T.energySaverDetail}
            checked={settings.energySaver}
            onChange={(energySaver) => props.onUpdate({ energySaver })}
          />
        </Section>

        <Section title={T.desktop}>
          <SwitchRow title={T.alwaysOnTop} checked={settings.alwaysOnTop} onChange={(alwaysOnTop) => props.onUpdate({ alwaysOnTop })} />
          {native && (
            <SwitchRow
              title={T.autostart}
              checked={autostart === true}
              disabled={autostart === undefined}
              onChange={(next) => void toggleAutostart(autostart === true, next, setAutostart, props.onAutostart)}
            />
          )}
          {native && browser !== null && (
            <Row
              title={BROWSER_CONNECTION_TEXTS.title}
              detail={browser.open ? BROWSER_CONNECTION_TEXTS.open : browser.reason}
              testId="browser-connection"
            >
              <span className="tavik-settings-state" data-open={browser.open}>
                {pickText(browser.open ? BROWSER_CONNECTION_TEXTS.stateOpen : BROWSER_CONNECTION_TEXTS.stateClosed)}
              </span>
            </Row>
          )}
          <Row title={T.shortcut} detail={T.shortcutDetail}>
            <ShortcutField key={`${settings.shortcut}|${language}`} stored={settings.shortcut} onShortcut={props.onShortcut} />
          </Row>
        </Section>

        <Section title={T.data}>
          <Row title={T.keepContent} detail={T.keepContentDetail}>
            <select
              aria-label={pickText(T.keepLocal)}
              value={retentionShown(settings.localRetentionDays)}
              disabled={retentionBusy}
              onChange={(event) =>
                void chooseRetention(retentionShown(settings.localRetentionDays), Number(event.target.value), {
                  confirm: (question) => window.confirm(question),
                  change: props.onRetention,
                  setBusy: setRetentionBusy,
                  setError: setRetentionError,
                })
              }
            >
              <option value={0}>{pickText(T.untilDelete)}</option>
              <option value={7}>{pickText(T.days7)}</option>
              <option value={30}>{pickText(T.days30)}</option>
              <option value={90}>{pickText(T.days90)}</option>
            </select>
          </Row>
          <Row title={T.backUp}>
            <button type="button" onClick={props.onExport}>
              {pickText(T.export)}
            </button>
          </Row>
          <Row title={T.history}>
            <button type="button" disabled={props.clearing} onClick={props.onClearConversations}>
              {pickText(T.deleteHistory)}
            </button>
          </Row>
          <Row title={T.removeEverything}>
            <button type="button" className="tavik-danger" disabled={props.clearing} onClick={props.onClearAll}>
              {pickText(T.deleteEverything)}
            </button>
          </Row>
          {retentionError !== "" && (
            <p className="tavik-settings-error" role="alert">
              {retentionError}
            </p>
          )}
        </Section>

        <Section title={T.aboutTavik}>
          <Row title={T.version} detail={row.detail === "" ? undefined : row.detail} testId="version-row">
            <span className="tavik-settings-value" data-testid="version-value">
              {row.value}
            </span>
            {row.button && (
              <button type="button" disabled={checking} onClick={() => void check()}>
                {pickText(checking ? T.checking : T.checkUpdates)}
              </button>
            )}
          </Row>
          <Row title={T.introduction} detail={T.introductionDetail}>
            <button type="button" onClick={props.onIntroduction}>
              {pickText(T.show)}
            </button>
          </Row>
          {native && (
            <Row title={T.logs} detail={T.logsDetail}>
              <button type="button" onClick={() => void invoke("open_log_folder").catch(() => {})}>
                <FolderOpen size={14} aria-hidden="true" />
                {pickText(T.openFolder)}
              </button>
            </Row>
          )}
        </Section>

        <AiSection {...props} />

        {props.cloudSection}
      </main>
    </section>
  );
}

function AiSection(props: SettingsPageProps) {
  const place = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (props.focus === "ai") place.current?.scrollIntoView({ block: "start" });
  }, [props.focus]);
  return (
    <div ref={place}>
      <AiSettingsSection
        key={props.focus ?? "none"}
        initiallyOpen={props.focus === "ai"}
        status={props.ai}
        settings={props.settings}
        isDesktop={props.native}
        onConnect={props.onConnect}
        onTest={props.onTest}
        onChoose={props.onChoose}
        onEffort={(aiEffort) => props.onUpdate({ aiEffort })}
        {...(props.onNotice ? { onNotice: props.onNotice } : {})}
        onOpenPage={props.onOpenPage}
        confirm={props.confirm}
      />
    </div>
  );
}

function Section({ title, children }: { title: LocalizedText; children: ReactNode }) {
  return (
    <section className="tavik-settings-section">
      <h2>{pickText(title)}</h2>
      {children}
    </section>
  );
}

function Row({ title, detail, children, testId }: { title: LocalizedText; detail?: LocalizedText | string | undefined; children: ReactNode; testId?: string }) {
  return (
    <div className="tavik-settings-row" data-testid={testId}>
      <div className="tavik-settings-row-text">
        <span className="tavik-settings-row-title">{pickText(title)}</span>
        {detail !== undefined && <span className="tavik-settings-row-detail">{typeof detail === "string" ? detail : pickText(detail)}</span>}
      </div>
      <div className="tavik-settings-row-control">{children}</div>
    </div>
  );
}

function SwitchRow(props: { title: LocalizedText; detail?: LocalizedText; checked: boolean; disabled?: boolean; onChange(checked: boolean): void }) {
  return (
    <Row title={props.title} detail={props.detail}>
      <Switch.Root
        className="tavik-switch"
        aria-label={pickText(props.title)}
        checked={props.checked}
        disabled={props.disabled ?? false}
        onCheckedChange={props.onChange}
      >
        <Switch.Thumb className="tavik-switch-thumb" />
      </Switch.Root>
    </Row>
  );
}

function ChoiceRow(props: { title: LocalizedText; value: string; choices: [string, LocalizedText][]; onChange(value: string): void }) {
  return (
    <Row title={props.title}>
      <RadioGroup.Root
        className="tavik-choice"
        aria-label={pickText(props.title)}
        orientation="horizontal"
        value={props.value}
        onValueChange={props.onChange}
      >
        {props.choices.map(([value, label]) => (
          <RadioGroup.Item key={value} value={value} className="tavik-choice-item">
            {pickText(label)}
          </RadioGroup.Item>
        ))}
      </RadioGroup.Root>
    </Row>
  );
}

// Edits a copy; leaving the field stores it. A change of the stored value from elsewhere replaces the copy.
function AboutField({ stored, onStore }: { stored: string; onStore(value: string): void }) {
  const [copy, setCopy] = useState(stored);
  useEffect(() => setCopy(stored), [stored]);
  return (
    <label className="tavik-settings-field">
      <span>{pickText(T.aboutField)}</span>
      <textarea
        rows={3}
        maxLength={ABOUT_ME_LIMIT}
        placeholder={pickText(T.aboutPlaceholder)}
        value={copy}
        onChange={(event) => setCopy(event.target.value)}
        onBlur={() => {
          const next = aboutMeToStore(copy, stored);
          if (next !== undefined) onStore(next);
        }}
      />
    </label>
  );
}

function Memories({ settings, onUpdate }: { settings: AppSettings; onUpdate(changes: Partial<AppSettings>): void }) {
  const memories = memoriesNewestFirst(settings.memories);
  const language = currentLanguage();
  return (
    <div className="tavik-settings-memories">
      <h3>{pickText(T.remembered)}</h3>
      {memories.length === 0 ? (
        <p className="tavik-settings-note">{pickText(T.nothingRemembered)}</p>
      ) : (
        <ul data-testid="memories">
          {memories.map((memory) => (
            <li key={memory.id}>
              <span className="tavik-memory-text">{memory.text}</span>
              <span className="tavik-memory-age">{formatRelative(memory.createdAt)}</span>
              <button
                type="button"
                title={pickText(T.forget)}
                aria-label={forgetLabel(memory.text, language)}
                onClick={() => onUpdate({ memories: settings.memories.filter((entry) => entry.id !== memory.id) })}
              >
                <X size={14} aria-hidden="true" />
              </button>
            </li>
          ))}
        </ul>
      )}
      {memories.length > 1 && (
        <button
          type="button"
          className="tavik-danger"
          onClick={() => {
            if (window.confirm(pickText(T.forgetAllQuestion))) onUpdate({ memories: [] });
          }}
        >
          <Trash2 size={14} aria-hidden="true" />
          {pickText(T.forgetAll)}
        </button>
      )}
    </div>
  );
}

function ShortcutField({ stored, onShortcut }: { stored: string; onShortcut(shortcut: string): Promise<void> }) {
  const display = shortcutDisplay(stored, currentLanguage(), mac());
  const [text, setText] = useState(display);
  return (
    <input
      type="text"
      className="tavik-settings-shortcut"
      aria-label={pickText(T.shortcut)}
      value={text}
      onChange={(event) => setText(event.target.value)}
      onBlur={() => void commitShortcut(text, stored, onShortcut, () => setText(display))}
    />
  );
}
