// The signed-in user's cloud content: the monthly quota, the export of everything the cloud keeps, and its
// deletion.
import { useEffect, useState } from "react";

import { saveExportFile } from "../shell/command_client";
import { currentLanguage, pickText } from "../shell/language";
import { useLanguage } from "../shell/use_language";
import { ACCOUNT_FAILED, CloudUsageSchema, DeletionSchema, accountRequest, usageLine } from "./account";
import { failureText } from "./errors";
import type { CloudSettings } from "./use_cloud";

const T = {
  heading: { de: "Deine Cloud-Inhalte", en: "Your cloud content" },
  note: {
    de: "Cloud-Aufgabenergebnisse werden nach 24 Stunden entfernt. Bewusst gespeicherte Dokumente, Quellen und Gespräche bleiben standardmäßig bis zur manuellen Löschung erhalten. Eine eigene Cloud-Aufbewahrungsregel kann ältere Inhalte automatisch löschen. Lokale Entwürfe und ihre Aufbewahrungsregel verwaltest du getrennt in den Einstellungen.",
    en: "Cloud task results are removed after 24 hours. Documents, sources and conversations you chose to save are kept until you delete them, unless you set your own cloud retention rule, which can delete older content automatically. You manage local drafts and their retention rule separately in the settings.",
  },
  quotaMissing: { de: "Kontingent nicht verfügbar.", en: "Your quota isn't available right now." },
  export: { de: "Cloud-Inhalte exportieren", en: "Export cloud content" },
  delete: { de: "Cloud-Inhalte löschen", en: "Delete cloud content" },
  running: { de: "Konto-Aktion wird verarbeitet …", en: "Processing account action …" },
  failed: { de: "Konto-Aktion fehlgeschlagen.", en: "That account action didn't work." },
  exported: { de: "Cloud-Datenexport gespeichert.", en: "Cloud data export saved." },
  confirmDelete: {
    de: "Alle gespeicherten Cloud-Dokumente, Quellen und Aufgabenergebnisse dauerhaft löschen? Deine lokalen Dateien, Anmeldung, Abrechnung und Nutzungsnachweise bleiben erhalten.",
    en: "Permanently delete all saved cloud documents, sources and task results? Your local files, sign-in, billing and usage records are kept.",
  },
  deleted: {
    de: "Cloud-Inhalte gelöscht. Anmeldung, Abrechnung und Nutzungsnachweise bleiben erhalten.",
    en: "Cloud content deleted. Your sign-in, billing and usage records are kept.",
  },
};

export interface CloudAccountDataProps {
  settings: CloudSettings;
  token: string;
  onDeleted(): void;
  confirm(question: string): boolean;
}

export function CloudAccountData({ settings, token, onDeleted, confirm }: CloudAccountDataProps) {
  const language = useLanguage();
  const { apiUrl } = settings;
  const [usage, setUsage] = useState("");
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState("");

  useEffect(() => {
    setUsage("");
    if (apiUrl === "") return;
    let alive = true;
    accountRequest(settings, token, "/v1/usage", ACCOUNT_FAILED, { contentType: false }).then(
      (value) => {
        if (!alive) return;
        const checked = CloudUsageSchema.safeParse(value);
        setUsage(checked.success ? usageLine(checked.data, currentLanguage()) : pickText(T.quotaMissing));
      },
      (error: unknown) => alive && setUsage(failureText(error, T.quotaMissing)),
    );
    return () => {
      alive = false;
    };
    // The address and the token decide; the settings object itself changes with every render.
  }, [apiUrl, token, language]);

  const run = async (work: () => Promise<string | undefined>) => {
    setBusy(true);
    setMessage("");
    try {
      const done = await work();
      if (done !== undefined) setMessage(done);
    } catch (error) {
      setMessage(failureText(error, T.failed));
    } finally {
      setBusy(false);
    }
  };

  const exportContent = () =>
    run(async () => {
      const value = await accountRequest(settings, token, "/v1/account/export", ACCOUNT_FAILED);
      const bytes = new TextEncoder().encode(JSON.stringify(value, null, 2));
      const name = currentLanguage() === "de" ? "tavik-cloud-datenexport.json" : "tavik-cloud-data-export.json";
      const saved = await saveExportFile(name, bytes, "application/json");
      return saved === null ? undefined : pickText(T.exported);
    });

  const deleteContent = () =>
    run(async () => {
      if (!confirm(pickText(T.confirmDelete))) return undefined;
      const answer = await accountRequest(settings, token, "/v1/account/data", ACCOUNT_FAILED, {
        method: "DELETE",
        body: { confirmation: "DELETE_CLOUD_CONTENT" },
      });
      DeletionSchema.parse(answer);
      onDeleted();
      return pickText(T.deleted);
    });

  const disabled = busy || apiUrl === "";
  return (
    <div className="tavik-cloud-account-data" data-testid="cloud-account-data">
      <h3>{pickText(T.heading)}</h3>
      {usage !== "" && (
        <p className="tavik-cloud-usage" data-testid="cloud-usage">
          {usage}
        </p>
      )}
      <p className="tavik-settings-note">{pickText(T.note)}</p>
      <div className="tavik-settings-row-control">
        <button type="button" disabled={disabled} onClick={() => void exportContent()}>
          {pickText(T.export)}
        </button>
        <button type="button" className="tavik-danger" disabled={disabled} onClick={() => void deleteContent()}>
          {pickText(T.delete)}
        </button>
      </div>
      {busy && <p className="tavik-settings-note">{pickText(T.running)}</p>}
      {message !== "" && <p role="status">{message}</p>}
    </div>
  );
}
