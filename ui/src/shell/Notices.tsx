import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';

import { type Notice, type NoticeStore, notices as defaultStore } from './notices';
import './notices.css';

function SuccessIcon() {
  return (
    <svg class="notice-kind-icon" viewBox="0 0 20 20" aria-hidden="true">
      <circle cx="10" cy="10" r="10" fill="#61d345" />
      <path
        d="M6 10.5l2.6 2.6L14.2 7.5"
        fill="none"
        stroke="#fff"
        stroke-width="2"
        stroke-linecap="round"
        stroke-linejoin="round"
      />
    </svg>
  );
}

function ErrorIcon() {
  return (
    <svg class="notice-kind-icon" viewBox="0 0 20 20" aria-hidden="true">
      <circle cx="10" cy="10" r="10" fill="#ff4b4b" />
      <path d="M7 7l6 6M13 7l-6 6" stroke="#fff" stroke-width="2" stroke-linecap="round" />
    </svg>
  );
}

function iconOf(notice: Notice) {
  if (notice.icon !== undefined) return notice.icon;
  if (notice.kind === 'success') return <SuccessIcon />;
  if (notice.kind === 'error') return <ErrorIcon />;
  return null;
}

function NoticeItem({ notice, store }: { notice: Notice; store: NoticeStore }) {
  const card = useRef<HTMLDivElement>(null);
  const hovered = useRef(false);

  // A notice pushed out under the pointer gets no "leave": let the timers run on regardless.
  useEffect(
    () => () => {
      if (hovered.current) store.resume();
    },
    [store],
  );

  useLayoutEffect(() => {
    const element = card.current;
    if (!element) return undefined;
    const measure = () => store.setHeight(notice.id, element.offsetHeight);
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [notice.id, store]);

  const icon = iconOf(notice);
  return (
    <div
      class="notice-slot"
      style={{ transform: `translateY(${store.offset(notice.id)}px)` }}
      data-notice-id={notice.id}
    >
      <div
        ref={card}
        class={`notice ${notice.visible ? 'notice-enter' : 'notice-exit'}`}
        role="status"
        aria-live="polite"
        onMouseEnter={() => {
          hovered.current = true;
          store.pause();
        }}
        onMouseLeave={() => {
          hovered.current = false;
          store.resume();
        }}
      >
        {icon !== null && <div class="notice-icon">{icon}</div>}
        <div class="notice-message">{notice.message}</div>
      </div>
    </div>
  );
}

/** The notice area over the whole window; only the notices themselves take the pointer. */
export function Notices({ store = defaultStore }: { store?: NoticeStore }) {
  const [list, setList] = useState(store.list());
  useEffect(() => store.subscribe(setList), [store]);
  return (
    <div class="notice-area">
      {list.map((notice) => (
        <NoticeItem key={notice.id} notice={notice} store={store} />
      ))}
    </div>
  );
}
