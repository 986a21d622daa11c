// Cloud copies of documents: the user saves the shown document's version on purpose and opens saved versions
// as local copies.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";

import type { TavikDocument } from "../documents";
import { countLabel, pickText } from "../shell/language";
import { useLanguage } from "../shell/use_language";
import { bindingValid, cloudDocumentClient, type CloudBinding, type CloudDocumentSummary } from "./account";
import { failureText } from "./errors";
import type { CloudSettings } from "./use_cloud";

// Shown once a cloud version was opened as a local copy. The workspace shows that copy in place of the settings,
// so it gives this text through its own notice.
export const OPENED_LOCALLY = { de: "Cloud-Version als eigene lokale Kopie geöffnet.", en: "Opened the cloud version as a separate local copy." };

const T = {
  heading: { de: "Deine Cloud-Dokumente", en: "Your cloud documents" },
  note: {
    de: "Du speicherst jeweils bewusst eine Dokumentversion. Die ursprünglichen Dateien und dein gesamter Kontext werden dabei nicht hochgeladen.",
    en: "You save one document version at a time, only when you choose to. Your original files and the rest of your context aren't uploaded with it.",
  },
  blockOne: { de: "Inhaltsblöcke", en: "content block" },
  blocks: { de: "Inhaltsblöcke", en: "content blocks" },
  referenceOne: { de: "Quellenangaben", en: "source reference" },
  references: { de: "Quellenangaben", en: "source references" },
  cloudVersion: { de: " · Cloud-Version ", en: " · Cloud version " },
  newCopy: { de: " · Neue Cloud-Kopie", en: " · New cloud copy" },
  saveVersion: { de: "Diese Dokumentversion speichern", en: "Save this version" },
  saved: (version: number) => ({ de: `Cloud-Version ${version} gespeichert.`, en: `Cloud version ${version} saved.` }),
  refresh: { de: "Liste aktualisieren", en: "Refresh list" },
  busy: { de: "Cloud-Daten werden verarbeitet …", en: "Processing cloud data …" },
  empty: { de: "Noch keine Dokumentversion gespeichert.", en: "No document versions saved yet." },
  openLocally: { de: "Lokal öffnen", en: "Open locally" },
  listFailed: { de: "Die Dokumentliste konnte nicht geladen werden.", en: "The document list couldn't be loaded." },
  actionFailed: { de: "Cloud-Aktion fehlgeschlagen.", en: "That cloud action didn't work." },
  kept: {
    de: "Dein lokales Dokument bleibt erhalten. Bei einem Versionskonflikt öffne die Cloud-Version als zusätzliche Kopie und vergleiche sie.",
    en: "Your local document is kept. If the versions conflict, open the cloud version as an extra copy and compare the two.",
  },
};

export interface CloudDocumentsViewProps {
  settings: CloudSettings;
  token: string;
  userId: string;
  document: TavikDocument | undefined;
  binding: CloudBinding | undefined;
  onSaved(localId: string, binding: CloudBinding): void;
  onLoad(document: TavikDocument, binding: CloudBinding): void;
}

// "12 Inhaltsblöcke · 3 Quellenangaben" for the shown document.
export function documentSummary(document: TavikDocument): string {
  return [countLabel(document.blocks.length, T.blockOne, T.blocks), countLabel(document.sourceRefs.length, T.referenceOne, T.references)].join(" · ");
}

export function CloudDocumentsView({ settings, token, userId, document, binding, onSaved, onLoad }: CloudDocumentsViewProps) {
  useLanguage();
  const { apiUrl } = settings;
  const client = useMemo(() => cloudDocumentClient({ apiUrl, supabaseUrl: settings.supabaseUrl }, token, userId), [apiUrl, settings.supabaseUrl, token, userId]);
  const [rows, setRows] = useState<CloudDocumentSummary[]>([]);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState("");
  const generation = useRef(0);

  const run = useCallback(async (work: () => Promise<string | undefined>, fallback: typeof T.listFailed) => {
    const mine = ++generation.current;
    setBusy(true);
    setMessage("");
    try {
      const done = await work();
      if (mine === generation.current && done !== undefined) setMessage(done);
    } catch (error) {
      if (mine === generation.current) setMessage(`${failureText(error, fallback)} ${pickText(T.kept)}`);
    } finally {
      if (mine === generation.current) setBusy(false);
    }
  }, []);

  const refresh = useCallback(
    () =>
      run(async () => {
        const listed = await client.list();
        setRows(listed);
        return undefined;
      }, T.listFailed),
    [client, run],
  );

  useEffect(() => {
    void refresh();
    return () => {
      generation.current += 1;
    };
  }, [refresh]);

  const valid = bindingValid(binding, apiUrl, userId);
  const save = (shown: TavikDocument) =>
    run(async () => {
      const next = await client.save(shown, binding);
      onSaved(shown.id, next);
      setRows(await client.list());
      return pickText(T.saved(next.version));
    }, T.actionFailed);
  const open = (id: string) =>
    run(async () => {
      const loaded = await client.load(id);
      onLoad(loaded.document, loaded.binding);
      return pickText(OPENED_LOCALLY);
    }, T.actionFailed);

  return (
    <div className="tavik-cloud-documents" data-testid="cloud-documents">
      <h3>{pickText(T.heading)}</h3>
      <p className="tavik-settings-note">{pickText(T.note)}</p>
      {document && (
        <div className="tavik-cloud-current" data-testid="cloud-current">
          <strong>{document.title}</strong>
          <span className="tavik-settings-note">
            {documentSummary(document)}
            {valid ? `${pickText(T.cloudVersion)}${binding.version}` : pickText(T.newCopy)}
          </span>
          <button type="button" disabled={busy} onClick={() => void save(document)}>
            {pickText(T.saveVersion)}
          </button>
        </div>
      )}
      <button type="button" disabled={busy} onClick={() => void refresh()}>
        {pickText(T.refresh)}
      </button>
      {busy && <p className="tavik-settings-note">{pickText(T.busy)}</p>}
      {rows.length === 0 ? (
        <p className="tavik-settings-note">{pickText(T.empty)}</p>
      ) : (
        <ul className="tavik-cloud-rows" data-testid="cloud-rows">
          {rows.map((row) => (
            <li key={row.id}>
              <span>{row.title}</span>
              <span className="tavik-settings-note">{formatUpdated(row.updated_at)}</span>
              <button type="button" disabled={busy} onClick={() => void open(row.id)}>
                {pickText(T.openLocally)}
              </button>
            </li>
          ))}
        </ul>
      )}
      {message !== "" && <p role="status">{message}</p>}
    </div>
  );
}

// The time of a row in the browser's preferred language.
function formatUpdated(text: string): string {
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return text;
  const preferred = navigator.language.toLowerCase().startsWith("de") ? "de-DE" : "en-US";
  return date.toLocaleString(preferred, { dateStyle: "medium", timeStyle: "short" });
}
