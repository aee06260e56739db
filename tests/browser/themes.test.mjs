// Light and dark: the page follows the system's preference or the header's switch, keeps the
// choice, sets it before the first paint, and every listed text is readable (WCAG AA) in both.
import assert from 'node:assert/strict';
import path from 'node:path';
import { screenshotDir } from './harness.mjs';
import { fillStore, sharedBrowser, sharingTest } from './sharing_session.mjs';

const NORMAL_TEXT = 4.5;
const LARGE_OR_GRAPHIC = 3;

/// What is measured: [label, selector, minimum ratio, pseudo-element].
const PAIRS = [
    ['brand subtitle', '.brand-sub', NORMAL_TEXT],
    ['header pill label', '.pill > span', NORMAL_TEXT],
    ['header pill value', '.pill strong', NORMAL_TEXT],
    ['theme switch icon', '#themeSwitch', LARGE_OR_GRAPHIC],
    ['upload target note', '#uploadTarget', NORMAL_TEXT],
    ['drop zone text', '.dropzone-text', NORMAL_TEXT],
    ['drop zone hint', '#uploadHint', NORMAL_TEXT],
    ['accent button', '#uploadBtn', NORMAL_TEXT],
    ['ghost button', '#clearUploadsBtn', NORMAL_TEXT],
    ['upload done message', '[data-status=done] [data-testid=upload-message]', NORMAL_TEXT],
    ['upload error message', '[data-status=error] [data-testid=upload-message]', NORMAL_TEXT],
    ['storage figure', '#storageUsed', NORMAL_TEXT],
    ['storage muted word', '.storage-figures .muted', NORMAL_TEXT],
    ['storage detail', '#storageDetail', NORMAL_TEXT],
    ['crumb link', '#rootCrumb', NORMAL_TEXT],
    ['filter placeholder', '#filterInput', NORMAL_TEXT, '::placeholder'],
    ['secondary button', '#createFolderBtn', NORMAL_TEXT],
    ['danger outline button', '#deleteAllBtn', NORMAL_TEXT],
    ['muted subhead label', '.subhead-title', NORMAL_TEXT],
    ['folder hint', '#folderHint', NORMAL_TEXT],
    ['folder name', '.folder-name', NORMAL_TEXT],
    ['folder meta', '.folder-meta', NORMAL_TEXT],
    ['file count', '#fileCount', NORMAL_TEXT],
    ['file name', '[data-testid=file-name]', NORMAL_TEXT],
    ['file date', '[data-testid=file-date]', NORMAL_TEXT],
    ['file size', '[data-testid=file-size]', NORMAL_TEXT],
    ['file type icon', '.file-icon[data-kind=pdf]', LARGE_OR_GRAPHIC],
    ['success toast text', '[data-type=success] .toast-text', NORMAL_TEXT],
    ['success toast badge', '[data-type=success] .toast-badge', NORMAL_TEXT],
    ['error toast text', '[data-type=error] .toast-text', NORMAL_TEXT],
    ['error toast badge', '[data-type=error] .toast-badge', NORMAL_TEXT],
    ['skip link', '.skip-link', NORMAL_TEXT],
    ['footer', '.site-footer', NORMAL_TEXT],
];

const browser = sharedBrowser();

function prepareStore(dir) {
    fillStore(dir, { folders: ['Photos'], files: [['report.pdf']] });
}

/// Each pair's colours as shown and their contrast ratio. The background is what lies under the
/// element: the backgrounds of it and its ancestors, laid over each other down to an opaque one.
function measure(page) {
    return page.evaluate((pairs) => {
        const parse = (text) => {
            const [r, g, b, a = 1] = text.match(/[\d.]+/g).map(Number);
            return [r, g, b, a];
        };
        const over = (top, under) => [0, 1, 2].map((i) => top[i] * top[3] + under[i] * (1 - top[3]))
            .concat(1);
        const background = (node) => {
            const layers = [];
            for (let at = node; at; at = at.parentElement) {
                const colour = parse(getComputedStyle(at).backgroundColor);
                if (colour[3] > 0) layers.push(colour);
                if (colour[3] === 1) break;
            }
            return layers.reverse().reduce((under, top) => over(top, under), [255, 255, 255, 1]);
        };
        const luminance = ([r, g, b]) => [r, g, b]
            .map((c) => c / 255)
            .map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4))
            .reduce((sum, c, i) => sum + c * [0.2126, 0.7152, 0.0722][i], 0);
        const hex = (colour) => `#${colour.slice(0, 3)
            .map((c) => Math.round(c).toString(16).padStart(2, '0')).join('')}`;
        return pairs.map(([label, selector, minimum, pseudo]) => {
            const node = document.querySelector(selector);
            if (!node) return { label, missing: selector };
            const back = background(node);
            const fore = over(parse(getComputedStyle(node, pseudo ?? null).color), back);
            const [light, dark] = [luminance(fore), luminance(back)].sort((a, b) => b - a);
            const ratio = Math.round(((light + 0.05) / (dark + 0.05)) * 100) / 100;
            return { label, text: hex(fore), background: hex(back), ratio, minimum };
        });
    }, PAIRS);
}

