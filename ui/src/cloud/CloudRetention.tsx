// The cloud part of the retention rule: how long the cloud keeps saved content after its last change.
import { useEffect, useRef, useState } from "react";

import { pickText } from "../shell/language";
import { useLanguage } from "../shell/use_language";
import { RetentionSchema, accountRequest } from "./account";
import { failureText } from "./errors";
import type { CloudSettings } from "./use_cloud";

const T = {
  unavailableBefore: {
    de: "Cloud-Aufbewahrung ist erst nach Anmeldung und Einrichtung deiner Tavik-Cloud verfügbar. Die lokale Regel lädt keine Inhalte hoch.",
    en: "Cloud retention becomes available once you've signed in and set up your Tavik cloud. The local rule never uploads anything.",
  },
  notAvailable: {
    de: "Die Cloud-Aufbewahrung ist derzeit nicht verfügbar. Deine bisherige Regel bleibt erhalten.",
    en: "Cloud retention isn't available right now. Your current rule stays in place.",
  },
  unreachable: { de: "Die Cloud-Aufbewahrung ist nicht erreichbar.", en: "Tavik can't reach the cloud retention setting." },
  keep: { de: "Cloud-Inhalte aufbewahren", en: "Keep cloud content" },
  untilDelete: { de: "Bis ich sie selbst lösche", en: "Until I delete it" },
  loading: { de: "Regel wird geladen …", en: "Loading rule …" },
  notLoaded: { de: "Regel nicht geladen", en: "Rule not loaded" },
  reload: { de: "Cloud-Regel erneut laden", en: "Reload cloud rule" },
  save: { de: "Cloud-Aufbewahrung speichern", en: "Save cloud retention" },
  saved: {
    de: "Cloud-Aufbewahrung gespeichert. Die automatische Bereinigung erfolgt im eingerichteten Cloud-Dienst.",
    en: "Cloud retention saved. The automatic cleanup runs in your connected cloud service.",
  },
  saveFailed: { de: "Die Cloud-Aufbewahrung konnte nicht gespeichert werden.", en: "Cloud retention couldn't be saved." },
  note: {
    de: "Diese eigene Regel gilt für bewusst gespeicherte Cloud-Dokumente, Quellen und Gespräche nach ihrer letzten Änderung. Laufende Aufgaben pausieren die Bereinigung. Anmeldung, Abrechnung und Nutzungsnachweise werden dadurch nicht gelöscht. Cloud-Aufgabenereignisse zur Wiederaufnahme bleiben unabhängig davon höchstens 24 Stunden erhalten.",
    en: "This rule applies to cloud documents, sources and conversations you chose to save, counted from their last change. Running tasks pause the cleanup. It never deletes your sign-in, billing or usage records. Separately, cloud task events used to resume a task are kept for 24 hours at most.",
  },
  status: { de: "Cloud-Aufbewahrung wird geladen oder gespeichert …", en: "Loading or saving cloud retention …" },
  confirm: (days: number) => ({
    de: `Cloud-Inhalte, die seit ${days} Tagen nicht geändert wurden, werden automatisch gelöscht. Auch bereits ältere Inhalte sind betroffen. Lokale Entwürfe, Anmeldung und Abrechnung bleiben erhalten. Aufbewahrung ändern?`,
    en: `Cloud content that hasn't changed for ${days} days will be deleted automatically – including content that is already older. Your local drafts, sign-in and billing stay as they are. Change retention?`,
  }),
};

const DAYS = [0, 7, 30, 90] as const;

// Whether a change of the rule deletes content sooner than before, so that the user is asked first.
export function retentionNeedsConfirmation(loaded: number, next: number): boolean {
  return next > 0 && (loaded === 0 || loaded > next);
}

export interface CloudRetentionProps {
  settings: CloudSettings;
  token: string | undefined;
  userId: string | undefined;
  confirm(question: string): boolean;
}

export function CloudRetention({ settings, token, userId, confirm }: CloudRetentionProps) {
  useLanguage();
  const { apiUrl } = settings;
  const available = token !== undefined && apiUrl.startsWith("https://");
  const [selected, setSelected] = useState<number | undefined>(undefined);
  const [loaded, setLoaded] = useState<number | undefined>(undefined);
  const [busy, setBusy] = useState(false);
  const [reloads, setReloads] = useState(0);
  const [message, setMessage] = useState("");
  const generation = useRef(0);

  useEffect(() => {
    setSelected(undefined);
    setLoaded(undefined);
    if (!available) return;
    const mine = ++generation.current;
    setBusy(true);
    setMessage("");
    accountRequest(settings, token, "/v1/account/retention", () => T.notAvailable, { contentType: false })
      .then((value) => {
        if (mine !== generation.current) return;
        const days = RetentionSchema.parse(value).contentRetentionDays;
        setSelected(days);
        setLoaded(days);
      })
      .catch((error: unknown) => {
        if (mine === generation.current) setMessage(failureText(error, T.unreachable));
      })
      .finally(() => {
        if (mine === generation.current) setBusy(false);
      });
    return () => {
      generation.current += 1;
    };
    // The address, the token, the user and the reload counter decide.
  }, [apiUrl, token, userId, reloads, available]);

  if (!available) return <p className="tavik-settings-note">{pickText(T.unavailableBefore)}</p>;

  const save = async () => {
    if (selected === undefined || loaded === undefined) return;
    if (retentionNeedsConfirmation(loaded, selected) && !confirm(pickText(T.confirm(selected)))) return;
    const mine = ++generation.current;
    setBusy(true);
    setMessage("");
    try {
      const answer = await accountRequest(settings, token, "/v1/account/retention", () => T.saveFailed, {
        method: "PUT",
        body: { contentRetentionDays: selected },
      });
      const days = RetentionSchema.parse(answer).contentRetentionDays;
      if (mine !== generation.current) return;
      setSelected(days);
      setLoaded(days);
      setMessage(pickText(T.saved));
    } catch (error) {
      if (mine === generation.current) setMessage(failureText(error, T.saveFailed));
    } finally {
      if (mine === generation.current) setBusy(false);
    }
  };

  const ready = loaded !== undefined;
  return (
    <div className="tavik-cloud-retention" data-testid="cloud-retention">
      <label className="tavik-settings-field">
        <span>{pickText(T.keep)}</span>
        <select
          value={ready && selected !== undefined ? String(selected) : "none"}
          disabled={busy || !ready}
          onChange={(event) => setSelected(Number(event.target.value))}
        >
          {!ready && <option value="none">{pickText(busy ? T.loading : T.notLoaded)}</option>}
          {DAYS.map((days) => (
            <option key={days} value={days}>
              {days === 0 ? pickText(T.untilDelete) : pickText({ de: `${days} Tage`, en: `${days} days` })}
            </option>
          ))}
        </select>
      </label>
      {!ready && !busy && (
        <button type="button" onClick={() => setReloads((count) => count + 1)}>
          {pickText(T.reload)}
        </button>
      )}
      <button type="button" disabled={busy || !ready || selected === loaded} onClick={() => void save()}>
        {pickText(T.save)}
      </button>
      <p className="tavik-settings-note">{pickText(T.note)}</p>
      {busy && <p className="tavik-settings-note">{pickText(T.status)}</p>}
      {message !== "" && <p role="status">{message}</p>}
    </div>
  );
}
