import { CircleCheck, CircleX, LoaderCircle } from 'lucide-preact';
import { useEditedText } from './editedText';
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

/** The current provider's API key, each edit sent to the engine at once. */
export function KeyField({ provider, stored, placeholder, shown, check, onKey }: KeyFieldProps) {
  const [draft, edit] = useEditedText(provider, stored ?? '');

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
          edit(value);
          onKey(value === '' ? null : value);
        }}
      />
      <span class="key-check">
        <CheckIcon check={check} />
      </span>
    </div>
  );
}
