// The sharing page on a phone (390 × 844): the files come first, every target is large enough
// for a finger, long names keep their extension, and nothing sticks out sideways.
import assert from 'node:assert/strict';
import path from 'node:path';
import { screenshotDir } from './harness.mjs';
import { fillStore, sharedBrowser, sharingTest } from './sharing_session.mjs';

const PHONE = { width: 390, height: 844 };
const DESKTOP = { width: 1280, height: 800 };
const MIN_TARGET_PX = 44;

const LONG_NAME = 'Quarterly report of the northern sales region with every appendix and the final corrections 2024.pdf';
const HOUR = 3600;
/// Display names of the prepared files, the newest (listed first) first.
const FILES = [
    [LONG_NAME, HOUR - 120], // 23 h left of its 24
    ['holiday.png', 2 * HOUR],
    ['notes.txt', 3 * HOUR],
];

const browser = sharedBrowser();

function prepareStore(dir) {
    fillStore(dir, { folders: ['Photos'], files: FILES });
}

/// Visible controls smaller than a finger: { what, width, height }.
function smallTargets(page) {
    return page.evaluate((min) => [...document.querySelectorAll('button, .btn, a.crumb, input:not(.search input), .search')]
        .filter((node) => node.checkVisibility() && !node.closest('.visually-hidden'))
        .map((node) => ({ node, box: node.getBoundingClientRect() }))
        .filter(({ box }) => box.width < min || box.height < min)
        .map(({ node, box }) => ({
            what: node.id || node.dataset.testid || node.className,
            width: Math.round(box.width),
            height: Math.round(box.height),
        })), MIN_TARGET_PX);
}

/// How the long name's row shows it: the kept end, and whether the start is cut.
function longNameLayout(page) {
    return page.evaluate(() => {
        const button = document.querySelector('[data-testid=file-row] [data-testid=file-name]');
        const start = button.querySelector('.name-start');
        const end = button.querySelector('.name-end');
        const buttonBox = button.getBoundingClientRect();
        const endBox = end.getBoundingClientRect();
        return {
            text: button.textContent,
            title: button.title,
            end: end.textContent,
            endInside: endBox.width > 0 && endBox.right <= buttonBox.right + 0.5 &&
                endBox.left >= buttonBox.left,
            startCut: start.scrollWidth > start.clientWidth,
        };
    });
}

/// Lines that the text `wanted` of the first row's details takes up.
function linesOf(page, wanted) {
    return page.evaluate((text) => {
        const sub = document.querySelector('[data-testid=file-row] .file-sub');
        const node = sub.firstChild;
        const at = node.textContent.indexOf(text);
        if (at < 0) return `"${text}" is not in "${node.textContent}"`;
        const range = document.createRange();
        range.setStart(node, at);
        range.setEnd(node, at + text.length);
        return new Set([...range.getClientRects()].map((rect) => Math.round(rect.top))).size;
    }, wanted);
}

sharingTest('on a phone the files come first and every target fits a finger', {
    browser,
    config: { file_expiration_hours: 24 },
    prepare: prepareStore,
    viewport: PHONE,
}, async ({ page, problems }) => {
    await page.waitForSelector('[data-testid=folder-item]');
    assert.equal(await page.evaluate(() => window.scrollY), 0);
    const firstRow = await page.locator('[data-testid=file-row]').first().boundingBox();
    assert.ok(firstRow.y >= 0 && firstRow.y + firstRow.height <= PHONE.height,
        `the first file row (${firstRow.y}..${firstRow.y + firstRow.height}) is on the first screen`);

    // The upload stays one tap away: a button on the screen, whatever the scroll.
    const upload = await page.locator('#uploadBtn').boundingBox();
    assert.ok(upload.y >= 0 && upload.y + upload.height <= PHONE.height, JSON.stringify(upload));
    await page.mouse.wheel(0, 2000);
    await page.waitForFunction(() => window.scrollY > 0);
    const uploadScrolled = await page.locator('#uploadBtn').boundingBox();
    assert.deepEqual(uploadScrolled, upload, 'the upload button stays in place while scrolling');
    await page.evaluate(() => window.scrollTo(0, 0));

    assert.deepEqual(await smallTargets(page), []);

    // Cut in the middle: the extension stays in sight, the title and the text hold it whole.
    const layout = await longNameLayout(page);
    assert.deepEqual(layout, {
        text: LONG_NAME, title: LONG_NAME, end: '2024.pdf', endInside: true,
        startCut: true,
    });
    // Focused (as a tap or Tab leaves it), the whole name shows.
    await page.locator('[data-testid=file-name]').first().focus();
    assert.equal((await longNameLayout(page)).startCut, false, 'the focused name is shown whole');
    await page.evaluate(() => document.activeElement.blur());

    // "23 h left" never breaks over two lines.
    assert.equal(await linesOf(page, '23\u00a0h\u00a0left'), 1);

    const overflow = await page.evaluate(() =>
        document.documentElement.scrollWidth - document.documentElement.clientWidth);
    assert.ok(overflow <= 0, `the page is ${overflow} px too wide`);
    await page.screenshot({ path: path.join(screenshotDir(), 'list-390.png') });
    await page.setViewportSize(DESKTOP);
    await page.waitForTimeout(250);
    await page.screenshot({ path: path.join(screenshotDir(), 'list-1280.png') });
    assert.deepEqual(problems, []);
});

sharingTest('a wide window keeps the drop zone and shows a long name with its extension', {
    browser,
    prepare: prepareStore,
    viewport: DESKTOP,
}, async ({ page, problems }) => {
    assert.equal(await page.isVisible('#dropZone .dropzone-text'), true);
    const upload = await page.locator('#uploadBtn').boundingBox();
    const dropZone = await page.locator('#dropZone').boundingBox();
    assert.ok(upload.y > dropZone.y && upload.y + upload.height < dropZone.y + dropZone.height,
        'the upload button sits inside the drop zone');
    // A narrowed window cuts the name; its end stays.
    await page.setViewportSize({ width: 900, height: 800 });
    await page.waitForTimeout(250);
    const layout = await longNameLayout(page);
    assert.equal(layout.endInside, true);
    assert.equal(layout.startCut, true);
    assert.deepEqual(problems, []);
});
