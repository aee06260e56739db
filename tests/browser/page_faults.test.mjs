// What the sharing page says when things go wrong: files refused before a byte is sent (no room
// left, a name too long to store), refusals in the server's words, previews while the server is
// stopped; and the name of the tab that "Open in new tab" opens.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { isPortFree, waitFor } from './harness.mjs';
import { fillStore, sharedBrowser, sharingTest, storedName } from './sharing_session.mjs';

// 2^-10 GB is exactly 1 MiB.
const ONE_MIB_GB = 0.0009765625;
const KIB = 1024;

const browser = sharedBrowser();

/// Requests that could carry a file: the form upload and the resumable protocol's.
function watchUploads(page) {
    const sent = [];
    page.on('request', (request) => {
        const url = new URL(request.url());
        if (request.method() !== 'GET' && url.pathname.startsWith('/api')) {
            sent.push(`${request.method()} ${url.pathname}`);
        }
    });
    return sent;
}

/// Chooses `files` and answers each new upload item's { name, status, message } once finished.
async function upload(page, files) {
    const before = await page.locator('[data-testid=upload-item]').count();
    await page.setInputFiles('#fileInput', files.map(([name, size]) =>
        ({ name, mimeType: 'application/octet-stream', buffer: Buffer.alloc(size, 7) })));
    await page.waitForFunction((count) => {
        const items = [...document.querySelectorAll('[data-testid=upload-item]')];
        return items.length === count && items.every((item) => ['done', 'error'].includes(item.dataset.status));
    }, before + files.length);
    return page.$$eval('[data-testid=upload-item]', (items, count) => items.slice(count).map((item) => ({
        name: item.dataset.name,
        status: item.dataset.status,
        message: item.querySelector('[data-testid=upload-message]').textContent,
    })), before);
}

sharingTest('a file larger than the room left is refused at once, with fresh figures', {
    browser,
    config: { storage_limit_gb: ONE_MIB_GB },
}, async ({ page, store, problems }) => {
    // Stored behind the page's back: the figures it shows still say 1 MB free.
    const elsewhere = path.join(store, storedName('elsewhere.bin'));
    fs.writeFileSync(elsewhere, Buffer.alloc(700 * KIB));
    const sent = watchUploads(page);
    assert.deepEqual(await upload(page, [['big.bin', 400 * KIB]]), [{
        name: 'big.bin', status: 'error', message: 'Storage is full. File big.bin cannot be uploaded.',
    }]);
    assert.deepEqual(sent, [], 'nothing was sent');
    assert.equal(await page.textContent('#storageDetail'), '324 KB free · 68.4% used');

    // What fits still goes, and the next file is measured against what is left after it.
    const results = await upload(page, [['fits.bin', 300 * KIB], ['no-longer.bin', 100 * KIB]]);
    assert.deepEqual(results.map((r) => [r.name, r.status, r.message]), [
        ['fits.bin', 'done', 'Uploaded · 300 KB'],
        ['no-longer.bin', 'error', 'Storage is full. File no-longer.bin cannot be uploaded.'],
    ]);
    assert.deepEqual(sent, ['POST /api']);

    // Room made elsewhere: Retry measures again, and now the file goes.
    fs.rmSync(elsewhere);
    await page.click('[data-testid=upload-item][data-name="big.bin"] [data-testid=upload-retry]');
    await page.waitForSelector('[data-testid=upload-item][data-name="big.bin"][data-status=done]');
    assert.deepEqual(sent, ['POST /api', 'POST /api']);
    assert.deepEqual(problems, []);
});

sharingTest('a name whose stored form passes 255 bytes is refused with the limit', {
    browser,
}, async ({ page, store, problems }) => {
    const longest = 'n'.repeat(240) + '.txt'; // 244 bytes: 255 with the stored prefix.
    const cases = [
        [longest, 'done', 'Uploaded · 1 KB'],
        ['n'.repeat(241) + '.txt', 'error',
            'Name too long: at most 244 bytes (UTF-8) are allowed; this one has 245.'],
        // 125 characters only, but 246 bytes.
        ['é'.repeat(121) + '.txt', 'error',
            'Name too long: at most 244 bytes (UTF-8) are allowed; this one has 246.'],
    ];
    const sent = watchUploads(page);
    const results = await upload(page, cases.map(([name]) => [name, KIB]));
    assert.deepEqual(results.map((r) => [r.name, r.status, r.message]), cases);
    assert.deepEqual(sent, ['POST /api'], 'only the name that fits was sent');
    const onDisk = fs.readdirSync(store).filter((name) => name.endsWith('.txt'));
    assert.equal(onDisk.length, 1);
    assert.equal(Buffer.byteLength(onDisk[0]), 255);
    assert.deepEqual(problems, []);
});

