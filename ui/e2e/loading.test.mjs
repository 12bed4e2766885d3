import assert from 'node:assert/strict';
import { test } from 'node:test';

import { eventually, openWindow, useAssetServer } from './harness.mjs';

const server = useAssetServer();

async function withLoading(body) {
  const w = await openWindow(server.url, '#/loading', { viewport: { width: 150, height: 160 } });
  try {
    await body(w);
    assert.deepEqual(w.problems, []);
  } finally {
    await w.close();
  }
}

const caption = (w) => w.page.locator('.loading-caption').textContent();
const visible = (w, selector) => w.page.locator(selector).isVisible();
// How far the caption's word stands from the centre of the logo above it, in pixels (the dots
// that follow "Translating" are not part of the word).
const offCentre = (w) =>
  w.page.evaluate(() => {
    const centre = (rect) => rect.left + rect.width / 2;
    const word = document.createRange();
    word.selectNodeContents(document.querySelector('.loading-caption').firstChild);
    const mark = document.querySelector('.loading-mark').getBoundingClientRect();
    return Math.round(Math.abs(centre(word.getBoundingClientRect()) - centre(mark)));
  });
const cancels = async (w) =>
  (await w.calls('event.emit')).filter((a) => a.event === 'translation-cancel').length;

test('the dots turn every 250 ms; seconds from 1 s, Cancel from 2 s', () =>
  withLoading(async (w) => {
    const seen = [await caption(w)];
    for (let i = 0; i < 4; i++) {
      await w.run(250);
      seen.push(await caption(w));
      if (i === 2) assert.equal(await w.page.locator('.loading-elapsed').count(), 0);
    }
    assert.deepEqual(seen, [
      'Translating',
      'Translating.',
      'Translating..',
      'Translating...',
      'Translating',
    ]);
    assert.equal(await w.page.locator('.loading-logo').getAttribute('alt'), 'Tarnwick');

    await w.run(1000);
    assert.equal(await w.page.locator('.loading-elapsed').textContent(), '2s');
    assert.equal(await visible(w, '.loading-cancel'), true);
    await w.shot('loading');
    await w.page.click('.loading-cancel');
    await w.page.click('.loading-cancel');
    await eventually(() => cancels(w), 2);
    // The view stays as it is until the host hides it.
    assert.equal(await visible(w, '.loading-ring'), true);
  }));

test('a request under a second shows no seconds, under two no Cancel; Escape cancels early', () =>
  withLoading(async (w) => {
    await w.run(900);
    assert.equal(await w.page.locator('.loading-elapsed').count(), 0);
    await w.run(100);
    assert.equal(await w.page.locator('.loading-elapsed').textContent(), '1s');
    await w.run(900);
    assert.equal(await w.page.locator('.loading-cancel').count(), 0);
    await w.page.keyboard.press('Escape');
    await eventually(() => cancels(w), 1);
  }));

test('"loading-show" counts the next request from 0 again', () =>
  withLoading(async (w) => {
    await w.run(4000);
    assert.equal(await w.page.locator('.loading-elapsed').textContent(), '4s');
    await w.send('loading-show', null);
    await w.run(100);
    assert.equal(await w.page.locator('.loading-elapsed').count(), 0);
    assert.equal(await w.page.locator('.loading-cancel').count(), 0);
    await w.run(1000);
    assert.equal(await w.page.locator('.loading-elapsed').textContent(), '1s');
  }));

test('"loading-status": Enhancing, Done! and Error with their badges', () =>
  withLoading(async (w) => {
    await w.send('loading-status', { status: 'translating', isEnhancing: true });
    await w.run(250);
    assert.equal(await caption(w), 'Enhancing.');

    await w.run(2750);
    assert.ok((await offCentre(w)) <= 1, `Enhancing is ${await offCentre(w)} px off centre`);
    await w.send('loading-status', { status: 'done', isEnhancing: true });
    assert.equal(await caption(w), 'Done!');
    assert.ok((await offCentre(w)) <= 1, `Done! is ${await offCentre(w)} px off centre`);
    assert.equal(await w.page.locator('.loading-badge-done').textContent(), '✓');
    for (const hidden of ['.loading-ring', '.loading-elapsed', '.loading-cancel']) {
      assert.equal(await w.page.locator(hidden).count(), 0, hidden);
    }
    await w.shot('loading-done');
    await w.page.keyboard.press('Escape');

    await w.send('loading-status', { status: 'error' });
    assert.equal(await caption(w), 'Error');
    assert.ok((await offCentre(w)) <= 1, `Error is ${await offCentre(w)} px off centre`);
    assert.equal(await w.page.locator('.loading-badge-error').textContent(), '✗');
    await w.shot('loading-error');
    await w.page.keyboard.press('Escape');
    await w.run(100);
    assert.equal(await cancels(w), 0);

    await w.send('loading-show', null);
    assert.equal(await caption(w), 'Translating');
    assert.equal(await w.page.locator('.loading-badge-error').count(), 0);
  }));
