import { useEffect, useRef } from 'preact/hooks';

import type { SaveStatus } from './settingsPage';

export interface MenuItem {
  label: string;
  hint?: string;
  action: () => void;
}

export type MenuEntry = MenuItem | 'separator';

export interface Menu {
  title: string;
  entries: MenuEntry[];
}

export interface TitleBarProps {
  menus: Menu[];
  openMenu: string | null;
  setOpenMenu: (title: string | null) => void;
  saveStatus: SaveStatus;
}

function SaveStatusText({ status }: { status: SaveStatus }) {
  if (status === 'saving') return <span class="titlebar-saving">Saving...</span>;
  if (status === 'saved') return <span class="titlebar-saved">✓ Saved</span>;
  if (status === 'key-not-saved') {
    return <span class="titlebar-key-not-saved">⚠ Saved without the new key</span>;
  }
  return null;
}

/**
 * The window's own title bar: its background and the free space between the menus and the texts
 * at the right are the drag region; the menu titles and the texts are not.
 */
export function TitleBar({ menus, openMenu, setOpenMenu, saveStatus }: TitleBarProps) {
  const bar = useRef<HTMLDivElement>(null);

  // Any click elsewhere in the page closes the open list.
  useEffect(() => {
    if (openMenu === null) return undefined;
    const outside = (event: MouseEvent) => {
      if (!bar.current?.contains(event.target as Node)) setOpenMenu(null);
    };
    document.addEventListener('mousedown', outside);
    return () => document.removeEventListener('mousedown', outside);
  }, [openMenu, setOpenMenu]);

  return (
    <header class="titlebar" data-drag-region>
      <div class="titlebar-menus" ref={bar} role="menubar">
        {menus.map((menu) => (
          <div key={menu.title} class="titlebar-menu">
            <button
              type="button"
              role="menuitem"
              aria-haspopup="menu"
              aria-expanded={openMenu === menu.title}
              class={`titlebar-menu-title${openMenu === menu.title ? ' titlebar-menu-open' : ''}`}
              onClick={() => setOpenMenu(openMenu === menu.title ? null : menu.title)}
            >
              {menu.title}
            </button>
            {openMenu === menu.title && (
              <div class="menu-list" role="menu">
                {menu.entries.map((entry, index) =>
                  entry === 'separator' ? (
                    <div key={`separator-${index}`} class="menu-separator" role="separator" />
                  ) : (
                    <button
                      key={entry.label}
                      type="button"
                      role="menuitem"
                      class="menu-item"
                      onClick={() => {
                        setOpenMenu(null);
                        entry.action();
                      }}
                    >
                      <span class="menu-item-label">{entry.label}</span>
                      {entry.hint && <span class="menu-item-hint">{entry.hint}</span>}
                    </button>
                  ),
                )}
              </div>
            )}
          </div>
        ))}
      </div>
      <div class="titlebar-texts">
        <SaveStatusText status={saveStatus} />
        <span class="titlebar-product">Tarnwick</span>
      </div>
    </header>
  );
}
