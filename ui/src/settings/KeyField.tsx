import { CircleCheck, CircleX, LoaderCircle } from 'lucide-preact';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';

import type { KeyCheck } from './settingsPage';

export interface KeyFieldProps {
  provider: string;
  /** The key the engine holds for the provider; null when none. */
  stored: string | null;
  placeholder: string;
  shown: boolean;
  check: KeyCheck;
  onKey: (key: string | null) => void;
}

function CheckIcon({ check }: { check: KeyCheck }) {
  if (check === 'testing') {
    return <LoaderCircle size={14} class="key-check-icon key-check-testing" aria-label="Testing" />;
  }
  if (check === 'valid') {
    return <CircleCheck size={14} class="key-check-icon key-check-valid" aria-label="Valid" />;
  }
  if (check === 'invalid') {
    return <CircleX size={14} class="key-check-icon key-check-invalid" aria-label="Invalid" />;
  }
  return null;
}

/**
 * The current provider's API key. What the user types shows at once; the engine's copy comes back
 * a moment later and replaces the field only when it is not one of the user's own edits (a load,
 * a switch of provider).
 */
export function KeyField({ provider, stored, placeholder, shown, check, onKey }: KeyFieldProps) {
  const [draft, setDraft] = useState(stored ?? '');
  // The values typed for this provider: their echoes from the engine change nothing.
  const typed = useRef({ provider, values: new Set<string>() });

  // At once after the render that brought the engine's value, before anything is typed next.
  useLayoutEffect(() => {
    const value = stored ?? '';
    if (typed.current.provider !== provider) {
      typed.current = { provider, values: new Set() };
    } else if (typed.current.values.has(value)) {
      return;
    }
    setDraft(value);
  }, [provider, stored]);

  return (
    <div class="key-field">
      <input
        class={`key-input key-input-${check}`}
        type={shown ? 'text' : 'password'}
        value={draft}
        placeholder={placeholder}
        spellcheck={false}
        autocomplete="off"
        aria-label="API key"
        onInput={(event) => {
          const value = event.currentTarget.value;
          typed.current.values.add(value);
          setDraft(value);
          onKey(value === '' ? null : value);
        }}
      />
      <span class="key-check">
        <CheckIcon check={check} />
      </span>
    </div>
  );
}
