import { useLayoutEffect, useRef, useState } from 'preact/hooks';

/**
 * A text field whose value the engine holds. What the user types shows at once and goes to the
 * engine; the engine's copy comes back a moment later and replaces the field only when it is not
 * one of the user's own edits (a load, another provider, a value set elsewhere). `scope` names
 * what the field edits: when it changes, the field shows the engine's value for the new scope.
 * Answers the text to show and the function an edit calls.
 */
export function useEditedText(scope: string, stored: string): [string, (value: string) => void] {
  const [draft, setDraft] = useState(stored);
  // The values typed in this scope: their echoes from the engine change nothing.
  const typed = useRef({ scope, values: new Set<string>() });

  // At once after the render that brought the engine's value, before anything is typed next.
  useLayoutEffect(() => {
    if (typed.current.scope !== scope) {
      typed.current = { scope, values: new Set() };
    } else if (typed.current.values.has(stored)) {
      return;
    }
    setDraft(stored);
  }, [scope, stored]);

  const edit = (value: string) => {
    typed.current.values.add(value);
    setDraft(value);
  };
  return [draft, edit];
}
