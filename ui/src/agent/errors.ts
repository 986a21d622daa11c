// The failure of a tool: its message is the text the model sees after "Fehler: " / "Error: ".
export class ToolError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "ToolError";
  }
}
