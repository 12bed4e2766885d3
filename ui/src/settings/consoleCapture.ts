// The settings page's own log lines go to the engine's log, so the console panel shows them among
// the engine's lines, in one order, and keeps them for a page created again.

import type { LogLevelName } from './consoleModel';

/** The logged values as one line: objects as JSON text, everything else as its plain text. */
export function formatValues(values: readonly unknown[]): string {
  return values
    .map((value) => {
      if (typeof value === 'object' && value !== null && !(value instanceof Error)) {
        try {
          return JSON.stringify(value);
        } catch {
          return String(value);
        }
      }
      return String(value);
    })
    .join(' ');
}

type Method = 'log' | 'warn' | 'error';

const LEVELS: ReadonlyArray<[Method, LogLevelName]> = [
  ['log', 'log'],
  ['warn', 'warning'],
  ['error', 'error'],
];

/**
 * From now on each call of console.log, console.warn and console.error still goes to the page's
 * own log and also to `write`. A line that cannot be written is reported on the page's own log
 * only, so a failing write never feeds itself. Answers the function that gives the log back.
 */
export function captureConsole(
  write: (level: LogLevelName, text: string) => Promise<unknown>,
  target: Pick<Console, Method> = console,
): () => void {
  const originals = LEVELS.map(([method]) => [method, target[method]] as const);
  const ownWarn = target.warn.bind(target);
  for (const [method, level] of LEVELS) {
    const original = target[method].bind(target);
    target[method] = (...values: unknown[]) => {
      original(...values);
      write(level, formatValues(values)).catch((error: unknown) =>
        ownWarn('[Console] Could not pass a line on:', error),
      );
    };
  }
  return () => {
    for (const [method, original] of originals) target[method] = original;
  };
}
