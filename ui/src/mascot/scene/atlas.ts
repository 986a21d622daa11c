import { CanvasTexture, SRGBColorSpace } from "three";

// The particles' pictures, drawn in code into one atlas of 64-pixel cells (8 by 8).

export const PARTICLE_KINDS = [
  "heart",
  "sparkle",
  "star",
  "z",
  "note",
  "exclaim",
  "question",
  "sweat",
  "anger",
  "bulb",
  "dots",
  "puff",
  "confettiPink",
  "confettiBlue",
  "confettiYellow",
  "confettiMint",
  "confettiCoral",
  "confettiDot",
  "scrap",
  "scrapFold",
  "inkDrop",
  "inkSplat",
  "streak",
  "shockwave",
  "glint",
  "speech",
  "check",
  "plus",
  "minus",
  "times",
  "equals",
  "percent",
  "digit0",
  "digit1",
  "digit2",
  "digit3",
  "digit4",
  "digit5",
  "digit6",
  "digit7",
  "digit8",
  "digit9",
  "letter",
  "hic",
  "dust",
  "zap",
] as const;
export type ParticleKind = (typeof PARTICLE_KINDS)[number];

export const ATLAS_COLUMNS = 8;
const CELL = 64;

export function cellOf(kind: string): number {
  const index = (PARTICLE_KINDS as readonly string[]).indexOf(kind);
  return index < 0 ? 1 : index;
}

type Draw = (g: CanvasRenderingContext2D) => void;

const text =
  (value: string, color: string, size = 40): Draw =>
  (g) => {
    g.fillStyle = color;
    g.strokeStyle = "#0a0d1c";
    g.lineWidth = 4;
    g.font = `800 ${size}px sans-serif`;
    g.textAlign = "center";
    g.textBaseline = "middle";
    g.strokeText(value, 32, 34);
    g.fillText(value, 32, 34);
  };

function star(g: CanvasRenderingContext2D, points: number, outer: number, inner: number, color: string): void {
  g.beginPath();
  for (let index = 0; index < points * 2; index += 1) {
    const radius = index % 2 === 0 ? outer : inner;
    const angle = (index * Math.PI) / points - Math.PI / 2;
    g.lineTo(32 + Math.cos(angle) * radius, 32 + Math.sin(angle) * radius);
  }
  g.closePath();
  g.fillStyle = color;
  g.fill();
}

function heart(g: CanvasRenderingContext2D, color: string): void {
  g.beginPath();
  g.moveTo(32, 52);
  g.bezierCurveTo(6, 34, 10, 10, 32, 22);
  g.bezierCurveTo(54, 10, 58, 34, 32, 52);
  g.fillStyle = color;
  g.fill();
}

const confetti =
  (color: string): Draw =>
  (g) => {
    g.fillStyle = color;
    g.fillRect(22, 14, 20, 36);
  };

