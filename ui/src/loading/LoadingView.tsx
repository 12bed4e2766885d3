import { useEffect } from 'preact/hooks';

import { emit, errorMessage, listen } from '../bridge';
import { Logo } from '../shell/Logo';
import { useModel } from '../shell/useModel';
import { LoadingModel } from './loadingModel';
import './loading.css';

/** The loading page's model, wired to the native side. */
export function startLoading(): { model: LoadingModel; stop: () => void } {
  const model = new LoadingModel(() => {
    emit('translation-cancel').catch((error: unknown) =>
      console.warn('[Loading] Could not send the cancel:', errorMessage(error)),
    );
  });
  model.start();
  const stops = [
    listen('loading-show', () => model.restart()),
    listen('loading-status', (payload) => model.status(payload)),
  ];
  return {
    model,
    stop: () => {
      model.stop();
      for (const stop of stops) stop();
    },
  };
}

function Caption({ phase, enhancing, dots }: { phase: string; enhancing: boolean; dots: string }) {
  if (phase === 'done') return <div class="loading-caption">Done!</div>;
  if (phase === 'error') return <div class="loading-caption">Error</div>;
  // The dots stand in a box of their own width so the word does not move as they turn.
  return (
    <div class="loading-caption loading-caption-dotted">
      {enhancing ? 'Enhancing' : 'Translating'}
      <span class="loading-dots">{dots}</span>
    </div>
  );
}

export function LoadingView({ model }: { model: LoadingModel }) {
  const { dots, elapsed, phase, enhancing } = useModel(model);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') model.escapePressed();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [model]);

  const running = phase === 'running';
  return (
    <div class="loading">
      <div class="loading-column">
        <div class="loading-mark">
          {running && (
            <svg class="loading-ring" viewBox="0 0 56 56" aria-hidden="true">
              <circle cx="28" cy="28" r="24" class="loading-ring-track" />
              <circle cx="28" cy="28" r="24" class="loading-ring-arc" />
            </svg>
          )}
          <Logo size={32} class="loading-logo" />
          {phase === 'done' && <span class="loading-badge loading-badge-done">✓</span>}
          {phase === 'error' && <span class="loading-badge loading-badge-error">✗</span>}
        </div>
        <Caption phase={phase} enhancing={enhancing} dots={dots} />
        {running && elapsed > 0 && <div class="loading-elapsed">{elapsed}s</div>}
        {model.canCancel() && (
          <button type="button" class="loading-cancel" onClick={() => model.cancelClicked()}>
            Cancel
          </button>
        )}
      </div>
    </div>
  );
}
