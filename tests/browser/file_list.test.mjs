// The sharing page's file list: files of the same name told apart, selection with its bulk
// actions, and changes made by another client showing without a click.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { waitFor } from './harness.mjs';
import { focusReturnsTo, focusedRow, listTest, renderedRows, storeFile } from './list_fixture.mjs';

// The page polls every 3 s; a change must show within this.
const LIVE_BOUND_MS = 5000;
const BASE_SECONDS = 1765800000;


function rowCheckbox(page, stored) {
    return page.locator(`[data-testid=file-row][data-name="${stored}"] [data-testid=file-select]`);
}

async function expectToast(page, text) {
    await page.waitForFunction((expected) => [...document.querySelectorAll('[data-testid=toast]')]
        .some((node) => node.querySelector('.toast-text').textContent === expected), text);
}

const PHOTO_SECONDS = [BASE_SECONDS + 7, BASE_SECONDS + 8, BASE_SECONDS + 3600 + 19];

listTest('files of the same name show their upload time, also in the names of their controls',
    {
        fill: (store) => {
            for (const seconds of PHOTO_SECONDS) storeFile(store, { seconds, name: 'photo.jpg' });
            storeFile(store, { seconds: BASE_SECONDS, name: 'notes.txt' });
        },
    },
    async ({ page, problems }) => {
        const grid = page.getByRole('grid', { name: 'Files' });
        await grid.getByRole('row').nth(3).waitFor();
        assert.equal(await grid.getByRole('row').count(), 4);

        // Each control of a photo names its own upload time, to the second; local time zones
        // move hours and minutes, never the seconds.
        const uploadedAt = /^(?:Select|Preview|Download|Delete) photo\.jpg, uploaded \d{1,2} \w{3,4} \d{4} \d\d:\d\d:(\d\d)$/;
        for (const [role, verb] of [['checkbox', 'Select'], ['button', 'Preview'], ['link', 'Download'], ['button', 'Delete']]) {
            const controls = grid.getByRole(role, { name: new RegExp(`^${verb} photo\\.jpg, uploaded `) });
            const names = await Promise.all((await controls.all()).map((control) =>
                control.evaluate((node) => node.getAttribute('aria-label'))));
            const seconds = names.map((name) => Number(uploadedAt.exec(name)?.[1]));
            assert.deepEqual(seconds.sort(), PHOTO_SECONDS.map((s) => s % 60).sort(), JSON.stringify(names));
            assert.equal(new Set(names).size, 3, `three ${verb} names that differ: ${JSON.stringify(names)}`);
        }
        assert.equal(await grid.getByRole('button', { name: /^photo\.jpg, uploaded / }).count(), 3,
            'the name, which opens the preview too');
        // A name that occurs once keeps its short names.
        assert.equal(await grid.getByRole('button', { name: 'Delete notes.txt', exact: true }).count(), 1);
        const dates = await page.$$eval('[data-testid=file-row]', (rows) => Object.fromEntries(rows.map((row) =>
            [row.dataset.name, row.querySelector('[data-testid=file-date] time').textContent])));
        for (const seconds of PHOTO_SECONDS) {
            assert.match(dates[`${seconds}_photo.jpg`], /^\d{1,2} \w{3,4} \d{4} \d\d:\d\d:\d\d$/);
        }
        assert.doesNotMatch(dates[`${BASE_SECONDS}_notes.txt`], /:\d\d:\d\d$/);

        // Deleting one photo leaves the other two, still told apart.
        await page.getByRole('button', { name: /^Delete photo\.jpg, uploaded / }).first().click();
        await page.click('#confirmOk');
        await waitFor(async () => (await renderedRows(page)).length === 3, { what: 'three rows' });
        assert.equal(await grid.getByRole('button', { name: /^Delete photo\.jpg, uploaded / }).count(), 2);
        assert.deepEqual(problems, []);
    });

const GREEK = ['alpha', 'beta', 'gamma', 'delta', 'epsilon', 'zeta'];

listTest('selected files are deleted and downloaded together; a shift-click selects a range',
    {
        fill: (store) => GREEK.forEach((name, i) => storeFile(store, { seconds: BASE_SECONDS + i, name: `${name}.txt` })),
    },
    async ({ page, store, problems }) => {
        const stored = (name) => `${BASE_SECONDS + GREEK.indexOf(name)}_${name}.txt`;
        await page.waitForSelector('[data-testid=file-row]');
        assert.equal(await page.isVisible('#selectionBar'), false);

        // Newest first: zeta, epsilon, delta, gamma, beta, alpha.
        await rowCheckbox(page, stored('zeta')).click();
        await rowCheckbox(page, stored('gamma')).click({ modifiers: ['Shift'] });
        assert.equal(await page.textContent('#selectionCount'), '4 files selected');
        assert.deepEqual((await renderedRows(page)).filter((row) => row.selected).map((row) => row.name),
            ['zeta.txt', 'epsilon.txt', 'delta.txt', 'gamma.txt']);
        assert.equal(await page.evaluate(() => document.getElementById('selectAll').indeterminate), true);
        await rowCheckbox(page, stored('delta')).click();
        assert.equal(await page.textContent('#selectionCount'), '3 files selected');

        await page.click('#deleteSelectedBtn');
        await page.waitForSelector('#confirmDialog[open]');
        assert.equal(await page.textContent('#confirmTitle'), 'Delete 3 files?');
        await page.click('#confirmOk');
        await expectToast(page, '3 files deleted');
        await waitFor(async () => (await renderedRows(page)).length === 3, { what: 'three rows left' });
        assert.deepEqual(fs.readdirSync(store).sort(), [stored('alpha'), stored('beta'), stored('delta')]);
        assert.equal(await page.isVisible('#selectionBar'), false, 'nothing is selected any more');

        // Select all takes what the filter shows, and a second click drops it again.
        await page.fill('#filterInput', 'ta');
        await page.click('#selectAll');
        assert.equal(await page.textContent('#selectionCount'), '2 files selected');
        await page.click('#selectAll');
        assert.equal(await page.isVisible('#selectionBar'), false);
        await page.click('#selectAll');
        await page.fill('#filterInput', '');
        assert.equal(await page.evaluate(() => document.getElementById('selectAll').indeterminate), true);

        const downloads = [];
        page.on('download', (download) => downloads.push(download));
        await page.click('#downloadSelectedBtn');
        await waitFor(() => downloads.length === 2, { what: 'two downloads' });
        const saved = await Promise.all(downloads.map(async (download) =>
            [download.suggestedFilename(), fs.readFileSync(await download.path(), 'utf8')]));
        assert.deepEqual(saved.sort(), [['beta.txt', 'beta.txt\n'], ['delta.txt', 'delta.txt\n']]);
        assert.deepEqual(problems, []);
    });

