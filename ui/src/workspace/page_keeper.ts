// The keeper of the running page, wired to the command client: the desktop program's store commands, or the
// browser database in the preview.

import { listenEvent, loadWorkspaceText, saveExportFile, saveWorkspaceText } from "../shell/command_client";
import { sha256Hex } from "../shell/preview_store";
import type { WindowKind } from "../shell/window_kind";
import { WorkspaceKeeper, type KeeperHooks } from "./keeper";

export function createPageKeeper(windowLabel: WindowKind, hooks: KeeperHooks): WorkspaceKeeper {
  return new WorkspaceKeeper({
    windowLabel,
    loadText: loadWorkspaceText,
    saveText: saveWorkspaceText,
    hash: sha256Hex,
    saveExportFile: (name, bytes, mimeType) => saveExportFile(name, bytes, mimeType),
    listenEvent,
    hooks,
  });
}
