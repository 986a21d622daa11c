// A source intake over a workspace keeper and the stand-in native store, for the tests of the intake and of
// what feeds it. Notices, figure states and opened workspaces are collected.
import { errorText } from "../../shell/error_text";
import { WorkspaceKeeper } from "../../workspace/keeper";
import { fakeNativeStore, syncHash } from "../../workspace/testing/fixtures";
import { SourceIntake, type IntakeHost } from "../intake";

export async function intakeFixture(options: { label: "bar" | "workspace"; initial?: string | undefined; host?: Partial<IntakeHost> }) {
  const store = fakeNativeStore(options.initial ?? null);
  let intake!: SourceIntake;
  const keeper = new WorkspaceKeeper({
    ...store.windowSide(options.label),
    hash: syncHash,
    saveExportFile: async () => null,
    hooks: { discardInteractiveWork: (reason) => reason !== "history" && intake.queue.renew(reason), confirm: () => true },
  });
  await keeper.start();
  const shown: string[] = [];
  const avatar: string[] = [];
  const opened: string[] = [];
  intake = new SourceIntake({
    keeper,
    windowLabel: options.label,
    isDesktop: true,
    invokeCommand: async () => [],
    setAvatarState: (state) => avatar.push(state),
    showError: (error) => shown.push(errorText(error)),
    clearNotices: () => {},
    requestRunning: () => false,
    openWorkspace: async (id) => void opened.push(id),
    workspaceHome: () => {},
    ...options.host,
  });
  const sources = () => keeper.getState().record.sources;
  return { store, keeper, intake, shown, avatar, opened, sources };
}