const DRAW: Readonly<Record<ParticleKind, Draw>> = {
  heart: (g) => heart(g, "#ff5c8a"),
  sparkle: (g) => star(g, 4, 28, 7, "#fff6c8"),
  star: (g) => star(g, 5, 26, 11, "#ffd34d"),
  z: text("z", "#c9d6ff", 44),
  note: text("♪", "#b4a0ff", 44),
  exclaim: text("!", "#ffc04d", 50),
  question: text("?", "#a08cff", 48),
  sweat: (g) => {
    g.beginPath();
    g.moveTo(32, 10);
    g.quadraticCurveTo(50, 38, 32, 52);
    g.quadraticCurveTo(14, 38, 32, 10);
    g.fillStyle = "#8fd3ff";
    g.fill();
  },
  anger: (g) => {
    g.strokeStyle = "#ff4d5e";
    g.lineWidth = 7;
    for (const [dx, dy] of [[-1, -1], [1, -1], [-1, 1], [1, 1]] as const) {
      g.beginPath();
      g.arc(32 + dx * 16, 32 + dy * 16, 12, 0, Math.PI * 2);
      g.stroke();
    }
  },
  bulb: (g) => {
    g.fillStyle = "#fff1a0";
    g.beginPath();
    g.arc(32, 26, 16, 0, Math.PI * 2);
    g.fill();
    g.fillStyle = "#c8ccd8";
    g.fillRect(25, 40, 14, 10);
  },
  dots: text("…", "#ffffff", 44),
  puff: (g) => {
    g.fillStyle = "rgba(235,242,255,0.9)";
    for (const [x, y, r] of [[24, 34, 13], [38, 30, 15], [32, 40, 12]] as const) {
      g.beginPath();
      g.arc(x, y, r, 0, Math.PI * 2);
      g.fill();
    }
  },
  confettiPink: confetti("#ff7ab8"),
  confettiBlue: confetti("#6aa8ff"),
  confettiYellow: confetti("#ffd34d"),
  confettiMint: confetti("#6ee7a8"),
  confettiCoral: confetti("#ff8a6e"),
  confettiDot: (g) => {
    g.fillStyle = "#ffffff";
    g.beginPath();
    g.arc(32, 32, 12, 0, Math.PI * 2);
    g.fill();
  },
  scrap: (g) => {
    g.fillStyle = "#ffffff";
    g.fillRect(14, 16, 36, 30);
  },
  scrapFold: (g) => {
    g.fillStyle = "#f1f5ff";
    g.beginPath();
    g.moveTo(14, 16);
    g.lineTo(50, 16);
    g.lineTo(50, 38);
    g.lineTo(40, 48);
    g.lineTo(14, 48);
    g.fill();
  },
  inkDrop: (g) => {
    g.fillStyle = "#2b4bd8";
    g.beginPath();
    g.arc(32, 38, 10, 0, Math.PI * 2);
    g.fill();
  },
  inkSplat: (g) => star(g, 7, 22, 10, "#2b4bd8"),
  streak: (g) => {
    const gradient = g.createLinearGradient(4, 32, 60, 32);
    gradient.addColorStop(0, "rgba(255,255,255,0)");
    gradient.addColorStop(1, "rgba(255,255,255,0.9)");
    g.fillStyle = gradient;
    g.fillRect(4, 28, 56, 8);
  },
  shockwave: (g) => {
    g.strokeStyle = "rgba(255,255,255,0.85)";
    g.lineWidth = 5;
    g.beginPath();
    g.arc(32, 32, 24, 0, Math.PI * 2);
    g.stroke();
  },
  glint: (g) => star(g, 4, 30, 4, "#ffffff"),
  speech: (g) => {
    g.fillStyle = "#ffffff";
    g.beginPath();
    g.ellipse(32, 28, 24, 17, 0, 0, Math.PI * 2);
    g.fill();
    g.beginPath();
    g.moveTo(22, 40);
    g.lineTo(16, 54);
    g.lineTo(32, 42);
    g.fill();
    g.fillStyle = "#0a0d1c";
    for (const x of [22, 32, 42]) {
      g.beginPath();
      g.arc(x, 28, 3, 0, Math.PI * 2);
      g.fill();
    }
  },
  check: text("✓", "#6ee7a8", 46),
  plus: text("+", "#7fe0c4", 48),
  minus: text("−", "#7fe0c4", 48),
  times: text("×", "#7fe0c4", 48),
  equals: text("=", "#ffffff", 48),
  percent: text("%", "#7fe0c4", 42),
  digit0: text("0", "#ffffff"),
  digit1: text("1", "#ffffff"),
  digit2: text("2", "#ffffff"),
  digit3: text("3", "#ffffff"),
  digit4: text("4", "#ffffff"),
  digit5: text("5", "#ffffff"),
  digit6: text("6", "#ffffff"),
  digit7: text("7", "#ffffff"),
  digit8: text("8", "#ffffff"),
  digit9: text("9", "#ffffff"),
  letter: text("a", "#7fd8ff", 40),
  hic: text("hic", "#ffffff", 22),
  dust: (g) => {
    g.fillStyle = "rgba(220,228,245,0.75)";
    g.beginPath();
    g.arc(32, 36, 14, 0, Math.PI * 2);
    g.fill();
  },
  zap: (g) => {
    g.fillStyle = "#ffe14d";
    g.beginPath();
    g.moveTo(36, 6);
    g.lineTo(16, 36);
    g.lineTo(30, 36);
    g.lineTo(26, 58);
    g.lineTo(48, 26);
    g.lineTo(34, 26);
    g.closePath();
    g.fill();
  },
};

export function createParticleAtlas(): CanvasTexture {
  const canvas = document.createElement("canvas");
  canvas.width = CELL * ATLAS_COLUMNS;
  canvas.height = CELL * ATLAS_COLUMNS;
  const g = canvas.getContext("2d");
  if (g) {
    PARTICLE_KINDS.forEach((kind, index) => {
      g.save();
      g.translate((index % ATLAS_COLUMNS) * CELL, Math.floor(index / ATLAS_COLUMNS) * CELL);
      DRAW[kind](g);
      g.restore();
    });
  }
  const texture = new CanvasTexture(canvas);
  texture.colorSpace = SRGBColorSpace;
  texture.flipY = false;
  return texture;
}
