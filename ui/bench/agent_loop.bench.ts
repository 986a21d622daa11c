// The agent loop's own time per turn with a history of 1.2 MB (mixed German text, tool results and reasoning)
// next to `JSON.stringify` of the same messages, the least any transport does with them. The transport
// answers at once: six turns with one tool call each, then the answer. Rounds alternate; the best of each
// is compared.
//
// Run from ui/: npx vite-node bench/agent_loop.bench.ts
import { runAgent, type AgentMessage, type AgentTool, type HistoryEntry, type TurnRequest, type TurnResult } from "../src/agent_loop";

const HISTORY_BYTES = 1_200_000;
const ROUNDS = 9;
const TOOL_TURNS = 6;

const paragraph =
  "Die Zellmembran besteht aus einer Lipiddoppelschicht mit eingelagerten Proteinen – sie regelt den Stofftransport. ";
function text(bytes: number): string {
  const unit = new TextEncoder().encode(paragraph).length;
  return paragraph.repeat(Math.ceil(bytes / unit));
}

// Sixteen chat entries that together hold about 1.2 MB.
const history: HistoryEntry[] = Array.from({ length: 16 }, (_, i) => ({
  role: i % 2 === 0 ? "user" : "assistant",
  content: text(HISTORY_BYTES / 16),
}));

const tool: AgentTool = {
  name: "read_source",
  description: "Liest eine Unterlage.",
  parameters: { type: "object", properties: { source: { type: "string" } } },
  label: () => "Liest Q1",
  run: () => text(6_000),
};

let lastMessages: AgentMessage[] = [];
function transport(request: TurnRequest): Promise<TurnResult> {
  lastMessages = request.messages;
  const turn = request.messages.filter((message) => message.role === "assistant" && message.tool_calls).length;
  if (turn < TOOL_TURNS) {
    return Promise.resolve({
      text: "",
      reasoning: text(2_000),
      toolCalls: [{ id: `call_${turn}`, type: "function", function: { name: "read_source", arguments: '{"source":"Q1"}' } }],
    });
  }
  return Promise.resolve({ text: "Fertig.", toolCalls: [] });
}

async function loopPerTurn(): Promise<number> {
  const start = performance.now();
  const result = await runAgent({
    transport,
    tools: [tool],
    system: "Du bist Tavik.",
    input: "Fasse zusammen.",
    history,
    budget: { history: HISTORY_BYTES, toolResult: 14_000, output: 24_000 },
    signal: new AbortController().signal,
    onEvent: () => {},
  });
  return (performance.now() - start) / result.turns;
}

function stringifyOnce(): number {
  const start = performance.now();
  JSON.stringify(lastMessages);
  return performance.now() - start;
}

let bestLoop = Infinity;
let bestStringify = Infinity;
for (let round = 0; round < ROUNDS; round++) {
  bestLoop = Math.min(bestLoop, await loopPerTurn());
  bestStringify = Math.min(bestStringify, stringifyOnce());
}
const bytes = new TextEncoder().encode(JSON.stringify(lastMessages)).length;
console.log(`history sent on the last turn: ${(bytes / 1e6).toFixed(2)} MB in ${lastMessages.length} messages`);
console.log(`runAgent per turn: ${bestLoop.toFixed(2)} ms; JSON.stringify of the messages: ${bestStringify.toFixed(2)} ms`);
console.log(`ratio: ${(bestLoop / bestStringify).toFixed(2)} (target: at most 3)`);