listTest('a file uploaded by another client shows without a click, keeping scroll, focus and selection',
    {
        fill: (store) => {
            for (let n = 1; n <= 80; ++n) storeFile(store, { seconds: BASE_SECONDS + n, name: `item-${n}.txt` });
        },
    },
    async ({ page, url, problems }) => {
        const kept = `${BASE_SECONDS + 40}_item-40.txt`;
        await page.waitForSelector('[data-testid=file-row]');
        // Row 41 of 80 (newest first) in the middle of the screen: its row exists only then.
        await page.evaluate(() => {
            const list = document.getElementById('fileList');
            const rowHeight = list.querySelector('[data-testid=file-row]').getBoundingClientRect().height;
            window.scrollTo(0, list.getBoundingClientRect().top + window.scrollY + 40 * rowHeight - 300);
        });
        await rowCheckbox(page, kept).click();
        await page.keyboard.press('ArrowLeft');
        assert.equal(await focusedRow(page), kept);
        const scrollY = await page.evaluate(() => window.scrollY);
        const storageBefore = await page.textContent('#storageUsed');

        const form = new FormData();
        form.append('folder', '');
        form.append('files[]', new Blob(['x'.repeat(4096)]), 'fresh.txt');
        const answer = await fetch(new URL('api', url), { method: 'POST', body: form });
        assert.equal(answer.status, 200, await answer.text());

        await page.waitForFunction(() => document.getElementById('fileCount').textContent.startsWith('81 files'),
            null, { timeout: LIVE_BOUND_MS });
        assert.notEqual(await page.textContent('#storageUsed'), storageBefore, 'the storage figures follow');
        assert.equal(await page.evaluate(() => window.scrollY), scrollY);
        assert.equal(await focusedRow(page), kept, 'the focus stays on its row');
        assert.equal(await page.textContent('#selectionCount'), '1 file selected');
        assert.equal((await renderedRows(page)).find((row) => row.stored === kept).selected, true);

        await page.evaluate(() => window.scrollTo(0, 0));
        await page.waitForSelector('[data-testid=file-row][data-name$="_fresh.txt"]');
        assert.equal((await renderedRows(page))[0].name, 'fresh.txt');
        assert.deepEqual(problems, []);
    });

listTest('a hidden page stops asking for the list and catches up when it shows again',
    { fill: (store) => storeFile(store, { seconds: BASE_SECONDS, name: 'first.txt' }) },
    async ({ page, url, problems }) => {
        let listRequests = 0;
        page.on('request', (request) => {
            if (new URL(request.url()).searchParams.get('action') === 'list') listRequests += 1;
        });
        // Headless Chromium keeps its pages visible; tell the page otherwise as a browser would.
        const setVisibility = (value) => page.evaluate((state) => {
            Object.defineProperty(document, 'visibilityState', { value: state, configurable: true });
            document.dispatchEvent(new Event('visibilitychange'));
        }, value);
        await waitFor(() => listRequests > 0, { what: 'the page to poll the list' });

        await setVisibility('hidden');
        await page.waitForTimeout(500); // A request under way when the page was hidden.
        const whenHidden = listRequests;
        const form = new FormData();
        form.append('files[]', new Blob(['while hidden\n']), 'second.txt');
        assert.equal((await fetch(new URL('api', url), { method: 'POST', body: form })).status, 200);
        await page.waitForTimeout(7000); // Two polling intervals and more.
        assert.equal(listRequests, whenHidden, 'no list requests while hidden');
        assert.equal(await page.locator('[data-testid=file-row]').count(), 1);

        await setVisibility('visible');
        await page.waitForSelector('[data-testid=file-row][data-name$="_second.txt"]');
        assert.deepEqual(problems, []);
    });

listTest('a row drawn anew while its dialog is open takes the focus back when it closes',
    { fill: (store) => storeFile(store, { seconds: BASE_SECONDS, name: 'report.pdf' }) },
    async ({ page, url, problems }) => {
        const original = `${BASE_SECONDS}_report.pdf`;
        await page.locator(`[data-testid=file-row][data-name="${original}"] [data-testid=file-delete]`).click();
        await page.waitForSelector('#confirmDialog[open]');

        // A second report.pdf makes the first one's row show its upload time: a new row.
        const form = new FormData();
        form.append('files[]', new Blob(['second\n']), 'report.pdf');
        assert.equal((await fetch(new URL('api', url), { method: 'POST', body: form })).status, 200);
        await page.getByRole('button', { name: /^Delete report\.pdf, uploaded / }).nth(1).waitFor({ state: 'attached' });

        await page.keyboard.press('Escape');
        await focusReturnsTo(page, original);
        assert.deepEqual(problems, []);
    });
