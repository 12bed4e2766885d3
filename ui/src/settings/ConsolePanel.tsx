import { Copy } from 'lucide-preact';
import { useEffect, useRef } from 'preact/hooks';

import { lineColour } from './consoleModel';

export interface ConsolePanelProps {
  lines: readonly string[];
  onCopy: () => void;
  onClear: () => void;
}

export function ConsolePanel({ lines, onCopy, onClear }: ConsolePanelProps) {
  const list = useRef<HTMLDivElement>(null);

  // Whenever the lines change, the newest comes into view.
  useEffect(() => {
    const box = list.current;
    box?.scrollTo?.({ top: box.scrollHeight, behavior: 'smooth' });
  }, [lines]);

  return (
    <aside class="console">
      <div class="console-header">
        <div class="console-heading">
          <span class="console-title">Console</span>
          <span class="console-count">{lines.length}</span>
        </div>
        <div class="console-actions">
          <button
            type="button"
            class="console-copy"
            title="Copy"
            aria-label="Copy"
            onClick={onCopy}
          >
            <Copy size={12} />
          </button>
          <button type="button" class="console-clear" onClick={onClear}>
            Clear
          </button>
        </div>
      </div>
      <div class="console-lines" ref={list}>
        {lines.length === 0 ? (
          <div class="console-empty">Waiting for events...</div>
        ) : (
          lines.map((line, index) => (
            <div key={index} class={`console-line console-line-${lineColour(line)}`}>
              {line}
            </div>
          ))
        )}
      </div>
    </aside>
  );
}
