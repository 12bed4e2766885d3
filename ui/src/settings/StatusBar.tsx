import type { SettingsRecord } from '../appState';
import { type Catalogue, providerShortName } from './catalogue';
import { displayShortcut } from './shortcutDisplay';

export interface StatusBarProps {
  settings: SettingsRecord;
  catalogue: Catalogue;
  version: string;
}

export function StatusBar({ settings, catalogue, version }: StatusBarProps) {
  const on = settings.appEnabled;
  return (
    <footer class={`statusbar ${on ? 'statusbar-on' : 'statusbar-off'}`}>
      <div class="statusbar-group">
        {on ? (
          <>
            <span class="statusbar-state-on">● ON</span>
            {settings.enhanceEnabled && <span class="statusbar-enhance">ENHANCE</span>}
            <span class="statusbar-shortcut">{displayShortcut(settings.shortcut)}</span>
            <span class="statusbar-shortcut statusbar-popup">
              {displayShortcut(settings.popupShortcut)}
            </span>
            <span class="statusbar-shortcut statusbar-terminal">
              {displayShortcut(settings.terminalShortcut)}
            </span>
          </>
        ) : (
          <span class="statusbar-state-off">○ OFF</span>
        )}
      </div>
      <div class="statusbar-group">
        <span class="statusbar-provider">{providerShortName(catalogue, settings.provider)}</span>
        <span class="statusbar-sound">{settings.soundEnabled ? '🔊' : '🔇'}</span>
        <span class="statusbar-version">v{version}</span>
      </div>
    </footer>
  );
}