sharingTest('a refusal shows in the server\'s words whatever its status, a bare status as such', {
    browser,
}, async ({ page, store, problems }) => {
    // What the server's Origin check answers, and what a proxy in front of it might answer.
    const refusal = { status: 403, contentType: 'application/json',
        body: JSON.stringify({ error: 'Cross-origin request refused', success: false }) };
    const bare = { status: 502, body: '' };
    let answer = refusal;
    await page.route('**/api', (route) => (route.request().method() === 'POST'
        ? route.fulfill(answer) : route.continue()));

    const toasts = () => page.$$eval('[data-testid=toast][data-type=error] .toast-text',
        (nodes) => nodes.map((node) => node.textContent));
    await page.fill('#folderName', 'Trip');
    await page.click('#createFolderBtn');
    await page.waitForFunction(() => document.querySelector('[data-testid=toast][data-type=error]'));
    assert.deepEqual(await toasts(), ['Cross-origin request refused']);
    const uploads = [];
    uploads.push(...await upload(page, [['refused.txt', KIB]]));
    answer = bare;
    uploads.push(...await upload(page, [['bare.txt', KIB]]));
    assert.deepEqual(uploads.map((u) => [u.name, u.status, u.message]), [
        ['refused.txt', 'error', 'Cross-origin request refused'],
        ['bare.txt', 'error', 'Upload failed: the server answered 502.'],
    ]);
    assert.deepEqual(fs.readdirSync(store), []);
    assert.deepEqual(problems.filter((text) => !/status of (403|502)/.test(text)), []);
});

const PREVIEWED = ['photo.png', 'report.pdf', 'clip.webm', 'notes.txt'];

/// Keeps the list on screen once the server stops: the page's live refresh would clear it at
/// its first failure. A hidden page starts no live refresh, and loading the list anew overtakes
/// one already under way (the page shows only the answer of its latest load); once that load
/// is shown, nothing is left that could clear the list.
async function holdTheList(page) {
    const stateAfterClick = await page.evaluate(() => {
        Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
        document.dispatchEvent(new Event('visibilitychange'));
        document.getElementById('rootCrumb').click();
        return document.getElementById('listState').dataset.state;
    });
    assert.equal(stateAfterClick, 'loading');
    await page.waitForFunction(() => document.getElementById('listState').dataset.state === 'ready');
}

/// Opens the preview of the listed file `name` and answers the note it shows.
async function previewNoteOf(page, name) {
    await page.click(`[data-testid=file-row][data-name$="_${name}"] [data-testid=file-name]`);
    await page.waitForSelector('#previewDialog[open]');
    const note = await page.waitForSelector('[data-testid=preview-note] p');
    const text = await note.textContent();
    const download = await page.locator('[data-testid=preview-note] a').count();
    await page.keyboard.press('Escape');
    await page.waitForSelector('#previewDialog:not([open])', { state: 'attached' });
    return [name, text, download];
}

sharingTest('a preview says when the server is gone, apart from a file it cannot show', {
    browser,
    prepare: (dir) => fillStore(dir, { files: [...PREVIEWED, 'broken.png', 'bundle.zip'].map((name) => [name]) }),
}, async ({ caravell, page, url, problems }) => {
    await page.waitForSelector('[data-testid=file-row][data-name$="_bundle.zip"]');
    assert.deepEqual(await previewNoteOf(page, 'broken.png'),
        ['broken.png', 'This file cannot be shown here. Download it instead.', 1]);

    // The note's Download button has the same icon as the other buttons.
    await page.click('[data-testid=file-row][data-name$="_bundle.zip"] [data-testid=file-name]');
    const icons = await page.evaluate(() => [
        document.querySelector('[data-testid=preview-note] a .icon'),
        document.querySelector('#previewDownload .icon'),
    ].map((icon) => [getComputedStyle(icon).width, getComputedStyle(icon).height]));
    assert.deepEqual(icons[0], icons[1]);
    await page.keyboard.press('Escape');

    await holdTheList(page);
    assert.deepEqual(await caravell.api('POST', '/api/stop'), { success: true });
    await waitFor(() => isPortFree(Number(new URL(url).port)), { what: 'the port to be released' });
    const notes = [];
    for (const name of PREVIEWED) notes.push(await previewNoteOf(page, name));
    assert.deepEqual(notes, PREVIEWED.map((name) =>
        [name, 'Cannot reach the server. It may have been stopped.', 0]));
    assert.deepEqual(problems.filter((text) => !text.includes('ERR_CONNECTION_REFUSED')), []);
});

// The smallest PNG: one pixel.
const ONE_PIXEL_PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
    'base64');

sharingTest('“Open in new tab” shows the file in a tab named after it', {
    browser,
    prepare: (dir) => fillStore(dir, { files: [['dot.png', 0, ONE_PIXEL_PNG], ['report.pdf']] }),
}, async ({ page }) => {
    const tabs = [];
    for (const name of ['dot.png', 'report.pdf']) {
        await page.click(`[data-testid=file-row][data-name$="_${name}"] [data-testid=file-name]`);
        await page.waitForSelector('#previewDialog[open] #previewOpen:not([hidden])');
        const [tab] = await Promise.all([page.context().waitForEvent('page'), page.click('#previewOpen')]);
        await tab.waitForLoadState();
        const shown = await tab.evaluate(() => {
            const media = document.body.firstElementChild;
            return [media.tagName, new URL(media.src).searchParams.get('preview')];
        });
        tabs.push([await tab.title(), ...shown]);
        if (name === 'dot.png') {
            await tab.waitForFunction(() => document.querySelector('img').naturalWidth === 1);
        }
        await tab.close();
        await page.keyboard.press('Escape');
        await page.waitForSelector('#previewDialog:not([open])', { state: 'attached' });
    }
    assert.deepEqual(tabs.map(([title, tag, stored]) => [title, tag, stored.replace(/^\d+_/, '')]), [
        ['dot.png', 'IMG', 'dot.png'],
        ['report.pdf', 'IFRAME', 'report.pdf'],
    ]);
});