/// Shows a success and an error toast (a folder created, then the same name again).
async function showToasts(page, folder) {
    for (const type of ['success', 'error']) {
        await page.fill('#folderName', folder);
        await page.click('#createFolderBtn');
        await page.waitForSelector(`[data-testid=toast][data-type=${type}]:not(.is-leaving)`);
    }
    // Measured once they have slid in.
    await page.waitForFunction(() => [...document.querySelectorAll('[data-testid=toast]')]
        .every((toast) => toast.getAnimations().length === 0));
}

async function expectReadable(page, title) {
    const table = await measure(page);
    console.log(`${title} (${await page.evaluate(() => document.documentElement.dataset.theme)})`);
    console.table(table);
    assert.deepEqual(table.filter((row) => row.missing), [], 'every listed element is on the page');
    assert.deepEqual(table.filter((row) => row.ratio < row.minimum), [], `${title}: too faint`);
}

function themeOf(page) {
    return page.evaluate(() => document.documentElement.dataset.theme);
}

sharingTest('both themes follow the system or the switch and every listed text is readable', {
    browser,
    prepare: prepareStore,
    colorScheme: 'dark',
}, async ({ page, problems }) => {
    // Uploads that leave a finished and a refused item in the upload list.
    await page.setInputFiles('#fileInput', [
        { name: 'done.txt', mimeType: 'text/plain', buffer: Buffer.from('done\n') },
        { name: 'empty.txt', mimeType: 'text/plain', buffer: Buffer.alloc(0) },
    ]);
    await page.waitForSelector('[data-status=done]');
    await page.waitForSelector('[data-status=error]');

    assert.equal(await themeOf(page), 'dark');
    await showToasts(page, 'Dark');
    await expectReadable(page, 'system dark');

    await page.emulateMedia({ colorScheme: 'light' });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'light');
    await showToasts(page, 'Light');
    await expectReadable(page, 'system light');
    await page.evaluate(() => {
        document.activeElement.blur();
        window.scrollTo(0, 0);
    });
    for (const [width, height] of [[1280, 800], [390, 844]]) {
        await page.setViewportSize({ width, height });
        await page.waitForTimeout(250);
        await page.screenshot({ path: path.join(screenshotDir(), `light-${width}.png`) });
    }
    await page.setViewportSize({ width: 1280, height: 800 });

    // The switch goes automatic → light → dark → automatic; a choice overrides the system's.
    const choices = [];
    for (let step = 0; step < 3; ++step) {
        await page.click('#themeSwitch');
        choices.push([await page.getAttribute('#themeSwitch', 'data-choice'), await themeOf(page)]);
    }
    assert.deepEqual(choices, [['light', 'light'], ['dark', 'dark'], ['auto', 'light']]);
    await page.click('#themeSwitch');
    await page.click('#themeSwitch');
    assert.equal(await themeOf(page), 'dark', 'dark chosen while the system prefers light');
    await showToasts(page, 'Chosen dark');
    await expectReadable(page, 'switched to dark');

    // The choice is kept, and set before the body exists, so nothing is painted in the other.
    await page.addInitScript(() => {
        new MutationObserver((records, observer) => {
            if (!document.body) return;
            window.themeAtFirstBody = document.documentElement.dataset.theme ?? 'unset';
            observer.disconnect();
        }).observe(document, { childList: true, subtree: true });
    });
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.click('#themeSwitch'); // dark → automatic
    await page.click('#themeSwitch'); // automatic → light
    assert.equal(await themeOf(page), 'light', 'light chosen while the system prefers dark');
    await page.reload();
    await page.waitForSelector('[data-testid=file-row]');
    assert.deepEqual(await page.evaluate(() => [window.themeAtFirstBody,
        document.documentElement.dataset.theme, document.getElementById('themeSwitch').dataset.choice]),
    ['light', 'light', 'light']);
    await page.setInputFiles('#fileInput', [
        { name: 'done2.txt', mimeType: 'text/plain', buffer: Buffer.from('done\n') },
        { name: 'empty2.txt', mimeType: 'text/plain', buffer: Buffer.alloc(0) },
    ]);
    await page.waitForSelector('[data-status=done]');
    await showToasts(page, 'Chosen light');
    await expectReadable(page, 'switched to light');
    assert.deepEqual(problems, []);
});
