// The console panel's lines: the engine keeps the newest lines of the settings window's log and
// sends each new one; the panel shows what it read at start and every line that followed.

import { errorMessage } from '../bridge';
import { Observers } from '../shell/observers';

export const MAX_LINES = 101;

export type LogLevelName = 'log' | 'warning' | 'error';

export interface ConsoleLine {
  seq: number;
  /** Milliseconds since the Unix epoch. */
  time: number;
  level: LogLevelName;
  text: string;
}

const LEVEL_MARK: Readonly<Record<LogLevelName, string>> = {
  log: '[LOG]',
  warning: '[WARN]',
  error: '[ERR]',
};

function twoDigits(value: number): string {
  return String(value).padStart(2, '0');
}

/** "14:05:09 [WARN] text", the time in the page's local time zone. */
export function formatLine(line: ConsoleLine): string {
  const at = new Date(line.time);
  const clock = [at.getHours(), at.getMinutes(), at.getSeconds()].map(twoDigits).join(':');
  return `${clock} ${LEVEL_MARK[line.level]} ${line.text}`;
}

export type LineColour = 'error' | 'warning' | 'enhance' | 'plain';

/** A formatted line's colour, by what it contains. */
export function lineColour(formatted: string): LineColour {
  if (formatted.includes('[ERR]')) return 'error';
  if (formatted.includes('[WARN]')) return 'warning';
  if (formatted.includes('[Enhance]')) return 'enhance';
  return 'plain';
}

export function isConsoleLine(value: unknown): value is ConsoleLine {
  if (typeof value !== 'object' || value === null) return false;
  const line = value as Record<string, unknown>;
  return (
    typeof line.seq === 'number' &&
    typeof line.time === 'number' &&
    typeof line.text === 'string' &&
    (line.level === 'log' || line.level === 'warning' || line.level === 'error')
  );
}

export interface ConsoleServices {
  readLines(): Promise<unknown>;
  clearLines(): Promise<void>;
  /** Listens to each new line; answers the function that stops listening. */
  onLine(handler: (payload: unknown) => void): () => void;
}

/** Formatted lines, oldest first. */
export class ConsoleModel {
  private lines: ConsoleLine[] = [];
  private formatted: readonly string[] = [];
  // Lines up to this number were cleared: one still on its way must not come back.
  private clearedUpTo = 0;
  private readonly observers = new Observers<readonly string[]>();

  constructor(private readonly services: ConsoleServices) {}

  current(): readonly string[] {
    return this.formatted;
  }

  subscribe(observer: (lines: readonly string[]) => void): () => void {
    return this.observers.add(observer);
  }

  /** Reads the kept lines and follows new ones; answers the function that stops following. */
  start(): () => void {
    const stop = this.services.onLine((payload) => {
      if (isConsoleLine(payload)) this.add([payload]);
      else console.warn('[Console] Ignored a line of the wrong shape');
    });
    this.services
      .readLines()
      .then((lines) => {
        if (Array.isArray(lines)) this.add(lines.filter(isConsoleLine));
      })
      .catch((error: unknown) =>
        console.warn('[Console] Could not read the kept lines:', errorMessage(error)),
      );
    return stop;
  }

  /** Empties the panel here and in the engine, so a page created again starts empty too. */
  clear(): void {
    this.clearedUpTo = Math.max(this.clearedUpTo, ...this.lines.map((line) => line.seq));
    this.lines = [];
    this.publish();
    this.services
      .clearLines()
      .catch((error: unknown) =>
        console.warn('[Console] Could not clear the kept lines:', errorMessage(error)),
      );
  }

  /** Every line, joined by line breaks, as the clipboard gets it. */
  text(): string {
    return this.formatted.join('\n');
  }

  // Lines read and lines heard may overlap and arrive out of order: each is kept once, in the
  // order the engine numbered them, the newest 101.
  private add(incoming: readonly ConsoleLine[]): void {
    const bySeq = new Map(this.lines.map((line) => [line.seq, line]));
    for (const line of incoming) if (line.seq > this.clearedUpTo) bySeq.set(line.seq, line);
    this.lines = [...bySeq.values()].sort((a, b) => a.seq - b.seq).slice(-MAX_LINES);
    this.publish();
  }

  private publish(): void {
    this.formatted = this.lines.map(formatLine);
    this.observers.notify(this.formatted);
  }
}
