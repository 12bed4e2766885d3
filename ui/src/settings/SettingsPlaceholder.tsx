// The settings window's page until its tabs exist: the frame of the window, the interface
// language and the master switch, so the shell's controls, texts and notices can be used.

import { useEffect, useState } from 'preact/hooks';

import { type AppStateMirror, callSetter, type SetterArgs, type SetterName } from '../appState';
import { errorMessage, invoke } from '../bridge';
import { lookup, type TextKey, UI_LANGUAGES } from '../i18n';
import { Dropdown } from '../shell/Dropdown';
import { Logo } from '../shell/Logo';
import { notices } from '../shell/notices';
import { Notices } from '../shell/Notices';
import { Switch } from '../shell/Switch';
import { useModel } from '../shell/useModel';
import './settings.css';

const TABS: TextKey[] = ['tabGeneral', 'tabShortcuts', 'tabFeedback', 'tabTutorial'];

function set<K extends SetterName>(setter: K, ...args: SetterArgs[K]): void {
  callSetter(setter, ...args).catch((error: unknown) =>
    console.warn(`[Settings] ${setter} failed:`, errorMessage(error)),
  );
}

export function SettingsPlaceholder({ mirror }: { mirror: AppStateMirror }) {
  const snapshot = useModel(mirror);
  const [version, setVersion] = useState('1.0.0');
  useEffect(() => {
    invoke<string>('app.version')
      .then(setVersion)
      .catch(() => undefined);
  }, []);

  const settings = snapshot?.settings;
  const t = (key: TextKey) => lookup(key, settings?.uiLanguage);
  const about = () =>
    notices.plain(`Tarnwick v${version}\nAuto Translate with AI`, {
      icon: <Logo size={20} class="about-logo" />,
      duration: 4000,
    });

  return (
    <div class="settings">
      <header class="settings-titlebar">
        <button type="button" class="settings-menu-title" onClick={about}>
          About Tarnwick
        </button>
        <span class="settings-product">Tarnwick</span>
      </header>
      <nav class="settings-tabs">
        {TABS.map((tab, index) => (
          <span key={tab} class={`settings-tab${index === 0 ? ' settings-tab-active' : ''}`}>
            {t(tab)}
          </span>
        ))}
      </nav>
      <main class="settings-main">
        <section class="settings-card">
          <h2>{t('languages')}</h2>
          <p class="settings-note">{t('maxCharsInfo')}</p>
        </section>
        <section class="settings-card">
          <div class="settings-row">
            <div>
              <div>{t('translationActive')}</div>
              <div class="settings-note">
                {t(settings?.appEnabled === false ? 'shortcutsDisabled' : 'shortcutsEnabled')}
              </div>
            </div>
            <Switch
              checked={settings?.appEnabled ?? true}
              onChange={(on) => set('setAppEnabled', on)}
              label={t('translationActive')}
            />
          </div>
          <div class="settings-row">
            <div>{t('language')}</div>
            <Dropdown
              value={settings?.uiLanguage ?? 'en'}
              onChange={(code) => set('setUiLanguage', code)}
              options={UI_LANGUAGES.map(({ code, label }) => ({ value: code, label }))}
              label={t('language')}
            />
          </div>
        </section>
      </main>
      <footer class={`settings-status${settings?.appEnabled === false ? ' settings-status-off' : ''}`}>
        <span>v{version}</span>
      </footer>
      <Notices />
    </div>
  );
}
