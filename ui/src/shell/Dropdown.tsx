import { ChevronDown } from 'lucide-preact';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';

import {
  DEFAULT_LIST_HEIGHT,
  type DropdownOption,
  faceLabel,
  leastWidth,
  opensUpward,
} from './dropdownLayout';
import './controls.css';

export interface DropdownProps {
  value: string;
  onChange: (value: string) => void;
  options: readonly DropdownOption[];
  className?: string;
  maxHeight?: number;
  minWidth?: number;
  openUpward?: boolean;
  label?: string;
}

/** A list chooser whose list opens where there is room for it. */
export function Dropdown({
  value,
  onChange,
  options,
  className = '',
  maxHeight = DEFAULT_LIST_HEIGHT,
  minWidth,
  openUpward = false,
  label,
}: DropdownProps) {
  const [open, setOpen] = useState(false);
  const [upward, setUpward] = useState(false);
  const control = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);

  // A press anywhere outside the control closes the list without a change.
  useEffect(() => {
    if (!open) return undefined;
    const outside = (event: MouseEvent) => {
      if (!control.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', outside);
    return () => document.removeEventListener('mousedown', outside);
  }, [open]);

  // The chosen option is scrolled into view inside the list (not the page).
  useLayoutEffect(() => {
    const box = list.current;
    const chosen = box?.querySelector<HTMLElement>('[aria-selected="true"]');
    if (!box || !chosen) return;
    if (chosen.offsetTop < box.scrollTop) {
      box.scrollTop = chosen.offsetTop;
    } else if (chosen.offsetTop + chosen.offsetHeight > box.scrollTop + box.clientHeight) {
      box.scrollTop = chosen.offsetTop + chosen.offsetHeight - box.clientHeight;
    }
  }, [open]);

  const toggle = () => {
    if (!open && control.current) {
      const rect = control.current.getBoundingClientRect();
      const room = { above: rect.top, below: window.innerHeight - rect.bottom };
      setUpward(opensUpward(room, maxHeight, openUpward));
    }
    setOpen(!open);
  };

  return (
    <div
      ref={control}
      class={`dropdown ${className}`}
      style={{ minWidth: `${leastWidth(options, minWidth)}px` }}
    >
      <button
        type="button"
        class="dropdown-face"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-label={label}
        onClick={toggle}
      >
        <span class="dropdown-value">{faceLabel(options, value)}</span>
        <ChevronDown size={14} class={`dropdown-chevron${open ? ' dropdown-chevron-open' : ''}`} />
      </button>
      {open && (
        <div
          ref={list}
          role="listbox"
          class={`dropdown-list ${upward ? 'dropdown-list-up' : 'dropdown-list-down'}`}
          style={{ maxHeight: `${maxHeight}px` }}
        >
          {options.map((option) => (
            <div
              key={option.value}
              role="option"
              aria-selected={option.value === value}
              title={option.label}
              class={`dropdown-option${option.value === value ? ' dropdown-option-chosen' : ''}`}
              onClick={() => {
                setOpen(false);
                onChange(option.value);
              }}
            >
              {option.label}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
